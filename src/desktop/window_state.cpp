#include "desktop/window_state.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "util/log.h"
#include "util/small_file.h"

namespace tevra::desktop {
namespace {

constexpr std::int32_t kMaxOffset = 262144;
constexpr std::uint32_t kMinWidth = 480;
constexpr std::uint32_t kMinHeight = 400;
constexpr std::uint32_t kMaxExtent = 32768;

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // half away from zero
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::uint32_t saturate_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

std::int32_t saturating_add(std::int32_t a, std::uint32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

double positive_or_one(double factor) {
  return factor > 0 ? factor : 1.0;
}

std::optional<MonitorRect> logical_rect(const shell::Monitor& monitor) {
  const double f = positive_or_one(monitor.scale_factor);
  MonitorRect rect{saturate_i32(monitor.position.x / f), saturate_i32(monitor.position.y / f),
                   saturate_u32(monitor.size.width / f), saturate_u32(monitor.size.height / f)};
  if (rect.width == 0 || rect.height == 0) return std::nullopt;
  return rect;
}

bool corner_on(std::int32_t cx, std::int32_t cy, const MonitorRect& m) {
  return m.x <= cx && cx < saturating_add(m.x, m.width) && m.y <= cy &&
         cy < saturating_add(m.y, m.height);
}

using Json = nlohmann::json;

Result<std::int64_t> integer_member(const Json& value, std::string_view name, std::int64_t min,
                                    std::int64_t max) {
  if (!value.is_number_integer()) {
    return err("invalid type: " + value.dump() + ", expected an integer for `" + std::string(name) +
               "`");
  }
  const bool is_unsigned = value.is_number_unsigned();
  if (is_unsigned && value.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    return err("invalid value: integer `" + value.dump() + "`, out of range for `" +
               std::string(name) + "`");
  }
  const std::int64_t v = is_unsigned ? static_cast<std::int64_t>(value.get<std::uint64_t>())
                                     : value.get<std::int64_t>();
  if (v < min || v > max) {
    return err("invalid value: integer `" + value.dump() + "`, out of range for `" +
               std::string(name) + "`");
  }
  return v;
}

Result<WindowFrame> parse_frame(const Json& value) {
  static constexpr const char* kNames[] = {"x", "y", "width", "height"};
  const Json* members[4] = {};
  if (value.is_object()) {
    for (int i = 0; i < 4; ++i) {
      const auto it = value.find(kNames[i]);
      if (it == value.end()) return err(std::string("missing field `") + kNames[i] + "`");
      members[i] = &*it;
    }
  } else if (value.is_array()) {
    if (value.size() != 4) {
      return err("invalid length " + std::to_string(value.size()) +
                 ", expected struct WindowFrame with 4 elements");
    }
    for (int i = 0; i < 4; ++i) members[i] = &value[static_cast<std::size_t>(i)];
  } else {
    return err("invalid type: " + value.dump() + ", expected struct WindowFrame");
  }
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  auto x = integer_member(*members[0], "x", kI32Min, kI32Max);
  if (!x) return Err{x.error()};
  auto y = integer_member(*members[1], "y", kI32Min, kI32Max);
  if (!y) return Err{y.error()};
  auto width = integer_member(*members[2], "width", 0, kU32Max);
  if (!width) return Err{width.error()};
  auto height = integer_member(*members[3], "height", 0, kU32Max);
  if (!height) return Err{height.error()};
  return WindowFrame{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y),
                     static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

}  // namespace

bool is_valid_frame(const WindowFrame& f) {
  return std::abs(static_cast<std::int64_t>(f.x)) <= kMaxOffset &&
         std::abs(static_cast<std::int64_t>(f.y)) <= kMaxOffset && f.width >= kMinWidth &&
         f.width <= kMaxExtent && f.height >= kMinHeight && f.height <= kMaxExtent;
}

std::vector<MonitorRect> logical_monitor_rects(const std::vector<shell::Monitor>& monitors) {
  std::vector<MonitorRect> out;
  for (const auto& monitor : monitors) {
    if (auto rect = logical_rect(monitor)) out.push_back(*rect);
  }
  return out;
}

std::string serialize_window_state(const WindowFrame& f) {
  std::ostringstream out;
  out << "{\n  \"main\": {\n    \"x\": " << f.x << ",\n    \"y\": " << f.y
      << ",\n    \"width\": " << f.width << ",\n    \"height\": " << f.height << "\n  }\n}";
  return out.str();
}

Result<std::optional<WindowFrame>> parse_window_state(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  const auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  Json root;
  try {
    root = Json::parse(text, watch);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  if (!duplicate.empty()) return err("duplicate field `" + duplicate + "`");
  const Json* main = nullptr;
  if (root.is_object()) {
    if (const auto it = root.find("main"); it != root.end()) main = &*it;
  } else if (root.is_array()) {
    if (root.size() != 1) {
      return err("invalid length " + std::to_string(root.size()) +
                 ", expected struct PersistedWindowState with 1 element");
    }
    main = &root[0];
  } else {
    return err("invalid type: " + root.dump() + ", expected struct PersistedWindowState");
  }
  if (!main || main->is_null()) return std::optional<WindowFrame>{};
  auto frame = parse_frame(*main);
  if (!frame) return Err{frame.error()};
  return std::optional<WindowFrame>(*frame);
}

std::optional<WindowFrame> fit_frame_to_monitors(const WindowFrame& saved,
                                                 const std::vector<MonitorRect>& monitors,
                                                 const std::optional<MonitorRect>& primary) {
  const std::int32_t right = saturating_add(saved.x, saved.width);
  const std::int32_t bottom = saturating_add(saved.y, saved.height);
  const std::pair<std::int32_t, std::int32_t> corners[] = {
      {saved.x, saved.y}, {right - 1, saved.y}, {saved.x, bottom - 1}, {right - 1, bottom - 1}};
  const bool all_on =
      !monitors.empty() && std::all_of(std::begin(corners), std::end(corners), [&](const auto& c) {
        return std::any_of(monitors.begin(), monitors.end(),
                           [&](const MonitorRect& m) { return corner_on(c.first, c.second, m); });
      });
  if (all_on) return saved;

  // The monitor that holds most of the frame; the first one listed wins a tie.
  std::optional<MonitorRect> target;
  std::int64_t best = 0;
  for (const MonitorRect& m : monitors) {
    const std::int64_t w =
        static_cast<std::int64_t>(std::min(right, saturating_add(m.x, m.width))) -
        std::max(saved.x, m.x);
    const std::int64_t h =
        static_cast<std::int64_t>(std::min(bottom, saturating_add(m.y, m.height))) -
        std::max(saved.y, m.y);
    const std::int64_t overlap = (w > 0 && h > 0) ? w * h : 0;
    if (overlap > best) {
      best = overlap;
      target = m;
    }
  }
  if (!target) {
    if (primary && primary->width > 0 && primary->height > 0) {
      target = primary;
    } else if (!monitors.empty()) {
      target = monitors.front();
    } else {
      return std::nullopt;
    }
  }
  const MonitorRect& m = *target;
  WindowFrame out;
  out.width = m.width >= kMinWidth ? std::min(saved.width, m.width) : m.width;
  out.height = m.height >= kMinHeight ? std::min(saved.height, m.height) : m.height;
  const auto place = [](std::int32_t saved_pos, std::int32_t origin, std::uint32_t extent,
                        std::uint32_t size) {
    const std::int64_t limit =
        std::min<std::int64_t>(static_cast<std::int64_t>(origin) + extent - size,
                               std::numeric_limits<std::int32_t>::max());
    if (limit < origin) return origin;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(saved_pos, origin, limit));
  };
  out.x = place(saved.x, m.x, m.width, out.width);
  out.y = place(saved.y, m.y, m.height, out.height);
  return out;
}

std::optional<std::filesystem::path> window_state_path(const shell::AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) {
    log::warn(kWindowStateTarget, "No app config directory for the window state: {}", dir.error());
    return std::nullopt;
  }
  return *dir / std::string(kWindowStateFile);
}

std::optional<WindowFrame> capture_main_window_frame(const shell::AppHandle& app) {
  const auto window = app.get_window("main");
  if (!window) return std::nullopt;
  const auto fullscreen = window->is_fullscreen();
  const auto minimized = window->is_minimized();
  if ((fullscreen && *fullscreen) || (minimized && *minimized)) return std::nullopt;
  const auto scale = window->scale_factor();
  const double f = positive_or_one(scale ? *scale : 1.0);
  const auto position = window->outer_position();
  const auto size = window->outer_size();
  if (!position || !size) return std::nullopt;
  const WindowFrame frame{saturate_i32(position->x / f), saturate_i32(position->y / f),
                          saturate_u32(size->width / f), saturate_u32(size->height / f)};
  if (!is_valid_frame(frame)) return std::nullopt;
  return frame;
}

void cache_main_window_frame(const shell::AppHandle& app, const WindowFrame& frame) {
  const auto cache = app.try_state<MainWindowFrameCache>();
  if (!cache) return;
  std::lock_guard lock(cache->mutex);
  cache->frame = frame;
}

void save_main_window_frame(const shell::AppHandle& app) {
  std::optional<WindowFrame> frame = capture_main_window_frame(app);
  if (!frame) {
    if (const auto cache = app.try_state<MainWindowFrameCache>()) {
      std::lock_guard lock(cache->mutex);
      if (cache->frame && is_valid_frame(*cache->frame)) frame = cache->frame;
    }
  }
  if (!frame) return;
  const auto path = window_state_path(app);
  if (!path) return;
  if (auto saved = util::replace_small_file(*path, serialize_window_state(*frame), "window state");
      !saved) {
    log::warn(kWindowStateTarget, "Failed to save the main window frame: {}", saved.error());
  }
}

namespace {

std::optional<WindowFrame> read_saved_frame(const shell::AppHandle& app) {
  const auto path = window_state_path(app);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto parsed = parse_window_state(text.str());
  if (!parsed || !*parsed || !is_valid_frame(**parsed)) return std::nullopt;
  return **parsed;
}

void apply_frame(shell::Window& window, const shell::AppHandle& app, const WindowFrame& target) {
  const auto scale = window.scale_factor();
  const double f = positive_or_one(scale ? *scale : 1.0);
  const auto outer = window.outer_size();
  const auto inner = window.inner_size();
  bool size_known = false;
  double chrome_w = 0, chrome_h = 0;
  if (outer && inner) {
    chrome_w = outer->width / f - inner->width / f;
    chrome_h = outer->height / f - inner->height / f;
    size_known =
        std::isfinite(chrome_w) && std::isfinite(chrome_h) && chrome_w >= 0 && chrome_h >= 0;
  }
  if (!size_known) {
    log::warn(kWindowStateTarget,
              "Window chrome not measurable — restoring the position but not the size");
  } else {
    const std::uint32_t cw = saturate_u32(chrome_w);
    const std::uint32_t ch = saturate_u32(chrome_h);
    const double width = target.width > cw ? static_cast<double>(target.width - cw) : 1.0;
    const double height = target.height > ch ? static_cast<double>(target.height - ch) : 1.0;
    if (auto resized = window.set_inner_size(width, height); !resized) {
      log::warn(kWindowStateTarget, "Failed to restore the main window frame: {}", resized.error());
      return;
    }
  }
  if (auto moved = window.set_outer_position(target.x, target.y); !moved) {
    log::warn(kWindowStateTarget, "Failed to restore the main window frame: {}", moved.error());
    return;
  }
  cache_main_window_frame(app, target);
}

}  // namespace

void restore_main_window_frame(const shell::AppHandle& app, bool after_applied_update) {
  const auto window = app.get_window("main");
  if (!window) {
    log::error(kWindowStateTarget,
               "No webview window labelled '{}' — showing all windows unrestored", "main");
    for (const auto& other : app.windows()) (void)other->show();
    return;
  }
  if (const auto saved = read_saved_frame(app)) {
    auto monitors = window->available_monitors();
    const std::vector<MonitorRect> rects =
        logical_monitor_rects(monitors ? *monitors : std::vector<shell::Monitor>{});
    std::optional<MonitorRect> primary;
    if (auto p = window->primary_monitor(); p && *p) primary = logical_rect(**p);
    if (const auto target = fit_frame_to_monitors(*saved, rects, primary)) {
      apply_frame(*window, app, *target);
    }
  }
  if (auto shown = window->show(); !shown) {
    log::error(kWindowStateTarget, "Failed to show the main window: {}", shown.error());
  }
  if (after_applied_update) {
    if (auto focused = window->set_focus(); !focused) {
      log::warn(kWindowStateTarget,
                "Failed to bring the main window to the front after an update: {}",
                focused.error());
    }
  }
}

void track_main_window_frame(const shell::AppHandle& app, const shell::RunEvent& event) {
  if (std::holds_alternative<shell::run_event::Exit>(event)) {
    save_main_window_frame(app);
    return;
  }
  const auto* window_event = std::get_if<shell::run_event::Window>(&event);
  if (!window_event || window_event->label != "main") return;
  using Kind = shell::WindowEvent::Kind;
  switch (window_event->event.kind) {
    case Kind::moved:
    case Kind::resized:
      if (const auto frame = capture_main_window_frame(app)) cache_main_window_frame(app, *frame);
      break;
    case Kind::close_requested:
    case Kind::destroyed:
      save_main_window_frame(app);
      break;
    default:
      break;
  }
}

}  // namespace tevra::desktop
