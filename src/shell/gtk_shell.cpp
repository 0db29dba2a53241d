/*
 * Runs the program's GTK main loop and connects WebKit's callbacks to the plugins and the
 * application's handlers. Creation prepares GTK, the web context, its schemes and its downloads;
 * run() then enters the loop, whose first task creates the windows, runs the application's setup
 * and announces Ready. GTK and WebKit are used on the main thread alone, so other threads hand
 * their work over through post_to_main. The window table is shared between threads and guarded by
 * a mutex. Leaving the loop delivers Exit and then ends or replaces the process, so run() does not
 * return.
 */
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "platform/chunk_input_stream.h"
#include "platform/file_range_stream.h"
#include "platform/glib_ptr.h"
#include "shell/app_protocol.h"
#include "shell/dialog_preset.h"
#include "shell/downloads.h"
#include "shell/embedded_scripts.h"
#include "shell/gtk_window.h"
#include "shell/ipc.h"
#include "util/fatal.h"
#include "util/log.h"

namespace tevra::shell {
namespace {

// What WebKit hands back with each request of a scheme. It is allocated at registration and
// deleted by the destroy callback given there, so the handler lives as long as the scheme is
// registered.
struct SchemeBinding {
  GtkShell* shell;
  std::string scheme;
  SchemeHandler handler;
};

// Blocks the calling thread until the stream ends. A request without a body has no stream and
// gives an empty string.
std::string read_stream(GInputStream* stream) {
  std::string out;
  if (!stream) return out;
  char buffer[16384];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Changes ASCII letters only, whatever the locale; handlers therefore look request headers up by
// lower-case names.
std::string to_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

SchemeRequest to_scheme_request(WebKitURISchemeRequest* request, std::shared_ptr<WebView> webview) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  out.uri = uri ? uri : "";
  // The encoded flag keeps percent escapes as they came: "/a%2Fb?q=1" gives the path "/a%2Fb" and
  // the query "q=1". An address that cannot be parsed gets the path "/", while uri still holds its
  // full text.
  if (const platform::GUriPtr parsed{g_uri_parse(out.uri.c_str(), G_URI_FLAGS_ENCODED, nullptr)}) {
    const char* path = g_uri_get_path(parsed.get());
    const char* query = g_uri_get_query(parsed.get());
    out.path = path && *path ? path : "/";
    out.query = query ? query : "";
  } else {
    out.path = "/";
  }
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          // emplace keeps the first value when a name occurs again, also when the two differ only
          // in case.
          static_cast<std::map<std::string, std::string>*>(data)->emplace(to_lower(name), value);
        },
        &out.headers);
  }
  out.body = read_stream(webkit_uri_scheme_request_get_http_body(request));
  out.webview = std::move(webview);
  return out;
}

// The stream the engine reads an answer's body from, and the body's length.
std::pair<platform::GObjectPtr<GInputStream>, gint64> body_stream(SchemeResponse& response) {
  // The kinds of body exclude one another in this order: a file range, a stream, then the text
  // parts. The chosen one is moved out of the response, which cannot supply it a second time.
  if (response.file_body) {
    SchemeFileBody& file = *response.file_body;
    const auto length = static_cast<gint64>(file.length);
    return {
        platform::file_range_stream(std::move(file.fd), file.length, std::move(file.keep_alive)),
        length};
  }
  if (response.body_stream) {
    // A length of -1 tells WebKit that the size is not known beforehand.
    return {platform::chunk_input_stream(std::move(response.body_stream)), -1};
  }
  // The stream reads the answer's own parts, which it keeps until the engine is done with them:
  // a large answer is not copied once more on the main thread, nor joined to its tail.
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
  gint64 length = 0;
  for (std::string* part : {&response.body, &response.body_tail}) {
    if (part->empty()) continue;
    // The pointer is taken from the moved string, not from the original, because a short text is
    // stored inside the string object itself. The free function deletes that object when the last
    // reference to the bytes goes. A body of 10 bytes and a tail of 5 become two pieces and a
    // length of 15.
    auto* kept = new std::string(std::move(*part));
    const platform::GBytesPtr bytes(g_bytes_new_with_free_func(
        kept->data(), kept->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
        kept));
    length += static_cast<gint64>(kept->size());
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), bytes.get());
  }
  return {std::move(stream), length};
}

// Runs on the main thread, once for each request. The status and headers are set before the
// request is finished, since finishing hands the answer to the engine.
void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  const auto [stream, length] = body_stream(response);
  const platform::GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // An answer without a content type (an empty refusal) carries no such header.
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    // The header list replaces what the response had, so it names the content type too.
    soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  }
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// A benchmark's static files: plain names in the bench folder, each read once and then served
// from memory, as the embedded page is.
class BenchAssets {
 public:
  explicit BenchAssets(std::filesystem::path folder) : folder_(std::move(folder)) {}

  SchemeResponse serve(const std::string& name) {
    SchemeResponse out{404, "text/plain", {}, {}};
    // Only names directly in the folder are served: "a.bin" passes, while "", ".hidden",
    // "../a.bin" and "sub/a.bin" get the 404 prepared above.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos) return out;
    auto cached = files_.find(name);
    if (cached == files_.end()) {
      std::string bytes;
      std::FILE* file = std::fopen((folder_ / name).c_str(), "rb");
      // A failed open is not remembered, so a file that appears later is found. One that was read
      // once is not read again, even if it changes on disk.
      if (!file) return out;
      char buffer[1 << 16];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, n);
      }
      std::fclose(file);
      cached = files_.emplace(name, std::move(bytes)).first;
    }
    out.status = 200;
    out.content_type = "application/octet-stream";
    // Copied, because body_stream moves the answer's text away and the cache must keep its own for
    // the next request.
    out.body = cached->second;
    return out;
  }

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::string> files_;  // the scheme's handlers run on the main thread
};

// Turns WebKit's request into the shell's own form and passes it to the scheme's handler together
// with a responder. The handler may answer at once or later from another thread. The web view
// stays null when the request's view belongs to no window in the table.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  GtkShell& shell = *binding->shell;
  std::shared_ptr<WebView> webview;
  if (auto window = shell.window_for(webkit_uri_scheme_request_get_web_view(request))) {
    webview = window->webview();
  }
  // The request is ours until it is finished, which happens on the main thread, where its
  // reference is released too.
  SchemeResponder responder(
      [&shell, request = platform::share_gobject(request)](SchemeResponse response) mutable {
        // The captures have to be copyable, since post_to_main takes a std::function, which
        // accepts no move-only callable. The lambda is mutable because it gives the response away,
        // so it can run only once.
        auto finish = [request = std::move(request), response = std::move(response)]() mutable {
          finish_request(request.get(), std::move(response));
          request.reset();
        };
        if (shell.on_main_thread()) {
          finish();
        } else if (!shell.post_to_main(std::move(finish))) {
          // The loop is gone; the request dies with the process.
        }
      });
  binding->handler(shell.handle(), to_scheme_request(request, std::move(webview)),
                   std::move(responder));
}

// Every navigation passes the plugins twice: before it starts, when WebKitGTK does not tell
// which frame navigates (what no frame may load is refused there), and when the response of the
// frame's document arrives, when it does (each frame kind's own rule). A decision whose address
// cannot be read is refused.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const char* uri = nullptr;
  NavigationFrame frame = NavigationFrame::undecided;
  switch (type) {
    // Both kinds carry a navigation action and leave the frame undecided; only the response below
    // can name it.
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      uri = response ? webkit_uri_response_get_uri(response) : nullptr;
      // A response without an address is judged by the address that was requested.
      if (!uri)
        uri = webkit_uri_request_get_uri(
            webkit_response_policy_decision_get_request(response_decision));
      frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision)
                  ? NavigationFrame::main
                  : NavigationFrame::child;
      break;
    }
    default:
      // Other kinds of decision are left to WebKit.
      return FALSE;
  }
  // Tested before the plugins are asked, so their navigation rules do not apply to it. Only a
  // plain navigation qualifies: a blob address opened as a new window goes on to the checks below
  // and is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_page_download_url(uri)) {
    // A link the page clicked to hand over a file it made: saved through the dialog, never shown.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  auto window = shell->window_for(view);
  // A view that is not in the window table is refused like an address a plugin rejects. Returning
  // TRUE tells WebKit that the decision has been made.
  if (!uri || !window || !shell->navigation_allowed(*window, uri, frame)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // This comes after the plugins' turn, so they see the address of a new window too, though it is
  // ignored whatever they answer.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The program has one window; pages never open others.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  // WebKit also reports redirects and commits; the application hears only of the start and the
  // end.
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  auto window = shell->window_for(view);
  if (!window) return;
  const char* uri = webkit_web_view_get_uri(view);
  shell->page_load(*window,
                   PageLoadPayload{uri ? uri : "", event == WEBKIT_LOAD_STARTED
                                                       ? PageLoadPayload::Event::started
                                                       : PageLoadPayload::Event::finished});
}

// A crashed page would leave a blank window whose close button still waits for it; the
// window is freed from the dead page's listeners and the page is loaded again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // The program ended this web process itself, so there is nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto window = static_cast<GtkShell*>(data)->window_for(view);
  if (!window) return;
  // Called before the reload because it first clears what the dead page left behind; its answer
  // decides whether the page is loaded again, so a page that keeps crashing does not loop.
  const bool reload = window->on_web_process_ended();
  log::warn(
      "app_lib::shell", "the page of window {} ended unexpectedly ({}); {}", window->label(),
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash",
      reload ? "loading it again" : "it crashed again within ten seconds, so it stays closed");
  if (reload) webkit_web_view_reload(view);
}

// Prints the probe's message as one line and flushes it, since output to a pipe is buffered and a
// waiting reader would not see it yet.
void on_startup_probe(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const platform::GCharPtr text(jsc_value_to_string(value));
  std::printf("startup-probe %s\n", text ? text.get() : "");
  std::fflush(stdout);
  // The comparison relies on the variable being set: on_ready connects this handler only then. The
  // value "exit" ends the program after its first message; other values let it run on.
  if (std::strcmp(g_getenv("TEVRA_STARTUP_PROBE"), "exit") == 0) {
    static_cast<GtkShell*>(data)->request_exit(0);
  }
}

// An automation session asks for a web view to drive and gets the one in the window labelled
// "main", not a new one. Null, when that window does not exist, leaves the session without a view.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  auto window = std::dynamic_pointer_cast<GtkWindowImpl>(shell->window("main"));
  if (!window || !window->webview_impl()) return nullptr;
  return window->webview_impl()->native();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const std::unique_ptr<WebKitApplicationInfo, platform::GlibFree<webkit_application_info_unref>>
      info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), shell->handle().config().product_name.c_str());
  const SemVer& version = shell->handle().context().package.version;
  webkit_application_info_set_version(info.get(), version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

// Empty unless GTK_THEME named a variant; GtkShell::create sets it once.
std::optional<bool> g_forced_system_dark;

// GTK_THEME="Name:variant" makes GTK ignore the prefer-dark setting, so the window frame could
// never follow the page's own light or dark choice. The named theme is kept; its variant moves
// into the settings, where the page's choice can override it, and is remembered as the
// system's. Runs before GTK starts and before any web process is spawned.
std::optional<std::pair<std::string, bool>> take_forced_theme_variant() {
  const char* forced = g_getenv("GTK_THEME");
  if (!forced) return std::nullopt;
  const std::string value = forced;
  // "Adwaita:dark" gives {"Adwaita", true} and "Adwaita:light" gives {"Adwaita", false}. Plain
  // "Adwaita" names no variant, so the variable stays set and GTK reads it itself.
  const auto colon = value.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  g_unsetenv("GTK_THEME");
  return std::make_pair(value.substr(0, colon), value.substr(colon + 1) == "dark");
}

}  // namespace

std::optional<bool> GtkShell::forced_system_dark() {
  return g_forced_system_dark;
}

// The order matters: the theme variable is taken before GTK reads it, and schemes and downloads
// are connected before on_ready creates the first window.
Result<std::unique_ptr<GtkShell>> GtkShell::create(const std::shared_ptr<AppCore>& core) {
  const auto forced_theme = take_forced_theme_variant();
  if (!gtk_init_check(nullptr, nullptr))
    return err("failed to initialize GTK: cannot open display");
  // Only possible now, because the default settings object needs the display that gtk_init_check
  // opened.
  if (forced_theme) {
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", forced_theme->first.c_str(),
                 "gtk-application-prefer-dark-theme", forced_theme->second, nullptr);
    g_forced_system_dark = forced_theme->second;
  }
  const AppHandle app(core);
  auto data_dir = app.app_data_dir();
  auto cache_dir = app.app_cache_dir();
  if (!data_dir || !cache_dir) return err("cannot resolve the web view's data folders");
  const std::string data = (*data_dir / "webview").string();
  const std::string cache = (*cache_dir / "webview").string();
  const platform::GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  bool automation = false;
  // Counting starts after the program's name, as dialog_preset does, so both agree on whether
  // automation is on.
  for (std::size_t i = 1; i < core->args.size(); ++i) automation |= core->args[i] == "--automation";
  auto shell = std::unique_ptr<GtkShell>(new GtkShell(core, context, automation));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), shell.get());
  }
  // Reads automation_, which the constructor has set, to decide about the benchmark files.
  shell->register_schemes();
  std::optional<nlohmann::json> preset_save;
  if (automation) {
    auto preset = dialog_preset(core->args, std::getenv(kDialogPresetVariable));
    // A malformed preset stops the start, so a test does not run on to a real dialog that nobody
    // answers.
    if (!preset) return Err{preset.error()};
    if (*preset) preset_save = (*preset)->save;
  }
  handle_downloads(context, *shell, std::move(preset_save));
  return shell;
}

// The constructing thread becomes the main thread, so the shell must be created on the thread that
// later calls run().
GtkShell::GtkShell(const std::shared_ptr<AppCore>& core, WebKitWebContext* context, bool automation)
    : core_(core),
      context_(context),
      automation_(automation),
      main_thread_(std::this_thread::get_id()) {
  // Resolved at the start, because Linux marks the link as deleted once the file has been
  // replaced, and a restart should run the file now at that path. On failure the path stays empty
  // and restart_now uses the link itself.
  std::error_code ec;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

GtkShell::~GtkShell() = default;

void GtkShell::register_schemes() {
  auto core = core_.lock();
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // Benchmarks compare an answer's way to the page with this engine fetching a file of the same
  // size from the application's own scheme; under automation alone, TEVRA_BENCH_ASSETS names the
  // folder whose files "/__bench/<name>" serves.
  std::shared_ptr<BenchAssets> bench_assets;
  if (const char* folder = std::getenv("TEVRA_BENCH_ASSETS"); automation_ && folder && *folder) {
    bench_assets = std::make_shared<BenchAssets>(folder);
  }
  schemes.emplace_back("app", [bench_assets](const AppHandle& app, const SchemeRequest& request,
                                             const SchemeResponder& responder) {
    // The prefix has nine characters, so "/__bench/a.bin" asks for "a.bin". Without a benchmark
    // folder such a path is treated as one of the page's own.
    if (bench_assets && request.path.rfind("/__bench/", 0) == 0) {
      responder.respond(bench_assets->serve(request.path.substr(9)));
      return;
    }
    const ApplicationContext& context = app.context();
    if (!context.assets) {
      responder.respond(SchemeResponse{500, "text/plain", {}, "no page assets"});
      return;
    }
    responder.respond(serve_app_request(*context.assets, context.config.security, request.path,
                                        GtkShell::kAppOrigin));
  });
  schemes.emplace_back("ipc", handle_ipc_request);
  // The application's schemes follow the two built-in ones and are registered in the same way.
  for (const auto& scheme : core->schemes) schemes.push_back(scheme);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (auto& [name, handler] : schemes) {
    // The handler is moved into the binding, but the name is copied, since it is still needed for
    // the security settings below.
    auto* binding = new SchemeBinding{this, name, std::move(handler)};
    webkit_web_context_register_uri_scheme(
        context_, binding->scheme.c_str(), on_scheme_request, binding,
        [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
    // A secure scheme is not blocked as mixed content when a secure page loads from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    if (name == "app" || name == "ipc" || name == "asset") {
      // Reachable from the application's origin; each answer names that origin alone.
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
  }
}

// Callable from any thread. True means only that the task is queued, not that it has run; false
// means that the loop has ended and the task was dropped. Tasks posted before the loop starts wait
// for it.
bool GtkShell::post_to_main(std::function<void()> task) {
  if (loop_finished_.load()) return false;
  auto* boxed = new std::function<void()>(std::move(task));
  // At default priority the tasks take turns with ordinary events instead of waiting for an idle
  // moment. The last argument frees the boxed task after it ran, or when its source is removed
  // without running.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

bool GtkShell::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

std::shared_ptr<Window> GtkShell::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Gives a copy, so callers can go through the windows without holding the lock, and a window
// closed meanwhile stays alive until they are done.
std::vector<std::shared_ptr<Window>> GtkShell::windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

// WebKit's callbacks name only the view, so this is how they find its window. Null for a null view
// or one that is not in the table.
std::shared_ptr<GtkWindowImpl> GtkShell::window_for(WebKitWebView* view) const {
  if (!view) return nullptr;
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (window->webview_impl() && window->webview_impl()->native() == view) return window;
  }
  return nullptr;
}

void GtkShell::emit(std::string event, nlohmann::ordered_json payload) {
  // Built once on the calling thread and then run in every window. The windows are looked up when
  // the task runs, so one opened in between hears the event too.
  std::string script = event_script(event, payload);
  post_to_main([this, script = std::move(script)] {
    for (const auto& window : windows()) {
      if (auto webview = window->webview()) webview->evaluate_script(script);
    }
  });
}

void GtkShell::request_exit(int code) {
  auto quit = [this, code] {
    // gtk_main_quit is valid only inside a running loop; outside it the request is dropped.
    if (!loop_running_.load()) return;
    exit_code_ = code;
    // Delivered before quitting, while the loop still runs. The exit code is stored first and read
    // by finish_process after the loop.
    deliver(run_event::ExitRequested{code});
    gtk_main_quit();
  };
  if (on_main_thread()) {
    quit();
  } else {
    post_to_main(std::move(quit));
  }
}

// Does not return to its caller. On the main thread the process is replaced at once, without exit
// events; from another thread the loop is asked to end first.
void GtkShell::restart() {
  if (on_main_thread()) restart_now();
  // Set before the task is posted, because finish_process reads it as soon as the loop has ended.
  restart_requested_ = true;
  if (!post_to_main([this] {
        if (!loop_running_.load()) return;
        deliver(run_event::ExitRequested{0});
        gtk_main_quit();
      })) {
    restart_now();
  }
  // The caller expects no return, so its thread waits here until the main thread replaces the
  // process.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void GtkShell::run(const AppHandle& app, RunEventHandler on_run_event) {
  (void)app;
  on_run_event_ = std::move(on_run_event);
  // High priority puts on_ready ahead of tasks posted before the loop started, which have default
  // priority, so they find the windows already created.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->on_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // Set before gtk_main, because on_ready runs inside it and an exit requested there must take
  // effect.
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  deliver(run_event::Exit{});
  loop_finished_ = true;
  finish_process();
}

// The bridge comes first, then the probe if it is on, then the plugins' scripts in plugin order,
// so that a later script can build on the bridge.
std::vector<std::string> GtkShell::page_scripts() const {
  std::vector<std::string> scripts{bridge_script()};
  if (g_getenv("TEVRA_STARTUP_PROBE")) scripts.emplace_back(generated::startup_probe_script());
  for (Plugin* plugin : handle().plugins()) {
    for (auto& script : plugin->init_scripts()) scripts.push_back(std::move(script));
  }
  return scripts;
}

void GtkShell::on_ready() {
  const AppHandle app = handle();
  const std::vector<std::string> scripts = page_scripts();
  for (const WindowConfig& config : app.config().windows) {
    if (!config.create) continue;
    // The configuration names a page of the application's own assets.
    std::string url = config.url == "index.html" ? "/" : config.url;
    // "index.html" has become "/"; "notes.html" becomes "/notes.html" and an empty url becomes
    // "/", so joining it to the origin gives a valid address.
    if (url.empty() || url.front() != '/') url.insert(url.begin(), '/');
    auto window = GtkWindowImpl::create(*this, context_, config, app.context().default_window_icon,
                                        scripts, std::string(kAppOrigin) + url);
    if (!window) fatal("failed to setup app: unable to create window " + config.label);
    // The handler's name must be the one the probe script posts to, and it is also the detail of
    // the signal connected below.
    if (g_getenv("TEVRA_STARTUP_PROBE")) {
      WebKitUserContentManager* content =
          webkit_web_view_get_user_content_manager(window->webview_impl()->native());
      webkit_user_content_manager_register_script_message_handler(content, "tvStartupProbe");
      g_signal_connect(content, "script-message-received::tvStartupProbe",
                       G_CALLBACK(on_startup_probe), this);
    }
    WebKitWebView* view = window->webview_impl()->native();
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    {
      // The lock covers the insertion alone, since the plugins called next may ask the shell for
      // its windows, which takes it again. From here on window_for finds the view; before that its
      // navigations are refused.
      std::lock_guard lock(windows_mutex_);
      windows_.emplace(config.label, window);
    }
    for (Plugin* plugin : app.plugins()) plugin->on_webview_ready(window->webview());
  }
  // The setup runs once all configured windows exist, so it can look them up; Ready follows only
  // when it has succeeded.
  if (app.core()->setup) {
    if (auto done = app.core()->setup(app); !done) fatal("failed to setup app: " + done.error());
  }
  deliver(run_event::Ready{});
}

// Plugins hear an event before the application's own handler, which may be unset.
void GtkShell::deliver(const RunEvent& event) {
  const AppHandle app = handle();
  for (Plugin* plugin : app.plugins()) plugin->on_run_event(app, event);
  if (on_run_event_) on_run_event_(app, event);
}

// The window's handlers come first, then the run event. A destroyed window leaves the table only
// after all of them have heard of it, so they can still find it by its label.
void GtkShell::window_event(GtkWindowImpl& window, const WindowEvent& event) {
  const AppHandle app = handle();
  for (const auto& handler : app.core()->window_event) handler(app, window, event);
  deliver(run_event::Window{window.label(), event});
  if (event.kind != WindowEvent::Kind::destroyed) return;
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    // This may release the last reference to the window, so `window` is not used after it.
    windows_.erase(window.label());
    last = windows_.empty();
  }
  // Closing the last window ends the program. The event carries no code, which tells it from an
  // exit asked for with a number, and exit_code_ keeps its value.
  if (last && loop_running_.load()) {
    deliver(run_event::ExitRequested{std::nullopt});
    gtk_main_quit();
  }
}

// Plugins come before the application's handlers, as in deliver; a window without a web view
// reports nothing.
void GtkShell::page_load(GtkWindowImpl& window, const PageLoadPayload& payload) {
  const AppHandle app = handle();
  auto webview = window.webview();
  if (!webview) return;
  for (Plugin* plugin : app.plugins()) plugin->on_page_load(app, *webview, payload);
  for (const auto& handler : app.core()->page_load) handler(app, *webview, payload);
}

bool GtkShell::navigation_allowed(GtkWindowImpl& window, const std::string& url,
                                  NavigationFrame frame) {
  auto webview = window.webview();
  if (!webview) return false;
  // The first refusal decides, and the plugins after it are not asked. A window without a web view
  // may load nothing.
  for (Plugin* plugin : handle().plugins()) {
    if (!plugin->on_navigation(*webview, url, frame)) return false;
  }
  return true;
}

void GtkShell::menu_event(const MenuEvent& event) {
  const AppHandle app = handle();
  for (const auto& handler : app.core()->menu_event) handler(app, event);
}

void GtkShell::restart_now() {
  // Replacing the process discards buffered output, so it is written out first.
  std::fflush(nullptr);
  auto core = core_.lock();
  std::vector<char*> argv;
  // The array only points into the core's argument strings, so the core has to stay alive until
  // execv; the list must end with a null pointer.
  for (auto& arg : core->args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Returns only on failure; on success the new program takes over this process with the same
  // arguments.
  execv(executable_.empty() ? "/proc/self/exe" : executable_.c_str(), argv.data());
  // The new copy could not be started; this one ends all the same.
  _exit(0);
}

// A pending restart wins over the exit code. _exit runs no destructors or exit handlers and
// flushes nothing, hence the flush before it.
void GtkShell::finish_process() {
  if (restart_requested_.load()) restart_now();
  std::fflush(nullptr);
  _exit(exit_code_.load());
}

}  // namespace tevra::shell
