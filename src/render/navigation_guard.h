// The plugin "navigation-guard": keeps the web views on the application's own pages and the
// child frames on the documents the application registered.
//
//   top level    the application origin (app://tevra.localhost, no user, password or port),
//                and "about:srcdoc"; a frame URL never becomes a page, and everything else
//                (other sites, *.localhost servers, files, data and blob URLs, about:blank) is
//                refused
//   child frame  "about:srcdoc" without a query, and the frame URL of a registered token
//                (tvframe://localhost/<token>[/index.html], nothing else in it); everything
//                else, the application's own pages included, is refused
//
// The shell asks before a navigation starts, when the frame is not known yet (refused there:
// what neither rule allows), and again when the frame's document arrives, when it is (that
// frame's rule). Refusals are logged with the address's origin only, never its path or query.
//
// When a web view is ready the guard marks its label unguarded, then, on the main thread,
// guarded once it knows the shell reports that view's child-frame navigations; the frame
// registry refuses documents for an unguarded view. With "--automation", the variable
// TEVRA_NAVIGATION_GUARD_FAILURE makes that step fail with its text, so the failure can be
// shown end to end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/web_url.h"
#include "shell/plugin.h"

namespace tevra::render {

class HtmlFrames;

inline constexpr std::string_view kGuardFailureVariable = "TEVRA_NAVIGATION_GUARD_FAILURE";

bool is_allowed_navigation_url(std::string_view url);
// `frames` may be null (no registry): no frame URL is allowed then.
bool is_allowed_child_frame_url(std::optional<std::string_view> uri, HtmlFrames* frames);

// "scheme://host" (never a port, path or query), or "scheme:<opaque>" without a host.
std::string origin_for_log(const WebUrl& url);
// "<unreadable>" without a URI, "<unparsable>" when it is not a URL, else its origin_for_log.
std::string uri_for_log(std::optional<std::string_view> uri);

std::unique_ptr<shell::Plugin> navigation_guard_plugin();

}  // namespace tevra::render
