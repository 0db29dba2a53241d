/*
 * Checks the cloud address setting with GLib's URI parser and hands an accepted address to the
 * page as a script. cloud_url_plugin reads the value once and stores the result in the plugin. A
 * stored address then becomes an init script, a stored refusal becomes one warning at a page load,
 * and an unset value leaves both empty, so the plugin stays idle.
 */
#include "app/cloud_url.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "platform/glib_ptr.h"
#include "util/log.h"

namespace tevra::app {
namespace {

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

class CloudUrlPlugin final : public shell::Plugin {
 public:
  explicit CloudUrlPlugin(CloudUrlSetting setting) : setting_(std::move(setting)) {}
  std::string_view name() const override { return "tv-cloud-url"; }

  std::vector<std::string> init_scripts() const override {
    if (!setting_.url) return {};
    return {cloud_url_script(*setting_.url)};
  }

  void on_page_load(const shell::AppHandle&, shell::WebView&,
                    const shell::PageLoadPayload&) override {
    // An empty refusal covers both an accepted and an unset value. The flag limits the warning to
    // one, however many pages load.
    if (setting_.refusal.empty() || reported_) return;
    reported_ = true;
    log::warn("app_lib", "Ignoring {}: {}", kCloudUrlSetting, setting_.refusal);
  }

 private:
  CloudUrlSetting setting_;
  bool reported_ = false;
};

}  // namespace

CloudUrlSetting read_cloud_url(std::string_view value) {
  // g_uri_parse needs a terminated string, which a string_view does not promise.
  const std::string text(value);
  platform::GErrorOut error;
  const platform::GUriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, error.out()));
  if (!uri) return {std::nullopt, "\"" + text + "\" is not a URL"};
  const std::string scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  const bool https = g_ascii_strcasecmp(scheme.c_str(), "https") == 0;
  const bool http = g_ascii_strcasecmp(scheme.c_str(), "http") == 0;
  // The null test comes first because a URI such as mailto has no host at all.
  if (!host || *host == '\0' || !(https || http)) {
    return {std::nullopt, "\"" + text + "\" is not an http or https address"};
  }
  if (http && !is_loopback_host(host)) {
    return {std::nullopt, "\"" + text + "\" must use https unless it is on this machine"};
  }
  if (g_uri_get_userinfo(uri.get()) || g_uri_get_query(uri.get()) ||
      g_uri_get_fragment(uri.get())) {
    return {std::nullopt, "\"" + text + "\" may not carry a user, a query or a fragment"};
  }
  // The caller's own spelling is kept, not a rebuilt URI; "host/app//" ends as "host/app".
  std::string url = text;
  while (url.ends_with('/')) url.pop_back();
  return {url, {}};
}

// The `in` test leaves a global that already exists as it is, so running the script again in one
// window changes nothing.
std::string cloud_url_script(std::string_view url) {
  // Escaped as JSON, ASCII only: the address lands inside a script.
  const std::string literal = nlohmann::json(std::string(url)).dump(-1, ' ', true);
  return "if (!('__TEVRA_CLOUD_URL__' in window)) { Object.defineProperty(window, "
         "'__TEVRA_CLOUD_URL__', { value: " +
         literal + ", writable: false, configurable: false }); }";
}

std::unique_ptr<shell::Plugin> cloud_url_plugin(const char* value) {
  return std::make_unique<CloudUrlPlugin>(value ? read_cloud_url(value) : CloudUrlSetting{});
}

}  // namespace tevra::app
