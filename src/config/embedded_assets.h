// The page's files compiled into the program, read through the shell's asset provider.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_tables.h"
#include "shell/context.h"

namespace tevra::config {

// The three tables, as the build generates them (tests may make their own).
struct AssetTables {
  const unsigned char* blob = nullptr;
  std::uint64_t hash_key = 0;
  const generated::Displacement* asset_pairs = nullptr;
  std::size_t asset_pair_count = 0;
  const generated::AssetEntry* assets = nullptr;
  std::size_t asset_count = 0;
  const std::string_view* script_hashes = nullptr;
  std::size_t script_hash_count = 0;
  const generated::Displacement* page_pairs = nullptr;
  std::size_t page_pair_count = 0;
  const generated::PageHashEntry* pages = nullptr;
  std::size_t page_count = 0;
};

// The tables compiled into this program.
AssetTables compiled_asset_tables();

class EmbeddedAssets final : public shell::AssetProvider {
 public:
  explicit EmbeddedAssets(AssetTables tables) : tables_(tables) {}

  std::optional<std::string> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::string_view>> iter() const override;
  std::vector<shell::CspHash> csp_hashes(std::string_view html_key) const override;

  // The stored (compressed) bytes of a key, or nothing.
  std::optional<std::string_view> stored(std::string_view key) const;

 private:
  AssetTables tables_;
};

// Decompresses one brotli stream; nothing when it does not decode.
std::optional<std::string> brotli_decompress(std::string_view stored);

}  // namespace tevra::config
