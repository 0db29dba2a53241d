/*
 * Serves two page commands, opening a URL that passes the scope check and revealing a path in the
 * file manager. Both finish in GLib callbacks after the command function has returned, so the
 * responder travels in a heap record that the last callback of the chain deletes. Revealing first
 * asks the desktop's file manager over the session bus; when that fails it opens the parent folder
 * through the same launcher that URLs use. The plugin also supplies the page script for link
 * clicks.
 */
#include "plugins/opener/opener_plugin.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/glib_ptr.h"
#include "plugins/opener/command_decls.h"
#include "shell/app.h"
#include "shell/plugin_support.h"
#include "util/glob.h"
#include "util/log.h"
#include "util/os_error.h"

namespace tevra::plugins {
namespace generated {
// tools/embed_text.cmake writes it from link-script.js.
std::string_view opener_link_script();
}  // namespace generated

namespace {

using shell::AppHandle;

constexpr std::string_view kTarget = "app_lib::opener";
// A handler still running after this long has taken the request over.
constexpr guint kLaunchSettleSeconds = 3;

std::string lower_scheme(std::string_view url) {
  std::string out(url);
  const auto colon = out.find(':');
  for (std::size_t i = 0; i < colon && i < out.size(); ++i) {
    out[i] = static_cast<char>(g_ascii_tolower(out[i]));
  }
  return out;
}

// An entry that is not an object, has no text under "url" or holds a pattern that does not compile
// counts as no match instead of raising an error. The type checks come first because at() and
// get() throw on the wrong shape.
bool any_pattern_matches(const std::vector<nlohmann::json>& list, std::string_view url) {
  return std::any_of(list.begin(), list.end(), [&](const nlohmann::json& entry) {
    if (!entry.is_object() || !entry.contains("url") || !entry.at("url").is_string()) return false;
    auto pattern = util::GlobPattern::compile(entry.at("url").get<std::string>());
    return pattern && pattern->matches(url);
  });
}

// Answers the request once the handler program has failed, or has run for a moment.
struct Launch {
  std::string target;
  command::Responder responder;
};

void on_handler_exit(GPid pid, gint status, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  platform::GErrorOut error;
  // Succeeds only for exit code 0. A non-zero code or death by a signal fills `error`, which is
  // why its message can be read in the other branch.
  if (g_spawn_check_wait_status(status, error.out())) {
    launch->responder.resolve(nullptr);
  } else {
    log::warn(kTarget, "[opener] the system handler failed for {}: {}", launch->target,
              error->message);
    launch->responder.reject("Failed to open " + launch->target + ": " + error->message);
  }
  g_spawn_close_pid(pid);
  delete launch;
}

// Completion of the GIO route used when "xdg-open" is absent. It owns the Launch record and frees
// it on both outcomes.
void on_default_handler_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  platform::GErrorOut error;
  if (g_app_info_launch_default_for_uri_finish(result, error.out())) {
    launch->responder.resolve(nullptr);
  } else {
    launch->responder.reject("Failed to open " + launch->target + ": " + error->message);
  }
  delete launch;
}

// Opens `uri` with the system's handler: "xdg-open" where it is installed (it knows the
// desktop's choice), else GIO's default application for the scheme. The URI is one argument
// of the program, never part of a command line.
void open_with_system(const std::string& uri, const std::string& shown,
                      const command::Responder& responder) {
  const platform::GCharPtr program(g_find_program_in_path("xdg-open"));
  if (!program) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_default_handler_done,
                                            new Launch{shown, responder});
    return;
  }
  // The array only borrows its strings; `program` and `uri` outlive the spawn call, which is all
  // it needs. The closing null marks the end of the arguments.
  gchar* argv[] = {program.get(), const_cast<gchar*>(uri.c_str()), nullptr};
  GPid pid = 0;
  platform::GErrorOut error;
  // G_SPAWN_DO_NOT_REAP_CHILD is required by the child watch below: if GLib reaped the process
  // itself, the exit status would be lost to on_handler_exit.
  const auto flags = static_cast<GSpawnFlags>(
      G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL);
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, error.out());
  // No child exists on this path, so the request is answered at once and neither the watch nor the
  // timer is set up.
  if (!started) {
    responder.reject("Failed to open " + shown + ": " + error->message);
    return;
  }
  g_child_watch_add(pid, on_handler_exit, new Launch{shown, responder});
  // Covers a handler that stays in the foreground, for example by becoming the browser itself,
  // whose exit may be hours away. The timer runs independently of the child watch, so it has its
  // own heap copy of the responder, which the destroy callback deletes once the source is removed.
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kLaunchSettleSeconds,
      [](gpointer data) -> gboolean {
        static_cast<command::Responder*>(data)->resolve(nullptr);
        return G_SOURCE_REMOVE;
      },
      new command::Responder(responder),
      [](gpointer data) { delete static_cast<command::Responder*>(data); });
}

std::string file_uri(const std::string& path) {
  const platform::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  const platform::GCharPtr uri(g_file_get_uri(file.get()));
  return uri ? uri.get() : "";
}

// Carried from reveal_item_in_dir through the bus callbacks. Whoever answers the request, or hands
// it to the folder fallback, ends its life.
struct Reveal {
  std::string path;
  command::Responder responder;
};

// No file manager answers on the bus: open the folder that holds the item instead.
void reveal_by_folder(Reveal* reveal) {
  // For "/home/a/x.txt" this is "/home/a". The launcher copies the path and the responder into its
  // own records, so `reveal` can be deleted straight after the call.
  const platform::GCharPtr folder(g_path_get_dirname(reveal->path.c_str()));
  open_with_system(file_uri(folder.get()), reveal->path, reveal->responder);
  delete reveal;
}

void on_show_items_done(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* reveal = static_cast<Reveal*>(data);
  platform::GErrorOut error;
  const platform::GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // A null reply means the call failed, for instance because no program owns the name or the time
  // ran out; the fallback then takes over the record.
  if (reply) {
    reveal->responder.resolve(nullptr);
    delete reveal;
    return;
  }
  reveal_by_folder(reveal);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* reveal = static_cast<Reveal*>(data);
  platform::GErrorOut error;
  const platform::GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
  if (!bus) {
    reveal_by_folder(reveal);
    return;
  }
  // ShowItems takes an array of URIs and a startup id, hence "(ass)". Adding with "s" copies the
  // text, so the temporary from file_uri may die at once, and g_variant_new consumes the builder,
  // so it needs no clearing. The 5000 is the reply timeout in milliseconds.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", file_uri(reveal->path).c_str());
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, on_show_items_done, reveal);
}

void open_url(const AppHandle& app, const command::InvokeRequest& request, const std::string& url) {
  // With no authority both lists are empty, and since url_in_scope needs a match in `allow`, each
  // URL is then refused.
  const auto [allow, deny] =
      app.context().authority
          ? app.context().authority->plugin_scope("opener")
          : std::pair<std::vector<nlohmann::json>, std::vector<nlohmann::json>>{};
  if (!url_in_scope(url, allow, deny)) {
    request.responder.reject("Not allowed to open url " + url);
    return;
  }
  open_with_system(url, url, request.responder);
}

void reveal_item_in_dir(const command::InvokeRequest& request, const std::string& path) {
  // GIO would resolve a relative path against this process's working directory, which the page
  // knows nothing about.
  if (!g_path_is_absolute(path.c_str())) {
    request.responder.reject("Failed to reveal " + path + ": the path is not absolute");
    return;
  }
  struct stat info;
  // stat follows symbolic links, so a link whose target is gone is reported as an error here.
  if (::stat(path.c_str(), &info) != 0) {
    request.responder.reject("Failed to reveal " + path + ": " + util::os_error_text(errno));
    return;
  }
  // From here the record belongs to the callbacks; this function must not touch it after either
  // call below, as reveal_by_folder deletes it before returning.
  auto* reveal = new Reveal{path, request.responder};
  // Without a session bus GIO would try to start one; go to the folder instead.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    reveal_by_folder(reveal);
  } else {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, reveal);
  }
}

class OpenerPlugin final : public shell::Plugin {
 public:
  OpenerPlugin() {
    namespace decl = opener::decl;
    shell::add_plugin_arm<decl::OpenUrl>(
        commands_, [](const AppHandle& app, command::InvokeRequest& request,
                      const decl::OpenUrl::Args& args) { open_url(app, request, args.url); });
    shell::add_plugin_arm<decl::RevealItemInDir>(
        commands_,
        [](const AppHandle&, command::InvokeRequest& request,
           const decl::RevealItemInDir::Args& args) { reveal_item_in_dir(request, args.path); });
  }
  std::string_view name() const override { return "opener"; }

  std::vector<std::string> init_scripts() const override { return {opener_link_script()}; }
};

}  // namespace

// Checks form first, then `deny`, then `allow`, so a URL matching both lists is refused, and an
// empty `allow` refuses everything.
bool url_in_scope(std::string_view url, const std::vector<nlohmann::json>& allow,
                  const std::vector<nlohmann::json>& deny) {
  // A well-formed URL carries no blanks or control characters (they are percent-encoded).
  const bool plain = std::none_of(url.begin(), url.end(), [](char c) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative there and
    // be taken for control characters.
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  });
  // Percent escapes are the site's business: a query in Latin-1 ("caf%E9") or a bare "%" is
  // kept by the browser's URL parser and must not make the address look malformed.
  const std::string text(url);
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED);
  if (!plain || !g_uri_is_valid(text.c_str(), flags, nullptr)) return false;
  const std::string normalised = lower_scheme(url);
  if (any_pattern_matches(deny, normalised)) return false;
  return any_pattern_matches(allow, normalised);
}

std::string opener_link_script() {
  return std::string(generated::opener_link_script());
}

std::unique_ptr<shell::Plugin> make_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}

}  // namespace tevra::plugins
