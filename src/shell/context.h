// What the shell reads from the generated application context: the configuration, the
// package description, the window icon, the permission authority and the page assets.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tevra::shell {

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // a path of the application's own assets
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool visible = true;
  bool drag_drop_enabled = true;
  std::string additional_browser_args;  // a WebView2 switch list; no meaning for WebKitGTK
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, focus = true;
  bool fullscreen = false, maximized = false, always_on_top = false, skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
};

// Directive name to its source list ("'self' data:"). Unordered on purpose: directive order
// carries no meaning in a policy.
using PolicyDirectives = std::unordered_map<std::string, std::string>;

struct SecurityConfig {
  PolicyDirectives csp;
  // Directives whose sources the shell never completes with hashes or nonces.
  std::vector<std::string> csp_modification_exceptions;
};

struct AppConfiguration {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> icons;
  nlohmann::json plugins = nlohmann::json::object();
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct CspHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string source;  // "'sha256-...'"
};

// The page's files, compiled into the program.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The decompressed file, or nothing when the key is absent or does not decode.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Every stored entry as (key, stored bytes) in table order.
  virtual std::vector<std::pair<std::string_view, std::string_view>> iter() const = 0;
  virtual std::vector<CspHash> csp_hashes(std::string_view html_key) const = 0;
};

// The caller of a command, as the permission decision sees it.
struct CommandCaller {
  std::string window_label;
  std::string webview_label;
  bool local_origin = true;
  std::string remote_url;  // when the origin is not local
};

struct AccessDecision {
  bool admitted = false;
};

// Decides every command the page sends. Application commands from local pages pass unchecked
// unless the authority checks them too.
class PermissionAuthority {
 public:
  virtual ~PermissionAuthority() = default;
  virtual AccessDecision decide(std::string_view full_command,
                                const CommandCaller& caller) const = 0;
  // The scope lists a plugin asks for under its own key (allow, deny).
  virtual std::pair<std::vector<nlohmann::json>, std::vector<nlohmann::json>> plugin_scope(
      std::string_view plugin) const = 0;
};

struct ApplicationContext {
  AppConfiguration config;
  PackageInfo package;
  Icon default_window_icon;
  std::shared_ptr<const PermissionAuthority> authority;
  std::shared_ptr<const AssetProvider> assets;
};

}  // namespace tevra::shell
