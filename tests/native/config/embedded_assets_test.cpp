// The embedded page tables: every file is found by its key and decodes, the script hashes are
// those of the files and the boot page's inline scripts, and a lookup never finds a near miss.
#include "config/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "util/digest.h"

namespace tevra::config {
namespace {

const EmbeddedAssets& compiled() {
  // The instance is built on the first call and then kept for the whole run, so the tests share
  // one set of tables.
  static const EmbeddedAssets assets(compiled_asset_tables());
  return assets;
}

std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // size goes in as the room available and comes back as the number of bytes written. The buffer
  // starts at the encoder's upper bound and is cut to that number afterwards.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_DEFAULT_MODE, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// The texts of the page's inline script elements, in document order.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = html.find("<script", at)) != std::string::npos) {
    // The tag is taken to end at the first '>', so the page must not have that character inside an
    // attribute of a script tag.
    const std::size_t tag_end = html.find('>', at);
    const std::size_t close = html.find("</script>", tag_end);
    const std::string tag = html.substr(at, tag_end - at);
    // A tag with a src has no inline text to hash; script files are covered by their own hashes.
    if (tag.find("src=") == std::string::npos) {
      // In "<script>a</script>" the tag ends at 7 and the closing tag starts at 9, so one
      // character is taken from position 8.
      out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    // The search goes on from the closing tag, which cannot match "<script" because of its slash.
    // If no closing tag was found, the next find starts at npos and the loop ends.
    at = close;
  }
  return out;
}

TEST(CompiledAssets, EveryFileIsFoundByItsKeyAndDecodes) {
  const auto entries = compiled().iter();
  // Without this an empty table would skip the loop and its checks unnoticed.
  ASSERT_FALSE(entries.empty());
  std::set<std::string_view> keys;
  for (const auto& [key, stored] : entries) {
    EXPECT_TRUE(key.starts_with("/")) << key;
    EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
    EXPECT_EQ(compiled().stored(key), stored) << key;
    const auto bytes = compiled().get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    // Both sides are optionals, so get() is held to exactly what decoding the stored bytes gives.
    EXPECT_EQ(brotli_decompress(stored), bytes) << key;
    // Without its leading "/", or with a byte more or less, a key names nothing.
    EXPECT_FALSE(compiled().get(key.substr(1)).has_value()) << key;
    EXPECT_FALSE(compiled().get(std::string(key) + "x").has_value()) << key;
    EXPECT_FALSE(compiled().get(key.substr(0, key.size() - 1)).has_value()) << key;
  }
  EXPECT_TRUE(keys.contains("/index.html"));
  EXPECT_TRUE(compiled().get("/index.html")->starts_with("<!doctype html>"));
  // These names show that a key is matched as it stands: letter case counts, and a doubled slash
  // is not folded into one.
  for (const char* absent :
       {"", "/", "index.html", "/INDEX.HTML", "/no/such/file.js", "//index.html"})
    EXPECT_FALSE(compiled().get(absent).has_value()) << absent;
}

TEST(CompiledAssets, ScriptHashesAreThoseOfTheScriptFilesThenTheBootPagesInlineScripts) {
  std::multiset<std::string> file_hashes;
  for (const auto& [key, stored] : compiled().iter()) {
    if (key.ends_with(".js")) file_hashes.insert(util::csp_sha256_source(*compiled().get(key)));
  }
  ASSERT_FALSE(file_hashes.empty());
  const auto inline_texts = inline_scripts(*compiled().get("/index.html"));
  ASSERT_FALSE(inline_texts.empty());

  const auto hashes = compiled().csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), file_hashes.size() + inline_texts.size());
  // A multiset leaves the order of the files open but still counts two files with the same content
  // twice.
  std::multiset<std::string> listed_files;
  for (std::size_t i = 0; i < file_hashes.size(); ++i) listed_files.insert(hashes[i].source);
  EXPECT_EQ(listed_files, file_hashes);
  for (std::size_t i = 0; i < inline_texts.size(); ++i) {
    // The inline hashes follow the file hashes and keep document order, so script i sits at the
    // number of files plus i.
    EXPECT_EQ(hashes[file_hashes.size() + i].source, util::csp_sha256_source(inline_texts[i]))
        << "inline script " << i;
  }
  for (const auto& hash : hashes) {
    EXPECT_EQ(hash.kind, shell::CspHash::Kind::script);
    // A SHA-256 digest has 32 bytes, which base64 writes as 44 characters ending in one '='. With
    // the 8 characters of 'sha256- and its opening quote, and the closing quote, that makes 53.
    EXPECT_EQ(hash.source.size(), 53U) << hash.source;
    EXPECT_TRUE(hash.source.starts_with("'sha256-") && hash.source.ends_with("='")) << hash.source;
  }
  // Any other key gets the file hashes alone.
  for (const char* other : {"/_app/version.json", "/missing.html", "index.html", ""}) {
    EXPECT_EQ(compiled().csp_hashes(other).size(), file_hashes.size()) << other;
  }
}

TEST(HandMadeTables, AStreamThatDoesNotDecodeIsAbsent) {
  const std::string good = compress("hello");
  // Three pieces lie end to end: a whole stream, 21 bytes of plain text and the first half of the
  // stream. The entries below select one piece each by offset and length, so changing the middle
  // text means changing both 21s.
  const std::string blob = good + "definitely not brotli" + good.substr(0, good.size() / 2);
  const generated::Displacement pairs[] = {{0, 0}};
  const generated::AssetEntry entries[] = {{"/only", 0, good.size()}};
  const generated::AssetEntry bad[] = {{"/only", good.size(), 21}};
  const generated::AssetEntry truncated[] = {{"/only", good.size() + 21, good.size() / 2}};
  // The tables hold bare pointers to the blob and arrays of this test, so what this returns is
  // used only while they are alive.
  const auto table = [&](const generated::AssetEntry* entry, std::size_t pair_count) {
    AssetTables t;
    t.blob = reinterpret_cast<const unsigned char*>(blob.data());
    t.hash_key = 12345;
    t.asset_pairs = pairs;
    t.asset_pair_count = pair_count;
    t.assets = entry;
    t.asset_count = 1;
    return EmbeddedAssets(t);
  };
  EXPECT_EQ(table(entries, 1).get("/only"), "hello");
  EXPECT_FALSE(table(entries, 1).get("/other").has_value());
  EXPECT_FALSE(table(bad, 1).get("/only").has_value());
  EXPECT_FALSE(table(truncated, 1).get("/only").has_value());
  // A map without pairs holds nothing, and no page table means no page hashes.
  EXPECT_FALSE(table(entries, 0).get("/only").has_value());
  EXPECT_TRUE(table(entries, 1).csp_hashes("/only").empty());
}

TEST(Brotli, DecodesLargeFilesAndRefusesDamage) {
  std::string large;
  // The product stays within a 32-bit int: the largest is 199999 * 7919 = 1583792081. An upper
  // bound much beyond 271000 would overflow it.
  for (int i = 0; i < 200000; ++i) large += std::to_string(i * 7919 % 100003) + ",";
  const std::string stored = compress(large);
  EXPECT_EQ(brotli_decompress(stored), large);
  EXPECT_EQ(brotli_decompress(compress("")), "");
  EXPECT_FALSE(brotli_decompress("").has_value());
  EXPECT_FALSE(brotli_decompress(stored.substr(0, stored.size() - 1)).has_value());
  std::string flipped = stored;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  // A changed byte may still leave a stream that decodes, so the test accepts either no result or
  // a different text.
  EXPECT_NE(brotli_decompress(flipped), large);
}

}  // namespace
}  // namespace tevra::config
