// The navigation guard: the top-level and child-frame rules, what it logs of a refused
// address, and the guarded mark that the frame registry relies on.
#include "render/navigation_guard.h"

#include <gtest/gtest.h>

#include "render_app.h"

namespace tevra::render {
namespace {

using shell::NavigationFrame;
using testing::RenderApp;
using tevra::testing::LogCapture;
using tevra::testing::ScopedEnv;

const std::string kToken = "0123456789abcdef0123456789abcdef";
// The plain form without a folder. It is refused at the top level and allowed in a child frame
// once its token is registered.
const std::string kFrameUrl = "tvframe://localhost/" + kToken;

// Scheme and host are compared without regard to case, and path, query and fragment are free, but
// a user, a password or a port makes another address of it. about:srcdoc has to match as a whole:
// "about:srcdocument" and "about:srcdoc?x" are refused. Frame URLs are refused even when well
// formed, as they must not replace the application itself.
TEST(NavigationGuard, TopLevelKeepsTheApplicationOrigin) {
  const std::pair<std::string, bool> cases[] = {
      {"app://tevra.localhost/", true},
      {"app://tevra.localhost/edit?file=a#top", true},
      {"APP://Tevra.Localhost/", true},
      {"about:srcdoc", true},
      {"about:srcdocument", false},
      {"about:srcdoc?x", false},
      {"app://user@tevra.localhost/", false},
      {"app://:secret@tevra.localhost/", false},
      {"app://tevra.localhost:8080/", false},
      {"app://localhost/", false},
      {"http://tevra.localhost/", false},
      {"http://app.localhost/", false},
      {"http://localhost:5173/", false},
      {"https://example.com/", false},
      {kFrameUrl, false},
      {kFrameUrl + "/index.html", false},
      {"http://tvframe.localhost/" + kToken, false},
      {"tvframe://localhost/malformed", false},
      {"asset://localhost/%2Ftmp%2Fa.png", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"blob:app://tevra.localhost/0c7a", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(is_allowed_navigation_url(url), allowed) << url;
}

// A valid frame URL is not enough here: its token has to be in the registry at that moment. The
// application's own address is refused, the reverse of the top-level rule. A fragment is harmless
// to the match, a query is not.
TEST(NavigationGuard, ChildFramesStayOnRegisteredDocuments) {
  HtmlFrames frames;
  ASSERT_TRUE(frames.register_frame(kToken, "<p>", std::nullopt));
  const std::string other = "fedcba9876543210fedcba9876543210";
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {kFrameUrl, true},
      {kFrameUrl + "/index.html", true},
      {kFrameUrl + "#part", true},
      {"about:srcdoc", true},
      {"about:srcdoc#x", true},
      {"about:srcdoc?x", false},
      {kFrameUrl + "?x", false},
      {kFrameUrl + "/pic.html", false},  // a nested frame on a file beside the document
      {"tvframe://localhost/" + other, false},
      {"http://tvframe.localhost/" + kToken, false},
      {"https://tvframe.localhost/" + kToken, false},
      {"app://tevra.localhost/", false},
      {"about:blank", false},
      {"https://example.com/", false},
      {"not a url", false},
      {std::nullopt, false},
  };
  for (const auto& [uri, allowed] : cases) {
    EXPECT_EQ(is_allowed_child_frame_url(uri, &frames), allowed) << uri.value_or("<none>");
  }
  // Without a registry no token can be confirmed, so the answer is a refusal.
  EXPECT_FALSE(is_allowed_child_frame_url(kFrameUrl, nullptr));
  frames.remove(kToken);
  // The same URL that passed above is refused after the removal, because the registry is consulted
  // on each call.
  EXPECT_FALSE(is_allowed_child_frame_url(kFrameUrl, &frames));
}

TEST(NavigationGuard, RefusalsAreLoggedByOriginOnly) {
  RenderApp render;
  shell::Plugin& guard = render.install_guard();
  ASSERT_TRUE(render.frames->register_frame(kToken, "<p>", std::nullopt));
  LogCapture log;
  // The frame kind selects the rule. With undecided either rule may accept, which is why both the
  // application's address and a registered frame URL pass. Once the kind is known only its own
  // rule counts: the frame URL is refused for main, the application's address for child.
  const struct {
    std::string url;
    NavigationFrame frame;
    bool allowed;
  } cases[] = {
      {"app://tevra.localhost/edit", NavigationFrame::undecided, true},
      {"app://tevra.localhost/edit", NavigationFrame::main, true},
      {kFrameUrl, NavigationFrame::undecided, true},
      {kFrameUrl, NavigationFrame::child, true},
      {"about:srcdoc", NavigationFrame::child, true},
      {kFrameUrl + "/index.html", NavigationFrame::main, false},
      {"app://tevra.localhost/", NavigationFrame::child, false},
      {"https://example.com:8443/secret/path?q=1", NavigationFrame::child, false},
      {"https://user:pw@example.com/a", NavigationFrame::undecided, false},
      {"data:text/html,secret", NavigationFrame::main, false},
      {"http://[::1]:9000/x", NavigationFrame::undecided, false},
      {"no url at all", NavigationFrame::child, false},
  };
  for (const auto& c : cases) {
    // Logging is a side effect of this call; the captured lines are compared only after the loop.
    EXPECT_EQ(guard.on_navigation(*render.webview, c.url, c.frame), c.allowed) << c.url;
  }
  const std::string prefix = "[app_lib::navigation_guard] [navigation-guard] refusing ";
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             prefix + "off-origin navigation to tvframe://localhost",
                             prefix + "child-frame navigation to app://tevra.localhost",
                             prefix + "child-frame navigation to https://example.com",
                             prefix + "off-origin navigation to https://example.com",
                             prefix + "off-origin navigation to data:<opaque>",
                             prefix + "off-origin navigation to http://[::1]",
                             prefix + "child-frame navigation to <unparsable>",
                         }));
  // An address the web view could not supply is kept apart from one that was supplied but does not
  // parse.
  EXPECT_EQ(uri_for_log(std::nullopt), "<unreadable>");
}

TEST(NavigationGuard, GuardsTheWebViewOnceTheMainThreadHasSubscribed) {
  RenderApp render;
  // Added by hand rather than with install_guard(), so that the test can look at the state before
  // the main thread has run.
  ASSERT_TRUE(render.app.handle.add_plugin(navigation_guard_plugin()));
  shell::Plugin& guard = *render.app.handle.plugin("navigation-guard");
  // Set to true beforehand so that the false below has to come from the guard clearing it. Without
  // this line a view never marked would pass as well.
  render.frames->set_guarded("main", true);
  guard.on_webview_ready(render.webview);
  // Unguarded from the start of the installation until the main thread has run it.
  EXPECT_FALSE(render.frames->is_guarded("main"));
  // Runs the queued subscription; only its success sets the mark again.
  render.app.shell->drain();
  EXPECT_TRUE(render.frames->is_guarded("main"));
  // The mark has its effect at once: the command that is refused for an unguarded view now returns
  // the frame URL.
  EXPECT_EQ(render.call("html_frame_open", {{"token", kToken}, {"html", "<p>"}}),
            nlohmann::json(kFrameUrl).dump());
}

TEST(NavigationGuard, AFailedSubscriptionLeavesTheViewUnguarded) {
  // An empty logged value stands for success. The second case has the failure variable set but
  // lacks --automation, so the variable has no effect and the view becomes guarded. The third
  // fails without the test hook.
  const struct {
    std::vector<std::string> args;
    bool reports_child_frames;
    std::optional<std::string> logged;
  } cases[] = {
      {{"tevra", "--automation"}, true, "simulated failure"},
      {{"tevra"}, true, std::nullopt},  // the test hook needs automation
      {{"tevra"}, false, "this web view does not report child-frame navigations"},
  };
  // Covers all three cases, so the variable is set even where it is expected to be ignored.
  ScopedEnv env({{std::string(kGuardFailureVariable), "simulated failure"}});
  for (const auto& c : cases) {
    LogCapture log(log::Level::info);
    RenderApp render(c.args);
    // Has to be set before the guard is installed, because the subscription is attempted during
    // installation.
    render.webview->reports_child_frames = c.reports_child_frames;
    render.install_guard();
    // The view is guarded exactly when no failure is expected.
    EXPECT_EQ(render.frames->is_guarded("main"), !c.logged);
    if (!c.logged) continue;
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"[app_lib::navigation_guard] [navigation-guard] child-frame "
                                       "navigation hook failed: " +
                                       *c.logged});
    // The consequence of a failed subscription: no frame can be opened at all, since nothing would
    // watch where it navigates.
    EXPECT_EQ(render.call("html_frame_open", {{"token", kToken}, {"html", "<p>"}}),
              kGuardUnavailable);
  }
}

}  // namespace
}  // namespace tevra::render
