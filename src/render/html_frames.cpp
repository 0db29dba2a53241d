/*
 * Keeps the HTML documents to be shown in frames, each under its token, and the labels of the web
 * views allowed to open them. html_frame_open registers a document if its web view is guarded,
 * take_html gives the text out once, and html_frame_close forgets the entry. The calls share one
 * mutex through Lock, and nothing here clears the poisoned flag once it is set, so lookups then
 * find nothing.
 */
#include "render/html_frames.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "command/declared.h"
#include "fs/path_guard.h"
#include "render/command_decls.h"
#include "util/log.h"

namespace tevra::render {
namespace {

constexpr std::string_view kLogTarget = "app_lib::html_frame";

// The folder's canonical path when it names an existing folder.
std::optional<std::string> usable_directory(std::string_view directory) {
  // System calls take C strings, which would end at an embedded NUL and so name another folder.
  if (fs::has_nul(directory)) return std::nullopt;
  auto canonical = fs::canonicalize(directory);
  if (!canonical) return std::nullopt;
  struct stat st;
  if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::move(*canonical);
}

}  // namespace

// Holds the registry's lock; a failure that unwinds through it poisons the registry.
class HtmlFrames::Lock {
 public:
  // The exception count at entry is kept so that a Lock built while another exception is already
  // unwinding does not poison the registry; only a higher count at exit does. The destructor's
  // body runs before lock_ is destroyed, so the flag is still written under the mutex.
  explicit Lock(HtmlFrames& frames)
      : frames_(frames), lock_(frames.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~Lock() {
    if (std::uncaught_exceptions() > exceptions_) frames_.poisoned_ = true;
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool poisoned() const { return frames_.poisoned_; }

 private:
  HtmlFrames& frames_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

bool is_frame_token(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string frame_url(std::string_view token, bool with_directory) {
  std::string url = std::string(kFrameOrigin) + "/" + std::string(token);
  if (with_directory) url += "/index.html";
  return url;
}

HtmlFrames::HtmlFrames() : permits_(util::Semaphore::create(kFrameReadPermits)) {}

// The token is checked before any disk access and the folder resolved before the lock, so a slow
// disk does not hold up other calls. The duplicate check comes before eviction: a token in use
// costs no other document its place.
Result<std::string> HtmlFrames::register_frame(std::string_view token, std::string html,
                                               std::optional<std::string> directory) {
  if (!is_frame_token(token)) return err(std::string(kMalformedToken));
  std::optional<std::string> folder;
  if (directory) {
    folder = usable_directory(*directory);
    if (!folder) log::warn(kLogTarget, "{}", kDirectoryUnavailable);
  }

  Lock lock(*this);
  if (lock.poisoned()) return err(std::string(kRegistryPoisoned));
  if (frames_.contains(token)) return err(std::string(kTokenInUse));
  // Age is the registration number, not the last use, and spent entries count too. With eight
  // entries numbered 3 to 10, number 3 goes and the new one becomes 11.
  while (frames_.size() >= kMaxFrames) {
    const auto oldest = std::ranges::min_element(
        frames_, {}, [](const auto& entry) { return entry.second.sequence; });
    frames_.erase(oldest);
  }
  const bool with_directory = folder.has_value();
  frames_.emplace(std::string(token),
                  FrameEntry{std::move(html), std::move(folder), ++last_sequence_});
  return frame_url(token, with_directory);
}

void HtmlFrames::remove(std::string_view token) {
  Lock lock(*this);
  if (lock.poisoned()) return;
  if (const auto it = frames_.find(token); it != frames_.end()) frames_.erase(it);
}

TakenHtml HtmlFrames::take_html(std::string_view token) {
  Lock lock(*this);
  if (lock.poisoned()) return {};
  const auto it = frames_.find(token);
  if (it == frames_.end()) return {};
  if (!it->second.html) return {TakenHtml::Kind::spent, {}};
  TakenHtml taken{TakenHtml::Kind::document, std::move(*it->second.html)};
  // Moving the string out leaves the optional engaged, so without the reset the next call would
  // hand out a moved-from string as a document instead of reporting it spent.
  it->second.html.reset();
  return taken;
}

bool HtmlFrames::contains(std::string_view token) {
  Lock lock(*this);
  return !lock.poisoned() && frames_.contains(token);
}

std::optional<std::string> HtmlFrames::get(std::string_view token) {
  Lock lock(*this);
  if (lock.poisoned()) return std::nullopt;
  const auto it = frames_.find(token);
  return it == frames_.end() ? std::nullopt : it->second.directory;
}

void HtmlFrames::set_guarded(std::string_view webview_label, bool guarded) {
  Lock lock(*this);
  if (lock.poisoned()) return;
  if (guarded) {
    guarded_.emplace(webview_label);
  } else if (const auto it = guarded_.find(webview_label); it != guarded_.end()) {
    guarded_.erase(it);
  }
}

bool HtmlFrames::is_guarded(std::string_view webview_label) {
  Lock lock(*this);
  return !lock.poisoned() && guarded_.contains(webview_label);
}

void register_html_frame_commands(command::CommandTable& table) {
  using Plan = Result<command::TaskPlan, command::Rejection>;
  command::add_task<decl::HtmlFrameOpen>(
      table, command::JobFailure::message(std::string(kOpenTaskFailed)),
      [](const command::Host& host, const command::InvokeRequest& request,
         decl::HtmlFrameOpen::Args args) -> Plan {
        auto frames = host.state<HtmlFrames>();
        // A document is only ever shown where its frame cannot be navigated elsewhere.
        const std::string label = request.webview ? request.webview->label() : std::string();
        const bool guarded = frames->is_guarded(label);
        // Read before args is moved into the job below. A refusal for a missing guard and a
        // document without a folder need no disk, so neither goes to the pool.
        const bool on_pool = guarded && args.directory.has_value();
        command::Job job([frames, guarded, args = std::move(args)]() mutable -> command::Outcome {
          if (!guarded) return command::reject(std::string(kGuardUnavailable));
          auto url =
              frames->register_frame(args.token, std::move(args.html), std::move(args.directory));
          if (!url) return command::reject(std::move(url).error());
          return command::answer(command::Json(std::move(*url)));
        });
        // Resolving the folder touches the disk.
        return command::TaskPlan{std::move(job), on_pool};
      });
  command::add_task<decl::HtmlFrameClose>(
      table, command::JobFailure::runtime_text(),
      [](const command::Host& host, const command::InvokeRequest&,
         decl::HtmlFrameClose::Args args) -> Plan {
        // Closing a token that is unknown, evicted or already closed also answers null, so the
        // page may close without checking first.
        command::Job job([frames = host.state<HtmlFrames>(), token = std::move(args.token)] {
          frames->remove(token);
          return command::answer(command::Json(nullptr));
        });
        return command::TaskPlan{std::move(job), false};
      });
}

}  // namespace tevra::render
