// Absolute URLs as the web view hands them over (navigations, scheme requests, blocked sources
// of the security policy), split into the parts the guards and logs look at.
//
// Parsing is strict where a guard depends on it: a text with blanks, control characters or a
// backslash is not a URL; a host must be a plain DNS name (letters, digits, ".", "-", "_") or
// an IPv6 literal; "http", "https", "ws", "wss" and "ftp" need a host. Scheme and host are
// lower-cased; the default port of those schemes counts as no port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra::render {

struct WebUrl {
  std::string scheme;
  std::string user;                     // empty when none
  std::optional<std::string> password;  // present once a ":" follows the user name
  std::optional<std::string> host;      // none without an authority, or with an empty host
  std::optional<int> port;              // an explicit port that is not the scheme's default
  std::string path;                     // still percent-encoded
  std::optional<std::string> query;     // without "?", present once a "?" is written
  std::optional<std::string> fragment;  // without "#"
};

std::optional<WebUrl> parse_web_url(std::string_view text);

// "scheme://host" (with ":port" when one is given), or "scheme:" for a URL without a host.
// IPv6 hosts keep their brackets. Never a user name, path, query or fragment.
std::string url_origin_text(const WebUrl& url);

}  // namespace tevra::render
