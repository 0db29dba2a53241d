/*
 * Brings the application up in a fixed order and then gives the main thread to the event loop. The
 * builder first collects plugins, schemes, shared states and hooks; the context, built on a
 * separate thread, then turns it into an application. The start-up markers are read between the
 * build and the loop, because they need the application's handle and the setup hook needs their
 * result. The hooks find their data through the managed states, so these are registered before
 * anything can run. A failure on this path ends the process.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/deliberate_exit.h"
#include "app/open_files.h"
#include "app/run_events.h"
#include "app/setup.h"
#include "app/states.h"
#include "config/app_context.h"
#include "desktop/file_menu.h"
#include "desktop/platform_stubs.h"
#include "desktop/quit.h"
#include "desktop/update_marker.h"
#include "desktop/window_state.h"
#include "render/asset_scheme.h"
#include "render/frame_scheme.h"
#include "render/html_frames.h"
#include "shell/app.h"
#include "util/fatal.h"
#include "util/os_error.h"
#include "watch/watcher.h"

namespace tevra::app {
namespace {

// The failure message below spells this size out in words, so the two change together.
constexpr std::size_t kContextThreadStack = 8388608;  // 8 MiB

// Passes the outcome from the thread to its starter. An empty optional means that an exception was
// thrown; a filled one holds either the context or an error text.
struct ContextThread {
  std::optional<Result<shell::ApplicationContext>> result;
};

void* context_thread_body(void* data) {
  auto* thread = static_cast<ContextThread*>(data);
  try {
    thread->result = config::context_thread_main();
  } catch (...) {
    thread->result.reset();
  }
  return nullptr;
}

// Builds the generated context on its own thread with a large stack, as the configuration
// builder may recurse deeply; the main thread keeps its default stack.
shell::ApplicationContext build_context_on_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  // Lives on this stack frame while the other thread writes to it, so every return from here must
  // come after the join.
  ContextThread thread;
  pthread_t handle;
  // pthread_create returns its error number and does not set errno, so the returned value goes
  // into the message.
  const int started = pthread_create(&handle, &attributes, context_thread_body, &thread);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    fatal("unable to create thread with 8MiB stack: " + util::os_error_text(started));
  }
  // Linux allows 15 characters in a thread name; this one has 13.
  pthread_setname_np(handle, "tevra-context");
  pthread_join(handle, nullptr);
  // The colon and reason are printed only when the builder returned an error, since an exception
  // leaves no text behind.
  if (!thread.result || !*thread.result) {
    std::fprintf(stderr, "the generated context failed during its creation%s%s\n",
                 thread.result ? ": " : "", thread.result ? thread.result->error().c_str() : "");
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(**thread.result);
}

// Acts on the start of a load and not on its end, as by then the new page may have bound a channel
// that this would drop. Both labels are compared, so another web view within the main window
// resets nothing.
void on_page_load(const shell::AppHandle& app, shell::WebView& webview,
                  const shell::PageLoadPayload& payload) {
  if (webview.window_label() != "main" || webview.label() != "main") return;
  if (payload.event != shell::PageLoadPayload::Event::started) return;
  // Every new page of window "main" starts with no bound menu channel and no close guard.
  desktop::unbind_file_menu_channel(*app.state<desktop::FileMenuState>());
  desktop::reset_close_guard(*app.state<desktop::QuitState>());
}

void on_window_event(const shell::AppHandle& app, shell::Window& window,
                     const shell::WindowEvent& event) {
  if (window.label() == "main" && event.kind == shell::WindowEvent::Kind::close_requested) {
    desktop::begin_window_close(app);
  }
}

}  // namespace

void run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  // Assembly: nothing runs yet.
  shell::Builder builder(args);
  for (auto& plugin : make_plugins()) builder.plugin(std::move(plugin));
  builder.register_asynchronous_uri_scheme_protocol(std::string(render::kFrameScheme),
                                                    render::handle_frame_request);
  render::register_asset_scheme(builder);
  // The hooks below look these up by type: the page-load hook needs the menu and quit states, and
  // the setup hook needs the open-files state.
  builder.manage(std::make_shared<watch::WatcherRegistry>());
  builder.manage(std::make_shared<render::HtmlFrames>());
  builder.manage(std::make_shared<OpenFilesState>());
  builder.manage(std::make_shared<desktop::QuitState>());
  builder.manage(std::make_shared<desktop::FileMenuState>());
  builder.on_page_load(on_page_load);
  builder.on_window_event(on_window_event);
  builder.on_menu_event(on_menu_event);
  builder.manage(std::make_shared<desktop::MainWindowFrameCache>());
  builder.manage(std::make_shared<desktop::SidecarState>());
  builder.setup(app_setup);
  builder.invoke_handler(
      [table = make_command_table()](const shell::AppHandle& app, command::InvokeRequest& request) {
        return command::dispatch_command(app, *table, request);
      });

  // The generated context.
  shell::ApplicationContext context = build_context_on_thread();

  // The build initialises the plugins in the order they were added.
  auto built = builder.build(std::move(context));
  if (!built) fatal("error while building the application: " + built.error());
  shell::App app = std::move(*built);
  const shell::AppHandle handle = app.handle();

  // Start-up markers, before any page exists.
  const bool previous_exit = clear_deliberate_exit_marker(handle);
  std::optional<desktop::AfterUpdate> after_update = desktop::consume_update_marker(handle);
  // Read before the record is moved into the state below; afterwards `after_update` would hold
  // only a moved-from value.
  const bool applied = after_update && after_update->applied;
  auto after_update_state = std::make_shared<StartupAfterUpdateState>();
  after_update_state->record = std::move(after_update);
  // Must precede app.run, because the setup hook takes the record out of this state.
  app.manage(std::move(after_update_state));
  // Added after the build, unlike the other plugins, because both of its values come from the
  // markers just read.
  if (auto added = handle.add_plugin(deliberate_exit_plugin(previous_exit, applied)); !added) {
    fatal("error while registering the deliberate-exit plugin: " + added.error());
  }

  app.run(on_run_event);
}

}  // namespace tevra::app
