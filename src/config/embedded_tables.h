// The compiled-in tables the build generates from the page's build output and the
// configuration: the assets (each one brotli stream), their script hashes, the page hashes,
// the configuration text and the window icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tevra::config::generated {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetEntry {
  std::string_view key;
  std::size_t offset;  // into the asset blob
  std::size_t stored_size;
};

struct PageHashEntry {
  std::string_view key;
  const std::string_view* hashes;
  std::size_t count;
};

extern const unsigned char* const kAssetBlob;
extern const std::uint64_t kHashKey;
extern const Displacement* const kAssetDisplacements;
extern const std::size_t kAssetDisplacementCount;
extern const AssetEntry* const kAssetEntries;
extern const std::size_t kAssetEntryCount;
extern const std::string_view* const kScriptHashes;
extern const std::size_t kScriptHashCount;
extern const Displacement* const kPageDisplacements;
extern const std::size_t kPageDisplacementCount;
extern const PageHashEntry* const kPageEntries;
extern const std::size_t kPageEntryCount;

extern const std::string_view kConfigurationJson;
extern const std::string_view kCapabilityJson;

extern const unsigned char* const kWindowIconRgba;
extern const std::uint32_t kWindowIconWidth;
extern const std::uint32_t kWindowIconHeight;

}  // namespace tevra::config::generated
