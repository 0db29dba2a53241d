/*
 * Answers whether an address may load, for pages and for child frames, and keeps the frame
 * registry informed about which web views are watched. Both rules work on the parts that
 * parse_web_url returns, so scheme and host are compared in lower case. The plugin takes the
 * application core in initialize, and the later hooks reach HtmlFrames through it, so initialize
 * has to come first. on_navigation goes through check_navigation; on_webview_ready starts the step
 * that ends with the view marked guarded or left unguarded.
 */
#include "render/navigation_guard.h"

#include <cstdlib>

#include "render/frame_scheme.h"
#include "render/html_frames.h"
#include "shell/app.h"
#include "util/log.h"

namespace tevra::render {
namespace {

constexpr std::string_view kLogTarget = "app_lib::navigation_guard";
constexpr std::string_view kAppScheme = "app";
constexpr std::string_view kAppHost = "tevra.localhost";

// Asks for both values of the second argument, so an address that only one of the two readings
// takes for a frame address is still kept from becoming a page.
bool is_frame_like(const WebUrl& url) {
  return frame_token_from_url(url, false).frame_like() ||
         frame_token_from_url(url, true).frame_like();
}

class NavigationGuard final : public shell::Plugin {
 public:
  std::string_view name() const override { return "navigation-guard"; }

  Status<> initialize(const shell::AppHandle& app, const nlohmann::json&) override {
    core_ = app.core();
    const auto& args = app.args();
    bool automation = false;
    // Starts at 1 to pass over the program name.
    for (std::size_t i = 1; i < args.size(); ++i) automation |= args[i] == "--automation";
    // std::getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string variable(kGuardFailureVariable);
    // Without "--automation" the variable has no effect. Set but empty, it still forces the
    // failure, with an empty text.
    if (const char* failure = std::getenv(variable.c_str()); automation && failure) {
      forced_failure_ = failure;
    }
    return ok_status();
  }

  bool on_navigation(shell::WebView&, const std::string& url,
                     shell::NavigationFrame frame) override {
    return check_navigation(url, frame);
  }

  void on_webview_ready(const std::shared_ptr<shell::WebView>& webview) override {
    install_child_frame_guard(webview);
  }

 private:
  // Null once the core is gone. The child rule then refuses every frame URL but still lets
  // "about:srcdoc" through.
  std::shared_ptr<HtmlFrames> frames() const {
    auto core = core_.lock();
    return core ? shell::AppHandle(core).try_state<HtmlFrames>() : nullptr;
  }

  bool check_navigation(const std::string& url, shell::NavigationFrame frame) const {
    const auto registry = frames();
    const bool top_allowed =
        frame != shell::NavigationFrame::child && is_allowed_navigation_url(url);
    const bool child_allowed =
        frame != shell::NavigationFrame::main && is_allowed_child_frame_url(url, registry.get());
    if (top_allowed || child_allowed) return true;
    if (frame == shell::NavigationFrame::child) {
      log::warn(kLogTarget, "[navigation-guard] refusing child-frame navigation to {}",
                uri_for_log(url));
    } else {
      log::warn(kLogTarget, "[navigation-guard] refusing off-origin navigation to {}",
                uri_for_log(url));
    }
    return false;
  }

  void install_child_frame_guard(const std::shared_ptr<shell::WebView>& webview) {
    auto core = core_.lock();
    if (!core || !webview) return;
    const shell::AppHandle app(core);
    // Unguarded until the subscription is known to be in place.
    app.state<HtmlFrames>()->set_guarded(webview->label(), false);
    // The queued task holds the view weakly, so waiting for the main thread does not keep a closed
    // view alive. It holds the plugin by plain pointer, so the plugin has to outlive the task.
    const bool scheduled =
        app.post_to_main([this, app, view = std::weak_ptr<shell::WebView>(webview)] {
          subscribe_frame_navigation(app, view.lock());
        });
    if (!scheduled) {
      log::error(kLogTarget,
                 "[navigation-guard] could not reach the main thread, child frames unguarded: "
                 "the event loop has ended");
    }
  }

  void subscribe_frame_navigation(const shell::AppHandle& app,
                                  const std::shared_ptr<shell::WebView>& webview) const {
    if (!webview) {
      log::error(kLogTarget,
                 "[navigation-guard] no web view to guard child frames on: it has been closed");
      return;
    }
    // A forced failure wins: the view is then not even asked.
    std::optional<std::string> failure = forced_failure_;
    if (!failure && !webview->reports_child_frame_navigations()) {
      failure = "this web view does not report child-frame navigations";
    }
    if (failure) {
      log::error(kLogTarget, "[navigation-guard] child-frame navigation hook failed: {}", *failure);
      return;
    }
    // The only place that marks a view guarded. Each earlier return leaves the false set by
    // install_child_frame_guard, so a failed step keeps the label unguarded.
    app.state<HtmlFrames>()->set_guarded(webview->label(), true);
    log::info(kLogTarget, "[navigation-guard] subscribed to child-frame navigations");
  }

  // Weak, so the plugin does not keep the core alive; each use has to lock it and cope with null.
  std::weak_ptr<shell::AppCore> core_;
  std::optional<std::string> forced_failure_;
};

}  // namespace

bool is_allowed_navigation_url(std::string_view url) {
  const auto parsed = parse_web_url(url);
  // A frame document never becomes a page.
  if (parsed && is_frame_like(*parsed)) return false;
  if (parsed && parsed->scheme == kAppScheme && parsed->host == kAppHost && parsed->user.empty() &&
      !parsed->password && !parsed->port) {
    return true;
  }
  // An exact comparison: "about:srcdoc#part" fails here, although the child rule accepts it.
  return url == "about:srcdoc";
}

bool is_allowed_child_frame_url(std::optional<std::string_view> uri, HtmlFrames* frames) {
  if (!uri) return false;
  const auto url = parse_web_url(*uri);
  if (!url) return false;
  // A fragment is ignored, but a bare "?" already makes a query, so "about:srcdoc?" is refused.
  if (url->scheme == "about") return url->path == "srcdoc" && !url->query;
  if (url->scheme != kFrameScheme) return false;
  const FrameUrlMatch match = frame_token_from_url(*url, false);
  // A well-formed token is not enough: the registry must hold it at the moment of asking.
  return match.kind == FrameUrlMatch::Kind::token && frames && frames->contains(match.token);
}

std::string origin_for_log(const WebUrl& url) {
  if (!url.host) return url.scheme + ":<opaque>";
  WebUrl origin;
  origin.scheme = url.scheme;
  origin.host = url.host;
  return url_origin_text(origin);
}

std::string uri_for_log(std::optional<std::string_view> uri) {
  if (!uri) return "<unreadable>";
  const auto url = parse_web_url(*uri);
  return url ? origin_for_log(*url) : "<unparsable>";
}

std::unique_ptr<shell::Plugin> navigation_guard_plugin() {
  return std::make_unique<NavigationGuard>();
}

}  // namespace tevra::render
