// Build-time generator: compresses the page's build output into one blob of brotli streams and
// writes the tables the program looks it up with (a perfect-hash map of keys, the SHA-256
// hashes of every script file and of the boot page's inline scripts), together with the
// configuration texts (the program's version, from VERSION, put into the configuration) and the
// window icon.
//
//   embed_assets --assets DIR --config FILE --version FILE --capability FILE --icon PNG
//                --out-cpp FILE --out-blob FILE --out-asm FILE

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/static_map.h"
#include "platform/glib_ptr.h"
#include "util/digest.h"

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;
  std::string stored;
  std::size_t offset = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string compress(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The texts of the inline script elements (no src attribute), exactly as written.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string lowered = lower(html);
  std::size_t at = 0;
  while ((at = lowered.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = lowered.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = lowered.substr(at, tag_end - at);
    const std::size_t close = lowered.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool has_src = tag.find(" src=") != std::string::npos ||
                         tag.find("\tsrc=") != std::string::npos ||
                         tag.find("\nsrc=") != std::string::npos;
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close + 1;
  }
  return out;
}

struct PerfectHash {
  std::uint64_t key = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::vector<std::size_t> order;  // order[slot] = index of the key placed there
};

bool try_build(const std::vector<std::string>& keys, std::uint64_t hash_key, PerfectHash& out) {
  const std::size_t n = keys.size();
  const std::size_t buckets_count = (n + 4) / 5;
  std::vector<tevra::config::PerfectHashIndex> hashes;
  hashes.reserve(n);
  for (const auto& k : keys) hashes.push_back(tevra::config::perfect_hash(k, hash_key));
  std::vector<std::vector<std::size_t>> buckets(buckets_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_count].push_back(i);
  std::vector<std::size_t> bucket_order(buckets_count);
  for (std::size_t i = 0; i < buckets_count; ++i) bucket_order[i] = i;
  std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });
  std::vector<bool> used(n, false);
  out.displacements.assign(buckets_count, {0, 0});
  out.order.assign(n, SIZE_MAX);
  std::vector<std::size_t> slots;
  for (const std::size_t b : bucket_order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        slots.clear();
        bool fits = true;
        for (const std::size_t i : bucket) {
          const std::size_t slot = *tevra::config::perfect_hash_slot(hashes[i], d1, d2, n);
          if (used[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            fits = false;
            break;
          }
          slots.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t j = 0; j < bucket.size(); ++j) {
          used[slots[j]] = true;
          out.order[slots[j]] = bucket[j];
        }
        out.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  out.key = hash_key;
  return true;
}

PerfectHash build_perfect_hash(const std::vector<std::string>& keys, std::uint64_t first_key) {
  PerfectHash result;
  if (keys.empty()) return result;
  for (std::uint64_t k = first_key;; ++k) {
    if (try_build(keys, k * 0x9E3779B97F4A7C15ULL, result)) return result;
  }
}

std::string cpp_string(std::string_view text) {
  // A plain literal with escapes: safe for any bytes and any length the compiler accepts.
  std::string out = "\"";
  int column = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (column > 100) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    }
    ++column;
  }
  return out + "\"";
}

std::string string_view_literal(std::string_view text) {
  return "std::string_view(" + cpp_string(text) + ", " + std::to_string(text.size()) + ")";
}

std::vector<unsigned char> icon_rgba(const fs::path& png, int& width, int& height) {
  tevra::platform::GErrorOut error;
  const tevra::platform::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_file(png.c_str(), error.out()));
  if (!pixbuf) throw std::runtime_error("cannot read the icon " + png.string());
  const tevra::platform::GObjectPtr<GdkPixbuf> rgba(
      gdk_pixbuf_get_has_alpha(pixbuf.get()) ? static_cast<GdkPixbuf*>(g_object_ref(pixbuf.get()))
                                             : gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  width = gdk_pixbuf_get_width(rgba.get());
  height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(rgba.get());
  std::vector<unsigned char> out;
  for (int y = 0; y < height; ++y)
    out.insert(out.end(), pixels + y * stride, pixels + y * stride + width * 4);
  return out;
}

}  // namespace

// The configuration with the program's version put in after its binary's name: VERSION is the
// one place that holds it, so the configuration file must not.
std::string configuration_with_version(const std::string& text, const std::string& version_file) {
  std::string version = read_file(version_file);
  version.erase(version.find_last_not_of(" \t\r\n") + 1);
  if (version.empty()) throw std::runtime_error(version_file + " holds no version");
  const auto config = nlohmann::ordered_json::parse(text);
  if (!config.is_object()) throw std::runtime_error("the configuration is not a JSON object");
  if (config.contains("version")) {
    throw std::runtime_error("the configuration names a version; VERSION alone holds it");
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, value] : config.items()) {
    out[key] = value;
    if (key == "mainBinaryName") out["version"] = version;
  }
  if (!out.contains("version")) out["version"] = version;
  return out.dump(2);
}

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* required : {"--assets", "--config", "--version", "--capability", "--icon",
                               "--out-cpp", "--out-blob", "--out-asm"}) {
    if (!options.count(required)) {
      std::cerr << "embed_assets: missing " << required << "\n";
      return 2;
    }
  }
  try {
    const fs::path root = options["--assets"];
    if (!fs::is_regular_file(root / "index.html")) {
      std::cerr << "embed_assets: " << root << " holds no index.html; build the page first\n";
      return 1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    std::vector<Asset> assets;
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    std::string blob;
    for (const auto& file : files) {
      const std::string bytes = read_file(file);
      Asset asset;
      asset.key = "/" + fs::relative(file, root).generic_string();
      asset.stored = compress(bytes);
      asset.offset = blob.size();
      blob += asset.stored;
      if (ends_with(asset.key, ".js"))
        script_hashes.push_back(tevra::util::csp_sha256_source(bytes));
      if (ends_with(asset.key, ".html")) {
        std::vector<std::string> hashes;
        for (const auto& script : inline_scripts(bytes))
          hashes.push_back(tevra::util::csp_sha256_source(script));
        if (!hashes.empty()) pages.emplace_back(asset.key, std::move(hashes));
      }
      assets.push_back(std::move(asset));
    }

    std::vector<std::string> asset_keys;
    asset_keys.reserve(assets.size());
    for (const auto& a : assets) asset_keys.push_back(a.key);
    const PerfectHash asset_map = build_perfect_hash(asset_keys, 1);
    std::vector<std::string> page_keys;
    page_keys.reserve(pages.size());
    for (const auto& p : pages) page_keys.push_back(p.first);
    // Both maps share one hash key: find one that serves the pages too.
    PerfectHash page_map;
    if (!page_keys.empty() && !try_build(page_keys, asset_map.key, page_map)) {
      throw std::runtime_error("no page-hash map for the assets' hash key");
    }
    page_map.key = asset_map.key;

    std::ofstream(options["--out-blob"], std::ios::binary) << blob;
    {
      std::ofstream s(options["--out-asm"]);
      s << "  .section .rodata\n  .global tevra_asset_blob\n  .type tevra_asset_blob, @object\n"
        << "  .balign 16\ntevra_asset_blob:\n  .incbin \""
        << fs::absolute(options["--out-blob"]).string()
        << "\"\n  .byte 0\n  .section .note.GNU-stack,\"\",@progbits\n";
    }

    int icon_width = 0, icon_height = 0;
    const auto icon = icon_rgba(options["--icon"], icon_width, icon_height);

    std::ofstream out(options["--out-cpp"]);
    out << "// Generated by tools/embed_assets.cpp; do not edit.\n"
        << "#include \"config/embedded_tables.h\"\n\n"
        << "extern \"C\" const unsigned char tevra_asset_blob[];\n\n"
        << "namespace tevra::config::generated {\nnamespace {\n\n";
    out << "const Displacement kAssetPairs[] = {\n";
    for (const auto& [d1, d2] : asset_map.displacements)
      out << "    {" << d1 << "u, " << d2 << "u},\n";
    if (asset_map.displacements.empty()) out << "    {0u, 0u},\n";
    out << "};\n\nconst AssetEntry kAssets[] = {\n";
    for (const std::size_t index : asset_map.order) {
      const Asset& a = assets[index];
      out << "    {" << string_view_literal(a.key) << ", " << a.offset << "u, " << a.stored.size()
          << "u},\n";
    }
    if (assets.empty()) out << "    {std::string_view(), 0u, 0u},\n";
    out << "};\n\nconst std::string_view kScripts[] = {\n";
    for (const auto& h : script_hashes) out << "    " << string_view_literal(h) << ",\n";
    if (script_hashes.empty()) out << "    std::string_view(),\n";
    out << "};\n\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
      out << "const std::string_view kPage" << i << "[] = {\n";
      for (const auto& h : pages[i].second) out << "    " << string_view_literal(h) << ",\n";
      out << "};\n";
    }
    out << "\nconst Displacement kPagePairs[] = {\n";
    for (const auto& [d1, d2] : page_map.displacements)
      out << "    {" << d1 << "u, " << d2 << "u},\n";
    if (page_map.displacements.empty()) out << "    {0u, 0u},\n";
    out << "};\n\nconst PageHashEntry kPages[] = {\n";
    for (const std::size_t index : page_map.order) {
      out << "    {" << string_view_literal(pages[index].first) << ", kPage" << index << ", "
          << pages[index].second.size() << "u},\n";
    }
    if (pages.empty()) out << "    {std::string_view(), nullptr, 0u},\n";
    out << "};\n\nconst unsigned char kIcon[] = {";
    for (std::size_t i = 0; i < icon.size(); ++i)
      out << (i % 24 == 0 ? "\n    " : "") << static_cast<int>(icon[i]) << ",";
    out << "\n};\n\n}  // namespace\n\n";
    out << "const unsigned char* const kAssetBlob = tevra_asset_blob;\n"
        << "const std::uint64_t kHashKey = " << asset_map.key << "ULL;\n"
        << "const Displacement* const kAssetDisplacements = kAssetPairs;\n"
        << "const std::size_t kAssetDisplacementCount = " << asset_map.displacements.size() << ";\n"
        << "const AssetEntry* const kAssetEntries = kAssets;\n"
        << "const std::size_t kAssetEntryCount = " << assets.size() << ";\n"
        << "const std::string_view* const kScriptHashes = kScripts;\n"
        << "const std::size_t kScriptHashCount = " << script_hashes.size() << ";\n"
        << "const Displacement* const kPageDisplacements = kPagePairs;\n"
        << "const std::size_t kPageDisplacementCount = " << page_map.displacements.size() << ";\n"
        << "const PageHashEntry* const kPageEntries = kPages;\n"
        << "const std::size_t kPageEntryCount = " << pages.size() << ";\n"
        << "const std::string_view kConfigurationJson = "
        << string_view_literal(
               configuration_with_version(read_file(options["--config"]), options["--version"]))
        << ";\n"
        << "const std::string_view kCapabilityJson = "
        << string_view_literal(read_file(options["--capability"])) << ";\n"
        << "const unsigned char* const kWindowIconRgba = kIcon;\n"
        << "const std::uint32_t kWindowIconWidth = " << icon_width << ";\n"
        << "const std::uint32_t kWindowIconHeight = " << icon_height << ";\n\n"
        << "}  // namespace tevra::config::generated\n";
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
