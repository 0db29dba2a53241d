// The registry of HTML documents that the page shows in sandboxed child frames, and its two
// commands.
//
// The page registers a document under a token of its choosing (`html_frame_open`), points a
// frame at the answered URL on the frame scheme, and drops the registration when the frame goes
// (`html_frame_close`). The scheme serves a document once and a spent page afterwards
// (frame_scheme.h); the registry keeps at most eight documents, evicting the oldest
// registration. It also records which web views have a working child-frame guard
// (navigation_guard.h): nothing is registered for a web view whose frames could be navigated
// away from the frame scheme.
//
// One lock guards the whole registry; every operation holds it briefly and touches nothing else
// meanwhile. A failure that unwinds while it is held poisons the registry: registration then
// answers "html frame: registry poisoned" and every other operation sees an empty registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "command/table.h"
#include "util/result.h"
#include "util/runtime.h"

namespace tevra::render {

// The frame scheme as the page reaches it.
inline constexpr std::string_view kFrameScheme = "tvframe";
inline constexpr std::string_view kFrameOrigin = "tvframe://localhost";
inline constexpr std::size_t kMaxFrames = 8;
inline constexpr std::size_t kFrameReadPermits = 4;

inline constexpr std::string_view kGuardUnavailable = "html frame: child-frame guard unavailable";
inline constexpr std::string_view kMalformedToken = "html frame: malformed token";
inline constexpr std::string_view kTokenInUse = "html frame: token already in use";
inline constexpr std::string_view kRegistryPoisoned = "html frame: registry poisoned";
inline constexpr std::string_view kOpenTaskFailed = "html frame: open task failed";
inline constexpr std::string_view kDirectoryUnavailable =
    "html frame: directory unavailable; opening without neighbour images";

// Exactly 32 characters, each "0"-"9" or "a"-"f".
bool is_frame_token(std::string_view text);

// "tvframe://localhost/<token>", with "/index.html" when the document keeps its folder, so the
// document's relative image references resolve below the token.
std::string frame_url(std::string_view token, bool with_directory);

struct FrameEntry {
  std::optional<std::string> html;       // until the document has been served once
  std::optional<std::string> directory;  // canonical; neighbour images come from it
  std::uint64_t sequence = 0;            // registration order, from 1
};

struct TakenHtml {
  enum class Kind { not_registered, spent, document };
  Kind kind = Kind::not_registered;
  std::string html;  // the document, for `document`
};

class HtmlFrames {
 public:
  HtmlFrames();

  // Registers the document and answers its frame URL. A directory that cannot be resolved to an
  // existing folder is dropped with a warning (it is looked at before the lock is taken).
  Result<std::string> register_frame(std::string_view token, std::string html,
                                     std::optional<std::string> directory);
  void remove(std::string_view token);
  // Moves the document out on its first call; the entry stays, spent.
  TakenHtml take_html(std::string_view token);
  bool contains(std::string_view token);
  // The entry's folder; none when the token is not registered or has none.
  std::optional<std::string> get(std::string_view token);

  void set_guarded(std::string_view webview_label, bool guarded);
  bool is_guarded(std::string_view webview_label);

  // Bounds the frame scheme's concurrent neighbour-file reads.
  const std::shared_ptr<util::Semaphore>& permits() const { return permits_; }

 private:
  class Lock;

  std::mutex mutex_;
  bool poisoned_ = false;                                  // guarded by mutex_
  std::map<std::string, FrameEntry, std::less<>> frames_;  // guarded by mutex_
  std::set<std::string, std::less<>> guarded_;             // guarded by mutex_
  std::uint64_t last_sequence_ = 0;                        // guarded by mutex_
  std::shared_ptr<util::Semaphore> permits_;
};

// html_frame_open and html_frame_close.
void register_html_frame_commands(command::CommandTable& table);

}  // namespace tevra::render
