#include "desktop/release_log.h"

#include "desktop/update_marker.h"
#include "util/log.h"

namespace tevra::desktop {

std::string sanitize_version_text(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= limit) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '+' || c == '-';
    if (kept) out += c;
  }
  return out;
}

std::string format_update_event_line(UpdateEvent event, std::string_view version) {
  const std::string clean = sanitize_version_text(version);
  switch (event) {
    case UpdateEvent::downloaded: return "[updater] downloaded " + clean + ", waiting for the user";
    case UpdateEvent::applying: return "[updater] user confirmed, applying " + clean;
  }
  return {};
}

void log_update_event(const shell::AppHandle& app, UpdateEvent event, std::string_view version) {
  log::warn(kReleaseLogTarget, "{}", format_update_event_line(event, version));
  if (event == UpdateEvent::applying) write_update_marker(app, version);
}

}  // namespace tevra::desktop
