/*
 * Builds the shell's application context from the configuration, capability and icon data in
 * `generated` and the assets it is given. The configuration text is parsed first, then the version
 * string found in it, then the permission authority, and the first failure is returned in place of
 * a context. Window entries and optional keys go through small helpers that throw on malformed
 * JSON; parse_configuration catches that and answers an error.
 */
#include "config/app_context.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "config/permissions.h"

namespace tevra::config {
namespace {

using nlohmann::json;

// An absent or null key leaves the target at the default its struct gave it; a value of the wrong
// type throws.
template <class T>
void read_optional(const json& object, const char* key, T& target) {
  if (object.contains(key) && !object.at(key).is_null()) target = object.at(key).get<T>();
}

// Overload for fields that may stay unset: it is the more specialized match for std::optional, so
// the JSON is read as the inner type T.
template <class T>
void read_optional(const json& object, const char* key, std::optional<T>& target) {
  if (object.contains(key) && !object.at(key).is_null()) target = object.at(key).get<T>();
}

// Only "label" is required; a window without it makes the whole configuration fail.
shell::WindowConfig parse_window(const json& w) {
  shell::WindowConfig config;
  config.label = w.at("label").get<std::string>();
  read_optional(w, "create", config.create);
  read_optional(w, "url", config.url);
  read_optional(w, "title", config.title);
  read_optional(w, "width", config.width);
  read_optional(w, "height", config.height);
  read_optional(w, "minWidth", config.min_width);
  read_optional(w, "minHeight", config.min_height);
  read_optional(w, "maxWidth", config.max_width);
  read_optional(w, "maxHeight", config.max_height);
  read_optional(w, "x", config.x);
  read_optional(w, "y", config.y);
  read_optional(w, "center", config.center);
  read_optional(w, "visible", config.visible);
  read_optional(w, "dragDropEnabled", config.drag_drop_enabled);
  read_optional(w, "additionalBrowserArgs", config.additional_browser_args);
  read_optional(w, "resizable", config.resizable);
  read_optional(w, "maximizable", config.maximizable);
  read_optional(w, "minimizable", config.minimizable);
  read_optional(w, "closable", config.closable);
  read_optional(w, "decorations", config.decorations);
  read_optional(w, "focus", config.focus);
  read_optional(w, "fullscreen", config.fullscreen);
  read_optional(w, "maximized", config.maximized);
  read_optional(w, "alwaysOnTop", config.always_on_top);
  read_optional(w, "skipTaskbar", config.skip_taskbar);
  read_optional(w, "zoomHotkeysEnabled", config.zoom_hotkeys_enabled);
  read_optional(w, "useHttpsScheme", config.use_https_scheme);
  return config;
}

}  // namespace

// Splits off the suffixes, then reads three numbers: "1.2.3-rc.1+5" gives build "5", pre "rc.1"
// and the numbers 1, 2 and 3.
Result<shell::SemVer> parse_semver(std::string_view text) {
  shell::SemVer version;
  std::string_view core = text;
  // The build part is cut before the dash is looked for, because it may contain dashes itself:
  // "1.2.3+a-b" has build "a-b" and no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? core.find('.') : core.size();
    if (dot == std::string_view::npos || dot == 0)
      return err("invalid version: " + std::string(text));
    const std::string_view digits = core.substr(0, dot);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), *parts[i]);
    // from_chars stops quietly at the first character that is not a digit, so the end must be
    // compared too; a number too large for 64 bits comes back as an error code.
    if (error != std::errc() || end != digits.data() + digits.size()) {
      return err("invalid version: " + std::string(text));
    }
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  return version;
}

// Keys read with `at` are required, those read with `value` or read_optional are not. Any
// exception, from bad syntax to a wrong type, ends as one error message.
Result<shell::AppConfiguration> parse_configuration(std::string_view json_text) {
  try {
    const json root = json::parse(json_text);
    shell::AppConfiguration config;
    config.product_name = root.at("productName").get<std::string>();
    config.main_binary_name = root.value("mainBinaryName", config.product_name);
    config.version = root.at("version").get<std::string>();
    config.identifier = root.at("identifier").get<std::string>();
    const json& app = root.at("app");
    for (const json& window : app.at("windows")) config.windows.push_back(parse_window(window));
    const json& security = app.at("security");
    // Each directive's sources must be a single string; a JSON array here throws and fails the
    // configuration.
    for (const auto& [directive, sources] : security.at("csp").items()) {
      config.security.csp.emplace(directive, sources.get<std::string>());
    }
    read_optional(security, "dangerousDisableAssetCspModification",
                  config.security.csp_modification_exceptions);
    const json& build = root.at("build");
    config.frontend_dist = build.at("frontendDist").get<std::string>();
    config.dev_url = build.value("devUrl", "");
    config.icons = root.at("bundle").at("icon").get<std::vector<std::string>>();
    config.plugins = root.value("plugins", json::object());
    return config;
  } catch (const std::exception& e) {
    return err(std::string("invalid configuration: ") + e.what());
  }
}

Result<shell::ApplicationContext> build_app_context(std::shared_ptr<const EmbeddedAssets> assets) {
  auto config = parse_configuration(generated::kConfigurationJson);
  if (!config) return Err{config.error()};
  auto version = parse_semver(config->version);
  if (!version) return Err{version.error()};
  auto authority = build_permission_authority(generated::kCapabilityJson);
  if (!authority) return Err{authority.error()};

  shell::ApplicationContext context;
  // The parsed configuration does not carry the "package" object, so the text is parsed again;
  // without that object the defaults below apply.
  const json package = json::parse(generated::kConfigurationJson).value("package", json::object());
  context.package.name = config->product_name;
  context.package.version = *version;
  context.package.authors = package.value("authors", "");
  context.package.description = package.value("description", "");
  context.package.crate_name = package.value("crateName", "app");
  // Moved only now, since the product name above is still read from it.
  context.config = std::move(*config);
  context.default_window_icon.width = generated::kWindowIconWidth;
  context.default_window_icon.height = generated::kWindowIconHeight;
  // Four bytes per pixel: a 32 by 32 icon copies 4096 bytes. The width is widened first so that
  // the product is computed as std::size_t.
  context.default_window_icon.rgba.assign(
      generated::kWindowIconRgba,
      generated::kWindowIconRgba +
          std::size_t{generated::kWindowIconWidth} * generated::kWindowIconHeight * 4);
  context.authority = std::move(*authority);
  context.assets = std::move(assets);
  return context;
}

// Builds the context over the asset tables compiled into the program, which the context then
// shares ownership of.
Result<shell::ApplicationContext> context_thread_main() {
  return build_app_context(std::make_shared<const EmbeddedAssets>(compiled_asset_tables()));
}

}  // namespace tevra::config
