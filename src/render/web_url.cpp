/*
 * Splits an address with GLib and then applies stricter rules of its own. parse_web_url refuses
 * unwanted characters before parsing, then checks and lower-cases the host, and drops a default
 * port last, since that needs the lower-cased scheme. url_origin_text builds the origin back from
 * the parts.
 */
#include "render/web_url.h"

#include <glib.h>

#include <array>
#include <memory>

namespace tevra::render {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

constexpr std::array<std::pair<std::string_view, int>, 5> kSpecialSchemes = {
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

std::optional<int> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) return port;
  }
  return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expects a lower-cased host, as capitals fail here. Percent signs and non-ASCII bytes fail too.
bool is_dns_name(std::string_view host) {
  for (const char c : host) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Expects the host without brackets, and looks at its characters only, not at the number or size
// of its groups.
bool is_ipv6_literal(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return false;
  for (const char c : host) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // This also refuses NUL, so the terminated copy handed to GLib cannot end early. Bytes above
    // 7F pass this step.
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return std::nullopt;
  }
  const std::string owned(text);
  // The first flag keeps percent escapes as written; the second splits the password from the user
  // name.
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(owned.c_str(), flags, nullptr));
  if (!uri) return std::nullopt;

  WebUrl url;
  url.scheme = ascii_lower(g_uri_get_scheme(uri.get()));
  if (const char* user = g_uri_get_user(uri.get())) url.user = user;
  if (const char* password = g_uri_get_password(uri.get())) url.password = password;
  if (const char* host = g_uri_get_host(uri.get()); host && *host) {
    std::string lower = ascii_lower(host);
    if (!is_dns_name(lower) && !is_ipv6_literal(lower)) return std::nullopt;
    url.host = std::move(lower);
  }
  const auto special_port = default_port(url.scheme);
  if (special_port && !url.host) return std::nullopt;
  if (const int port = g_uri_get_port(uri.get()); port >= 0 && port != special_port) {
    url.port = port;
  }
  url.path = g_uri_get_path(uri.get());
  if (const char* query = g_uri_get_query(uri.get())) url.query = query;
  if (const char* fragment = g_uri_get_fragment(uri.get())) url.fragment = fragment;
  return url;
}

std::string url_origin_text(const WebUrl& url) {
  if (!url.host) return url.scheme + ":";
  // A DNS name cannot hold a colon, so a colon means IPv6, whose brackets GLib has removed.
  const bool ipv6 = url.host->find(':') != std::string::npos;
  std::string out = url.scheme + "://" + (ipv6 ? "[" + *url.host + "]" : *url.host);
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

}  // namespace tevra::render
