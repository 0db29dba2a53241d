// The shell's plugins behind the real transport and permission table: refusals, admitted
// commands that this platform cannot carry out, the window, path, opener, dialog (in its test
// mode) and deep-link commands, and the pure helpers they stand on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/app_context.h"
#include "plugins/deep_link/deep_link_plugin.h"
#include "plugins/dialog/dialog_plugin.h"
#include "plugins/opener/opener_plugin.h"
#include "shell/core_plugins.h"
#include "shell/dialog_preset.h"
#include "shell/gtk_shell.h"
#include "shell/ipc.h"
#include "test_support/fake_shell.h"
#include "util/glob.h"
#include "util/posix_path.h"

namespace tevra::shell {
namespace {

using nlohmann::json;

using testing::FakeWebView;

// The status stays 0 if no answer arrives, which matches neither ok nor rejected, so a silent
// command fails its comparison.
struct Reply {
  int status = 0;
  json body;
};

// An application over the fake shell with the program's real configuration and permission
// table, the shell's plugins, and window "main".
class PluginApp {
 public:
  explicit PluginApp(std::vector<std::string> args = {"tevra"}) {
    auto context = config::build_app_context(
        std::make_shared<const config::EmbeddedAssets>(config::compiled_asset_tables()));
    // gtest's ASSERT macros cannot be used in a constructor. Throwing ends the test with the error
    // text before any call runs on a half-built application.
    if (!context) throw std::runtime_error(context.error());
    handle = AppHandle(
        make_core(std::make_shared<const ApplicationContext>(std::move(*context)), args, &shell));
    shell.window_list["main"] = window;
    for (auto& plugin : make_core_plugins()) add(std::move(plugin));
    add(plugins::make_dialog_plugin());
    add(plugins::make_deep_link_plugin());
    add(plugins::make_opener_plugin());
  }

  void add(std::unique_ptr<Plugin> plugin) {
    if (auto added = handle.add_plugin(std::move(plugin)); !added) {
      throw std::runtime_error(added.error());
    }
  }

  // One call through the "ipc" scheme, as the page's bridge makes it.
  Reply call(const std::string& command, const json& args = json::object(),
             std::string origin = GtkShell::kAppOrigin) {
    SchemeRequest request;
    request.method = "POST";
    request.path = "/" + command;
    request.headers["origin"] = std::move(origin);
    request.headers["content-type"] = "application/json";
    request.body = args.dump();
    request.webview = webview;
    Reply reply;
    // The responder writes into the local reply by reference, so a command called this way has to
    // answer before handle_ipc_request returns. Its body must be JSON, for refusals as well, or
    // the parse throws.
    handle_ipc_request(handle, std::move(request), SchemeResponder([&](SchemeResponse response) {
                         reply.status = response.status;
                         reply.body = json::parse(response.body);
                       }));
    return reply;
  }

  // The handle's core holds a pointer to this shell. Members are destroyed in reverse order, so
  // with the handle declared last it goes first, while the shell still exists.
  testing::FakeShell shell;
  std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>("main");
  std::shared_ptr<FakeWebView> webview = std::make_shared<FakeWebView>("main");
  AppHandle handle;
};

Reply ok(json value) {
  return {200, std::move(value)};
}
Reply rejected(json value) {
  return {400, std::move(value)};
}

void expect_reply(const Reply& actual, const Reply& expected, const std::string& what) {
  EXPECT_EQ(actual.status, expected.status) << what << ": " << actual.body.dump();
  EXPECT_EQ(actual.body, expected.body) << what;
}

TEST(PluginTransport, AdmitsRefusesAndTellsUnsupportedApart) {
  PluginApp app;
  // Three refusals must stay distinct: not allowed by the permission table, allowed but not
  // supported on this platform, and allowed with no plugin to carry it out. The empty braces make
  // a null JSON value, not an object, so these requests carry the body null.
  const std::tuple<std::string, json, Reply> cases[] = {
      {"plugin:window|maximize", {}, rejected("Command plugin:window|maximize not allowed by ACL")},
      {"plugin:window|show", {}, rejected("Command plugin:window|show not allowed by ACL")},
      {"plugin:log|log", {}, rejected("Command plugin:log|log not allowed by ACL")},
      {"plugin:clipboard-manager|read_text",
       {},
       rejected("Command plugin:clipboard-manager|read_text not allowed by ACL")},
      {"plugin:opener|open_path",
       {},
       rejected("Command plugin:opener|open_path not allowed by ACL")},
      {"plugin:webview|create_webview",
       {},
       rejected("Command plugin:webview|create_webview not allowed by ACL")},
      {"plugin:tray|new", {}, rejected("plugin:tray|new is not supported on this platform")},
      {"plugin:menu|popup", {}, rejected("plugin:menu|popup is not supported on this platform")},
      {"plugin:window|activity_name",
       {},
       rejected("plugin:window|activity_name is not supported on this platform")},
      {"plugin:app|register_listener",
       {},
       rejected("plugin:app|register_listener is not supported on this platform")},
      {"plugin:app|version", {}, ok(TEVRA_VERSION)},
      {"plugin:app|identifier", {}, ok("com.tevra.desktop")},
      {"plugin:app|name", {}, ok("Tevra")},
      {"plugin:deep-link|get_current", {}, ok(nullptr)},
      // Admitted, but the updater is not part of this application yet.
      {"plugin:updater|check", {}, rejected("Command plugin:updater|check not found")},
  };
  for (const auto& [command, args, expected] : cases) {
    expect_reply(app.call(command, args), expected, command);
  }
}

TEST(PluginTransport, RefusesEveryCommandFromAnotherOrigin) {
  PluginApp app;
  for (const char* command : {"plugin:app|version", "fs_read_text_file"}) {
    // The origin "null" is what a browser sends for an opaque origin, such as a sandboxed frame.
    // The version command is admitted from the application's own origin in the test above, so the
    // origin alone causes this refusal.
    expect_reply(app.call(command, json::object(), "null"),
                 rejected(std::string("Command ") + command + " not allowed by ACL"), command);
  }
}

TEST(WindowPlugin, ActsOnTheCallingWindow) {
  PluginApp app;
  app.window->fullscreen = true;
  app.window->inner = {1024, 700};
  // The rows share one application and run in order, so the log checked at the end follows this
  // table. The point at x = 5000 lies outside the 1920-wide screen and gives null, not an error.
  const std::tuple<std::string, json, Reply> cases[] = {
      {"set_title", {{"value", "Plan.md — Tevra"}}, ok(nullptr)},
      {"set_theme", {{"value", "dark"}}, ok(nullptr)},
      {"set_theme", {{"value", nullptr}}, ok(nullptr)},
      {"set_theme",
       {{"value", "sepia"}},
       rejected("invalid args `value` for command `set_theme`: unknown variant `sepia`, expected "
                "`light` or `dark`")},
      {"set_title",
       {},
       rejected("invalid args `value` for command `set_title`: command set_title missing required "
                "key value")},
      {"minimize", {}, ok(nullptr)},
      {"unminimize", {}, ok(nullptr)},
      {"set_focus", {}, ok(nullptr)},
      {"close", {}, ok(nullptr)},
      {"is_fullscreen", {}, ok(true)},
      {"is_minimized", {}, ok(false)},
      {"inner_size", {}, ok({{"width", 1024}, {"height", 700}})},
      {"outer_position", {}, ok({{"x", 100}, {"y", 100}})},
      {"scale_factor", {}, ok(1.0)},
      {"get_all_windows", {}, ok({"main"})},
      {"primary_monitor",
       {},
       ok({{"name", "screen"},
           {"size", {{"width", 1920}, {"height", 1080}}},
           {"position", {{"x", 0}, {"y", 0}}},
           {"scaleFactor", 1.0}})},
      {"monitor_from_point", {{"x", 5000}, {"y", 10}}, ok(nullptr)},
      // The stand-in window cannot tell; the text is the window's own.
      {"is_maximized", {}, rejected("not supported by this window")},
  };
  for (const auto& [command, args, expected] : cases) {
    expect_reply(app.call("plugin:window|" + command, args), expected, command);
  }
  // The refused calls, theme "sepia" and the title without a value, must leave no trace here. The
  // two set_theme entries come from "dark" and null, and the queries are not logged.
  EXPECT_EQ(app.window->calls,
            (std::vector<std::string>{"set_title Plan.md — Tevra", "set_theme", "set_theme",
                                      "minimize", "unminimize", "set_focus", "close"}));
}

TEST(WebviewPlugin, SetsTheZoomOfTheCallingWebView) {
  PluginApp app;
  expect_reply(app.call("plugin:webview|set_webview_zoom", {{"value", 1.25}}), ok(nullptr), "1.25");
  EXPECT_DOUBLE_EQ(app.webview->zoom, 1.25);
  // The zero is sent as an integer but reported as 0.0, so the factor is read as a floating-point
  // number. The refusal must leave the earlier zoom of 1.25 in place.
  expect_reply(app.call("plugin:webview|set_webview_zoom", {{"value", 0}}),
               rejected("invalid zoom factor 0.0"), "0");
  EXPECT_DOUBLE_EQ(app.webview->zoom, 1.25);
}

TEST(EventPlugin, EmitsToThePageAndRefusesOddEventNames) {
  PluginApp app;
  expect_reply(app.call("plugin:event|emit", {{"event", "tv:ping"}, {"payload", {1, 2}}}),
               ok(nullptr), "emit");
  const auto events = app.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "tv:ping");
  EXPECT_EQ(events[0].payload, (nlohmann::ordered_json{1, 2}));
  expect_reply(app.call("plugin:event|listen", {{"event", "a b"}, {"handler", 3}}),
               rejected("invalid args `event` for command `listen`: Event name must include only "
                        "alphanumeric characters, `-`, `/`, `:` and `_`."),
               "listen");
  // A valid listen answers with the handler number it was given. This name uses the colon, slash
  // and hyphen that the rule above permits; the space in "a b" is what was refused.
  expect_reply(app.call("plugin:event|listen", {{"event", "tv://close-requested"}, {"handler", 3}}),
               ok(3), "listen close");
}

TEST(PathPlugin, AnswersPathTexts) {
  PluginApp app;
  // In join, ".." cancels "notes" before it, leaving /home/me/Downloads/plan.md. In resolve, the
  // absolute "/b" discards what came before it, so "/notes" and "a" drop out and /b/c remains.
  const std::tuple<std::string, json, Reply> cases[] = {
      {"join",
       {{"paths", {"/home/me/Downloads", "notes", "../plan.md"}}},
       ok("/home/me/Downloads/plan.md")},
      {"normalize", {{"path", "/a//b/./c/.."}}, ok("/a/b")},
      {"dirname", {{"path", "/notes/plan.md"}}, ok("/notes")},
      {"basename", {{"path", "/notes/plan.md"}, {"ext", ".md"}}, ok("plan")},
      {"extname", {{"path", "/notes/plan.md"}}, ok(".md")},
      {"is_absolute", {{"path", "notes"}}, ok(false)},
      {"resolve", {{"paths", {"/notes", "a", "/b", "c"}}}, ok("/b/c")},
      {"resolve_directory",
       {{"directory", "elsewhere"}},
       rejected("unknown directory `elsewhere`")},
  };
  for (const auto& [command, args, expected] : cases) {
    expect_reply(app.call("plugin:path|" + command, args), expected, command);
  }
  const Reply home = app.call("plugin:path|resolve_directory", {{"directory", "home"}});
  // An error body is a text as well, so the status has to be checked before the body is read as a
  // path. The folder differs between machines, so only its being absolute is tested.
  ASSERT_EQ(home.status, 200);
  EXPECT_TRUE(util::posix_path::is_absolute(home.body.get<std::string>()));
}

TEST(OpenerPlugin, RefusesUrlsOutsideItsScopeBeforeOpeningAnything) {
  PluginApp app;
  // The address with a space has an allowed scheme and is still refused, because it does not parse
  // as a URL. The refusal repeats the text exactly as the page gave it.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x",
                          "https://exa mple.com/", "relative/path"}) {
    expect_reply(app.call("plugin:opener|open_url", {{"url", url}}),
                 rejected(std::string("Not allowed to open url ") + url), url);
  }
  expect_reply(app.call("plugin:opener|reveal_item_in_dir", {{"path", "notes/plan.md"}}),
               rejected("Failed to reveal notes/plan.md: the path is not absolute"), "relative");
  expect_reply(
      app.call("plugin:opener|reveal_item_in_dir", {{"path", "/no/such/tevra/file.md"}}),
      rejected("Failed to reveal /no/such/tevra/file.md: No such file or directory (os error 2)"),
      "missing");
}

TEST(OpenerScope, MatchesTheDefaultUrls) {
  const std::vector<json> allow = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  const std::pair<const char*, bool> cases[] = {
      {"https://tevra.app/docs?x=1#y", true},
      {"HTTPS://tevra.app/", true},
      {"http://localhost:5173/", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234567", true},
      {"https://shop.example/search?q=caf%E9", true},  // an escape that is not UTF-8
      {"https://shop.example/search?q=100%", true},    // a bare "%", as browsers keep it
      {"https://shop.example:99999/", false},
      {"https://[::1/", false},
      {"file:///home/me/notes.md", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"httpx://tevra.app/", false},
      {"https://tevra.app/a b", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(plugins::url_in_scope(url, allow, {}), allowed) << url;
  }
  EXPECT_FALSE(
      plugins::url_in_scope("https://bad.example/", allow, {{{"url", "https://bad.example/*"}}}));
}

TEST(DialogPlugin, AnswersPresetsOnlyInTestMode) {
  ::setenv(kDialogPresetVariable, R"({"open": "/home/me/notes", "message": true})", 1);
  // The preset is read while the application is being built, so the variable can be cleared right
  // afterwards and the answers still work. Clearing it keeps the preset from reaching later tests
  // in the same process.
  PluginApp app({"tevra", "--automation"});
  ::unsetenv(kDialogPresetVariable);
  expect_reply(app.call("plugin:dialog|open", {{"directory", true}}), ok("/home/me/notes"), "open");
  expect_reply(app.call("plugin:dialog|message", {{"message", "Delete?"}, {"buttons", "yesNo"}}),
               ok(true), "message");
  // A dialog kind without a preset is refused in test mode instead of opening a real dialog, which
  // would wait for a user.
  expect_reply(app.call("plugin:dialog|save", {{"defaultPath", "/tmp/x.md"}}),
               rejected("dialog test mode: no preset answer for the `save` dialog"), "save");
  // An answer for open is preset, yet the bad filter is refused, so arguments are checked before
  // the preset is used. The unknown message kind below shows the same.
  expect_reply(app.call("plugin:dialog|open", {{"filters", {{{"name", "Markdown"}}}}}),
               rejected("invalid args `filters` for command `open`: missing field `extensions`"),
               "filters");
  expect_reply(app.call("plugin:dialog|message", {{"message", "x"}, {"kind", "fatal"}}),
               rejected("invalid args `kind` for command `message`: unknown variant `fatal`, "
                        "expected one of `info`, `warning`, `error`"),
               "kind");
}

TEST(DialogPreset, IsReadOnlyUnderAutomationAndMustBeWellFormed) {
  const char* preset = R"({"open": ["/a", "/b"], "save": null})";
  // The result has two layers: the outer one tells whether reading worked, the inner one whether
  // there is a preset. Without --automation the preset is ignored and the result is a success
  // holding nothing.
  auto normal = dialog_preset({"tevra", "/notes/plan.md"}, preset);
  ASSERT_TRUE(normal);
  EXPECT_FALSE(*normal);
  auto unset = dialog_preset({"tevra", "--automation"}, nullptr);
  ASSERT_TRUE(unset);
  EXPECT_FALSE(*unset);
  auto testing = dialog_preset({"tevra", "--automation"}, preset);
  ASSERT_TRUE(testing);
  ASSERT_TRUE(*testing);
  EXPECT_EQ((*testing)->open, json({"/a", "/b"}));
  // A null in the preset is an answer in its own right and must stay distinct from a missing key,
  // which leaves message below without a value.
  EXPECT_EQ((*testing)->save, json(nullptr));
  EXPECT_FALSE((*testing)->message);
  const std::pair<const char*, const char*> bad[] = {
      {"[1]", "TEVRA_DIALOG_PRESET is not a JSON object"},
      {R"({"pick": "/a"})", "TEVRA_DIALOG_PRESET: unknown dialog kind `pick`"},
      {R"({"message": "yes"})",
       "TEVRA_DIALOG_PRESET: the `message` answer has the wrong type: \"yes\""},
      {R"({"save": ["/a"]})",
       "TEVRA_DIALOG_PRESET: the `save` answer has the wrong type: [\"/a\"]"},
  };
  for (const auto& [value, message] : bad) {
    auto read = dialog_preset({"tevra", "--automation"}, value);
    ASSERT_FALSE(read) << value;
    EXPECT_EQ(read.error(), message);
  }
}

TEST(DialogFilters, ExtensionPatternsIgnoreLetterCase) {
  EXPECT_EQ(plugins::extension_pattern("md"), "*.[mM][dD]");
  EXPECT_EQ(plugins::extension_pattern(".txt"), "*.[tT][xX][tT]");
  EXPECT_EQ(plugins::extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(plugins::extension_pattern("mp3"), "*.[mM][pP]3");
  // A lone star stays "*". Written as "*.*" it would leave out files whose names have no dot.
  EXPECT_EQ(plugins::extension_pattern("*"), "*");
}

TEST(DeepLinks, KeepTheLinksOfTheLatestStartThatHadAny) {
  // Only arguments with the tevra scheme are kept; the file path and the foreign scheme are passed
  // over.
  PluginApp app({"tevra", "tevra://auth/callback?code=abc", "/notes/plan.md", "other://x"});
  expect_reply(app.call("plugin:deep-link|get_current"), ok({"tevra://auth/callback?code=abc"}),
               "first start");
  // A later start without a link neither clears the stored one nor emits an event. The next start,
  // which has one, replaces the stored link instead of adding to it.
  plugins::forward_args_to_deep_links(app.handle, {"/usr/bin/tevra", "/notes/plan.md"});
  EXPECT_TRUE(app.shell.events().empty());
  plugins::forward_args_to_deep_links(app.handle,
                                      {"/usr/bin/tevra", "TEVRA://auth/callback?code=def"});
  expect_reply(app.call("plugin:deep-link|get_current"), ok({"TEVRA://auth/callback?code=def"}),
               "second start");
  const auto events = app.shell.events();
  // Just one event, from the forwarded start: the link given at construction is not emitted and
  // has to be fetched with get_current. The upper-case scheme is accepted and its text kept as
  // received.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, plugins::kDeepLinkEvent);
  EXPECT_EQ(events[0].payload, nlohmann::ordered_json({"TEVRA://auth/callback?code=def"}));
}

TEST(Glob, Patterns) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"ma?n", "main", true},
      {"aux-*", "aux-", true},
      {"aux-*", "aux-12", true},
      {"*", "", true},
      {"https://*", "https://a/b", true},
      {"https://*", "http://a", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[!a-c]x", "dx", true},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"*a*b", "xaxxb", true},
  };
  for (const auto& [pattern, text, expected] : cases) {
    auto compiled = util::GlobPattern::compile(pattern);
    ASSERT_TRUE(compiled) << pattern;
    EXPECT_EQ(compiled->matches(text), expected) << pattern << " ~ " << text;
  }
  // A backslash at the end has nothing to escape, so compiling fails instead of yielding a
  // pattern.
  EXPECT_FALSE(util::GlobPattern::compile("a\\"));
}

TEST(PosixPath, LexicalOperations) {
  namespace p = util::posix_path;
  // At the root, ".." is dropped; in a relative path one that has nothing left to cancel is kept,
  // so "a/../.." gives "..". A trailing slash survives, and a path that cancels out entirely
  // becomes ".".
  const std::pair<std::string, std::string> normalized[] = {
      {"", "."},
      {"/", "/"},
      {"/..", "/"},
      {"a/../..", ".."},
      {"./a/", "a/"},
      {"a//b/./c", "a/b/c"},
      {"/a/b/../../..", "/"},
      {"a/..", "."},
  };
  for (const auto& [in, out] : normalized) EXPECT_EQ(p::normalize(in), out) << in;
  EXPECT_EQ(p::join({}), ".");
  EXPECT_EQ(p::join({"", ""}), ".");
  // Unlike resolve, join does not start over at an absolute part: the pieces make a//b/, which
  // then loses its doubled slash.
  EXPECT_EQ(p::join({"a", "", "/b/"}), "a/b/");
  // Starting from /home/me/x, the two ".." remove x and me, which leaves /home/y.
  EXPECT_EQ(p::resolve({"x", "../../y"}, "/home/me"), "/home/y");
  EXPECT_EQ(p::resolve({}, "/home/me"), "/home/me");
  // A trailing slash is ignored when splitting. The extension starts at the last dot, so
  // "a.tar.gz" gives .gz, but a dot that begins the name, as in ".bashrc", starts none.
  const std::tuple<std::string, std::string, std::string, std::string> parts[] = {
      // path, dirname, basename, extname
      {"/a/b.md", "/a", "b.md", ".md"},
      {"/a/b/", "/a", "b", ""},
      {"b", ".", "b", ""},
      {"/", "/", "", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"a.", ".", "a.", "."},
      {"/x/a.tar.gz", "/x", "a.tar.gz", ".gz"},
  };
  for (const auto& [path, dir, base, ext] : parts) {
    EXPECT_EQ(p::dirname(path), dir) << path;
    EXPECT_EQ(p::basename(path), base) << path;
    EXPECT_EQ(p::extname(path), ext) << path;
  }
  // The suffix is kept when it is the whole name, since removing it would leave an empty one.
  EXPECT_EQ(p::basename("/a/b.md", "b.md"), "b.md");
}

}  // namespace
}  // namespace tevra::shell
