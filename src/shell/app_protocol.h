// How the shell answers a request of the application's own origin from the embedded assets:
// route fallbacks, media types and the completed security policy of HTML answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/uri_scheme.h"

namespace tevra::shell {

inline constexpr std::string_view kScriptNoncePlaceholder = "__TEVRA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TEVRA_STYLE_NONCE__";

// The asset key for a request path ("/a%20b/" → "/a b"); "" and "/" name "/index.html".
std::string asset_key_for_path(std::string_view raw_path);

struct ResolvedAsset {
  std::string key;
  std::string bytes;
};

// Looks the path up, then with ".html" appended, then followed by "/index.html", then the boot
// page. Nothing only when the boot page itself is missing.
std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view raw_path);

std::string media_type_for(std::string_view key, std::string_view bytes);

// The policy text for an HTML answer. Nonce placeholders in `html` are replaced by fresh
// numbers, which the policy then admits.
std::string complete_policy(const SecurityConfig& security, const std::vector<CspHash>& hashes,
                            std::string& html);

// Writes directives as "name sources; name sources".
std::string policy_text(const PolicyDirectives& directives);

SchemeResponse serve_app_request(const AssetProvider& assets, const SecurityConfig& security,
                                 std::string_view raw_path, std::string_view window_origin);

}  // namespace tevra::shell
