#include "headless_app.h"

#include <glib.h>

#include <mutex>

#include "app/command_table.h"
#include "app/open_files.h"
#include "app/states.h"
#include "config/app_context.h"
#include "desktop/file_menu.h"
#include "desktop/platform_stubs.h"
#include "desktop/quit.h"
#include "desktop/window_state.h"
#include "platform/glib_ptr.h"
#include "plugins/dialog/dialog_plugin.h"
#include "render/html_frames.h"
#include "render/image_assets.h"
#include "shell/core_plugins.h"
#include "shell/gtk_shell.h"
#include "shell/ipc.h"
#include "watch/watcher.h"

namespace tevra::headless {

bool HeadlessShell::post_to_main(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

std::string HeadlessWebView::url() const {
  return std::string(shell::GtkShell::kAppOrigin) + "/";
}

Result<shell::AppHandle> make_headless_app(HeadlessShell& backend, std::vector<std::string> args) {
  auto context = config::build_app_context(
      std::make_shared<const config::EmbeddedAssets>(config::compiled_asset_tables()));
  if (!context) return Err{std::move(context).error()};
  const shell::AppHandle app(
      shell::make_core(std::make_shared<const shell::ApplicationContext>(std::move(*context)),
                       std::move(args), &backend));

  // Without a web view there is no child-frame guard: frame documents are refused, as they are
  // for any unguarded page.
  app.manage(std::make_shared<render::ImageAssets>());
  app.manage(std::make_shared<watch::WatcherRegistry>());
  app.manage(std::make_shared<render::HtmlFrames>());
  app.manage(std::make_shared<app::OpenFilesState>());
  app.manage(std::make_shared<desktop::QuitState>());
  app.manage(std::make_shared<desktop::FileMenuState>());
  app.manage(std::make_shared<desktop::MainWindowFrameCache>());
  app.manage(std::make_shared<desktop::SidecarState>());
  app.manage(std::make_shared<app::StartupAfterUpdateState>());
  std::vector<std::unique_ptr<shell::Plugin>> modules;
  modules.push_back(shell::make_event_plugin());
  modules.push_back(shell::make_app_plugin());
  modules.push_back(shell::make_path_plugin());
  modules.push_back(plugins::make_dialog_plugin());
  for (auto& plugin : modules) {
    if (auto added = app.add_plugin(std::move(plugin)); !added) {
      return Err{std::move(added).error()};
    }
  }
  app.core()->invoke = [table = app::make_command_table()](const shell::AppHandle& handle,
                                                           command::InvokeRequest& request) {
    return command::dispatch_command(handle, *table, request);
  };
  return app;
}

shell::SchemeRequest ipc_request(const std::string& command, std::string body,
                                 std::shared_ptr<shell::WebView> webview,
                                 std::string content_type) {
  const platform::GCharPtr escaped(g_uri_escape_string(command.c_str(), nullptr, FALSE));
  shell::SchemeRequest request;
  request.method = "POST";
  request.path = "/" + std::string(escaped.get());
  request.uri = "ipc://localhost" + request.path;
  request.headers["origin"] = shell::GtkShell::kAppOrigin;
  request.headers["content-type"] = std::move(content_type);
  request.body = std::move(body);
  request.webview = std::move(webview);
  return request;
}

std::optional<shell::SchemeResponse> call_and_wait(const shell::AppHandle& app,
                                                   shell::SchemeRequest request,
                                                   std::chrono::milliseconds timeout) {
  // Shared with the responder, which may answer after this call has given up waiting.
  struct Slot {
    std::mutex mutex;
    std::optional<shell::SchemeResponse> response;
  };
  auto slot = std::make_shared<Slot>();
  shell::handle_ipc_request(app, std::move(request),
                            shell::SchemeResponder([slot](shell::SchemeResponse response) {
                              std::lock_guard lock(slot->mutex);
                              slot->response = std::move(response);
                            }));
  const auto give_up_at = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(slot->mutex);
      // An answer still being written is awaited to its end.
      if (slot->response) {
        if (slot->response->body_stream) {
          slot->response->body = slot->response->body_stream->read_all();
        }
        return std::move(slot->response);
      }
    }
    if (std::chrono::steady_clock::now() >= give_up_at) return std::nullopt;
    // Posted work (a command run on the main thread) goes on while the answer is awaited.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
}

}  // namespace tevra::headless
