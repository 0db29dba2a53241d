/*
 * Sends each download of a web context to a file the user picks, or to the preset answer. A
 * started download gets its handlers here; when WebKit asks for a destination, the handler either
 * answers at once or shows a dialog and returns, leaving the download waiting. Every way out ends
 * in setting a destination or cancelling, since a download left without either would hang.
 */
#include "shell/downloads.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "platform/glib_ptr.h"
#include "shell/gtk_shell.h"
#include "shell/gtk_window.h"
#include "util/log.h"

namespace tevra::shell {
namespace {

constexpr const char* kLogTarget = "app_lib::shell";

// An empty preset_save shows the dialog, a JSON null cancels, and a string is the path to save to.
struct DownloadHandling {
  GtkShell* shell;
  std::optional<nlohmann::json> preset_save;
};

// The dialog and the download it decides for; both are kept until the dialog answers.
struct DestinationCall {
  platform::GObjectPtr<GtkFileChooserNative> chooser;
  platform::GObjectPtr<WebKitDownload> download;
};

// The path must be absolute: g_filename_to_uri gives null for a relative one such as "note.md",
// and the download is cancelled.
void choose(WebKitDownload* download, const std::string& path) {
  const platform::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    log::warn(kLogTarget, "a download was cancelled: its destination is not a local path");
    webkit_download_cancel(download);
    return;
  }
  // The dialog has asked before replacing; without this WebKit would refuse an existing file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
}

// Any response but accept leaves the path null and cancels. Deleting the call at the end drops its
// references to the dialog and the download, so neither may be used through it afterwards.
void on_destination_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DestinationCall*>(data);
  const platform::GCharPtr path(response == GTK_RESPONSE_ACCEPT
                                    ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                    : nullptr);
  if (path) {
    choose(call->download.get(), path.get());
  } else {
    webkit_download_cancel(call->download.get());
  }
  delete call;
}

// GLib gives null when the user has no download folder configured; the home folder stands in.
std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

// Null when the download has no web view or its window is gone; the dialog then opens without a
// parent.
GtkWindow* parent_of(const DownloadHandling& handling, WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto window = view ? handling.shell->window_for(view) : nullptr;
  GtkWidget* native = window ? window->native_window() : nullptr;
  return native ? GTK_WINDOW(native) : nullptr;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const auto* handling = static_cast<DownloadHandling*>(data);
  if (handling->preset_save) {
    log::warn(kLogTarget, "dialog test mode: the download {} takes the preset save answer",
              suggested ? suggested : "");
    if (handling->preset_save->is_string()) {
      choose(download, handling->preset_save->get<std::string>());
    } else {
      webkit_download_cancel(download);
    }
    return TRUE;
  }
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      "Save File", parent_of(*handling, download), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, download_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, suggested && *suggested ? suggested : "download");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // The call takes over the reference that creating the dialog returned, but adds one of its own
  // to the download, which WebKit only lends to the handler.
  auto* call = new DestinationCall{
      platform::GObjectPtr<GtkFileChooserNative>(native),
      platform::GObjectPtr<WebKitDownload>(static_cast<WebKitDownload*>(g_object_ref(download)))};
  g_signal_connect(native, "response", G_CALLBACK(on_destination_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  // Decided later, when the dialog answers.
  return TRUE;
}

// Cancelling also arrives here as a failure; it is an ordinary outcome and is not logged.
void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  log::warn(kLogTarget, "a download failed: {}", error ? error->message : "unknown error");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

// The character after the origin must be "/": "blob:" + origin + "/1" passes, while "blob:" +
// origin + ".other/1" merely begins alike and fails.
bool is_page_download_url(std::string_view uri) {
  constexpr std::string_view kPrefix = "blob:";
  if (!uri.starts_with(kPrefix)) return false;
  const std::string_view rest = uri.substr(kPrefix.size());
  const std::string_view origin = GtkShell::kAppOrigin;
  return rest.starts_with(origin) && rest.size() > origin.size() && rest[origin.size()] == '/';
}

// The shell is kept by address, so it has to outlive the context's downloads.
void handle_downloads(WebKitWebContext* context, GtkShell& shell,
                      std::optional<nlohmann::json> preset_save) {
  // Lives as long as the context, which is the program's.
  auto* handling = new DownloadHandling{&shell, std::move(preset_save)};
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), handling);
}

}  // namespace tevra::shell
