// Downloads that the page starts itself (a blob behind a clicked link: the Markdown, HTML and
// YAML downloads of a note) reach the user through the save dialog: the suggested name in the
// download folder, a confirmation before a file is replaced, and a cancelled dialog cancels
// the download, so nothing is ever written where the user did not say.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

using WebKitWebContext = struct _WebKitWebContext;

namespace tevra::shell {

class GtkShell;

// Whether a navigation to `uri` is a download the application's own page made: a blob address
// of the application's origin. Such a navigation becomes a download; it never becomes a page.
bool is_page_download_url(std::string_view uri);

// Handles every download of the context on the main thread. `preset_save` is the dialog
// preset's answer for end-to-end tests (a path, or null for a cancelled dialog); without one
// the save dialog is shown.
void handle_downloads(WebKitWebContext* context, GtkShell& shell,
                      std::optional<nlohmann::json> preset_save);

}  // namespace tevra::shell
