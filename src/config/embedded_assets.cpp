/*
 * Serves the page files compiled into the program out of generated tables. A key is hashed once,
 * the hash picks a displacement pair, and the pair picks the one entry that could hold the key,
 * which counts only if its own key is equal. The bytes stay brotli-compressed until `get`
 * decompresses them; `stored` and `iter` hand out views into the blob without copying. An
 * `EmbeddedAssets` holds only pointers and counts, so the tables must outlive it and the views.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <memory>

#include "config/static_map.h"

namespace tevra::config {

AssetTables compiled_asset_tables() {
  using namespace generated;
  return AssetTables{kAssetBlob,          kHashKey,
                     kAssetDisplacements, kAssetDisplacementCount,
                     kAssetEntries,       kAssetEntryCount,
                     kScriptHashes,       kScriptHashCount,
                     kPageDisplacements,  kPageDisplacementCount,
                     kPageEntries,        kPageEntryCount};
}

std::optional<std::string> brotli_decompress(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  auto* next_in = reinterpret_cast<const uint8_t*>(stored.data());
  std::size_t available_in = stored.size();
  uint8_t buffer[4096];
  // Each round offers an empty 4096-byte buffer and appends the part that was filled: with 1000
  // bytes still available, 3096 are appended. `next_in` and `available_in` live outside the loop
  // because the decoder advances them from round to round.
  for (;;) {
    uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or a stream that ends early
  }
}

std::optional<std::string_view> EmbeddedAssets::stored(std::string_view key) const {
  // With an empty table the modulo below would divide by zero.
  if (tables_.asset_pair_count == 0 || tables_.asset_count == 0) return std::nullopt;
  const PerfectHashIndex index = perfect_hash(key, tables_.hash_key);
  const auto& pair = tables_.asset_pairs[index.g % tables_.asset_pair_count];
  // With f1 = 3, f2 = 5, d1 = 2, d2 = 1 and 10 entries the slot is (1 + 3 * 2 + 5) % 10 = 2. A key
  // that is not in the table lands on some slot too, hence the comparison below.
  const auto slot = perfect_hash_slot(index, pair.d1, pair.d2, tables_.asset_count);
  if (!slot) return std::nullopt;
  const auto& entry = tables_.assets[*slot];
  if (entry.key != key) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(tables_.blob) + entry.offset,
                          entry.stored_size);
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  const auto bytes = stored(key);
  if (!bytes) return std::nullopt;
  return brotli_decompress(*bytes);
}

std::vector<std::pair<std::string_view, std::string_view>> EmbeddedAssets::iter() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(tables_.asset_count);
  for (std::size_t i = 0; i < tables_.asset_count; ++i) {
    const auto& entry = tables_.assets[i];
    out.emplace_back(entry.key,
                     std::string_view(reinterpret_cast<const char*>(tables_.blob) + entry.offset,
                                      entry.stored_size));
  }
  return out;
}

// Puts the hashes shared by all pages first, then those of the page `html_key`, so an unknown page
// still gets the shared ones.
std::vector<shell::CspHash> EmbeddedAssets::csp_hashes(std::string_view html_key) const {
  std::vector<shell::CspHash> out;
  out.reserve(tables_.script_hash_count + 4);
  for (std::size_t i = 0; i < tables_.script_hash_count; ++i) {
    out.push_back({shell::CspHash::Kind::script, std::string(tables_.script_hashes[i])});
  }
  if (tables_.page_pair_count == 0 || tables_.page_count == 0) return out;
  const PerfectHashIndex index = perfect_hash(html_key, tables_.hash_key);
  const auto& pair = tables_.page_pairs[index.g % tables_.page_pair_count];
  const auto slot = perfect_hash_slot(index, pair.d1, pair.d2, tables_.page_count);
  if (!slot) return out;
  const auto& entry = tables_.pages[*slot];
  if (entry.key != html_key) return out;
  for (std::size_t i = 0; i < entry.count; ++i) {
    out.push_back({shell::CspHash::Kind::script, std::string(entry.hashes[i])});
  }
  return out;
}

}  // namespace tevra::config
