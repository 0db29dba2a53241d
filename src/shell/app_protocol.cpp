/*
 * Turns the path of a page request into a response built from the embedded assets.
 * serve_app_request drives the rest: the path becomes an asset key, the key is tried with several
 * fallbacks, and the key that matched, not the one asked for, decides how the answer is treated.
 * HTML is rewritten in place so that the page and its policy header carry the same nonces, which
 * is why the policy is built before the body moves into the response. Between requests only a
 * random generator per thread is kept.
 */
#include "shell/app_protocol.h"

#include <algorithm>
#include <random>

#include "util/percent.h"
#include "util/utf8.h"

namespace tevra::shell {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Judges by the leading bytes and gives nothing when no signature matches, as for plain text. The
// sv literals matter: several signatures contain zero bytes, and a plain C string would end at the
// first one.
std::optional<std::string> media_type_from_signature(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
  // The size check must come first, because substr throws when its start lies past the end.
  if (b.size() >= 12 && starts_with_bytes(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv)
    return "image/webp";
  if (starts_with_bytes(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(b, "BM"sv) && b.size() > 14) return "image/bmp";
  if (starts_with_bytes(b, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(b, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(b, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with_bytes(b, "OTTO"sv)) return "font/otf";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp"sv) {
    // The brand separates formats that share the ftyp box; one not listed here counts as MP4
    // video.
    const std::string_view brand = b.substr(8, 4);
    if (brand == "avif"sv) return "image/avif";
    if (brand == "qt  "sv) return "video/quicktime";
    if (brand == "M4A "sv) return "audio/mp4";
    return "video/mp4";
  }
  if (starts_with_bytes(b, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  // The literal is split because in \x00asm the letter a would be read as one more hex digit of
  // the escape.
  if (starts_with_bytes(b,
                        "\x00"
                        "asm"sv))
    return "application/wasm";
  if (starts_with_bytes(b, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(b, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with_bytes(b, "\x1F\x8B"sv)) return "application/gzip";
  return std::nullopt;
}

std::string media_type_from_extension(std::string_view key) {
  // Only the last segment is searched, so the dot in /v1.2/readme does not start an extension.
  const auto slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = name.substr(dot + 1);
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

std::string fresh_nonce() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::to_string(generator());
}

}  // namespace

std::string asset_key_for_path(std::string_view raw_path) {
  std::string_view path = raw_path;
  // Query and fragment are cut before decoding, so an encoded %3F stays part of the file name.
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = util::percent_decode_lossy(path);
  std::string_view rest = decoded;
  if (rest.empty()) return "/index.html";
  if (rest.front() == '/') rest.remove_prefix(1);
  std::string key;
  std::size_t start = 0;
  // Backslashes separate like slashes, so a\b gives /a/b. The bound includes rest.size() so that a
  // separator at the very end still yields an empty last part.
  while (start <= rest.size()) {
    const std::size_t end = rest.find_first_of("/\\", start);
    const std::string_view part =
        rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    key += '/';
    key += part;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return key;
}

std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view raw_path) {
  const std::string key = asset_key_for_path(raw_path);
  // For /settings the candidates are /settings, /settings.html, /settings/index.html and
  // /index.html. The candidate that matched is returned as the key, since media type and policy
  // depend on the file found.
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = assets.get(candidate)) return ResolvedAsset{candidate, std::move(*bytes)};
  }
  return std::nullopt;
}

std::string media_type_for(std::string_view key, std::string_view bytes) {
  // SVG is text without a fixed signature, so its name decides before the bytes are looked at.
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (auto by_signature = media_type_from_signature(bytes)) return *by_signature;
  return media_type_from_extension(key);
}

std::string policy_text(const PolicyDirectives& directives) {
  std::string text;
  for (const auto& [name, sources] : directives) {
    if (!text.empty()) text += "; ";
    text += name;
    if (!sources.empty()) {
      text += ' ';
      text += sources;
    }
  }
  return text;
}

std::string complete_policy(const SecurityConfig& security, const std::vector<CspHash>& hashes,
                            std::string& html) {
  // A copy, so that the nonces of one answer do not pile up in the shared configuration.
  PolicyDirectives directives = security.csp;
  const auto excepted = [&](std::string_view directive) {
    return std::find(security.csp_modification_exceptions.begin(),
                     security.csp_modification_exceptions.end(),
                     directive) != security.csp_modification_exceptions.end();
  };
  const auto complete = [&](const std::string& directive, std::string_view placeholder,
                            CspHash::Kind kind) {
    // An excepted directive keeps its configured sources, and its placeholders stay in the page
    // unreplaced.
    if (excepted(directive)) return;
    std::string additions;
    for (std::size_t at = html.find(placeholder); at != std::string::npos;
         at = html.find(placeholder, at)) {
      const std::string nonce = fresh_nonce();
      html.replace(at, placeholder.size(), nonce);
      // The search resumes behind the inserted number. Each placeholder gets its own, so two
      // script tags add two nonce sources.
      at += nonce.size();
      additions += " 'nonce-" + nonce + "'";
    }
    for (const CspHash& hash : hashes) {
      if (hash.kind == kind) additions += " " + hash.source;
    }
    if (additions.empty()) return;
    std::string& sources = directives[directive];
    // additions begins with a space: 'self' and nonce 42 give 'self' 'nonce-42', while an empty
    // source list drops that space.
    sources += sources.empty() ? additions.substr(1) : additions;
  };
  complete("script-src", kScriptNoncePlaceholder, CspHash::Kind::script);
  complete("style-src", kStyleNoncePlaceholder, CspHash::Kind::style);
  return policy_text(directives);
}

SchemeResponse serve_app_request(const AssetProvider& assets, const SecurityConfig& security,
                                 std::string_view raw_path, std::string_view window_origin) {
  auto resolved = resolve_asset(assets, raw_path);
  if (!resolved) {
    return SchemeResponse{500, "text/plain", {}, "the boot page is missing from the assets"};
  }
  SchemeResponse response;
  response.status = 200;
  response.headers["Access-Control-Allow-Origin"] = std::string(window_origin);
  // Without a configured policy the HTML goes out byte for byte, placeholders included.
  if (ends_with(resolved->key, ".html") && !security.csp.empty()) {
    std::string html = util::utf8_lossy(resolved->bytes);
    response.headers["Content-Security-Policy"] =
        complete_policy(security, assets.csp_hashes(resolved->key), html);
    resolved->bytes = std::move(html);
  }
  response.content_type = media_type_for(resolved->key, resolved->bytes);
  response.body = std::move(resolved->bytes);
  return response;
}

}  // namespace tevra::shell
