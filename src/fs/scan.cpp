#include "fs/scan.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "filter/path_filter.h"
#include "fs/file_time.h"
#include "fs/gitignore.h"
#include "fs/path_guard.h"
#include "fs/scan_listing.h"
#include "platform/unique_fd.h"
#include "util/json_writer.h"
#include "util/os_error.h"
#include "util/siphash.h"
#include "util/utf8.h"

namespace tevra::fs {
namespace {

using Int128 = __int128;
using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr std::uint32_t kProgressDirectoryStep = 1000;

using WalkStatus = Status<command::CommandError>;

WalkStatus walk_on() {
  return Unit{};
}

command::CommandError scan_error(std::string code, std::string message) {
  return command::CommandError{std::move(code), std::move(message)};
}

// A record of the fingerprint, its path a view of the answer's own text.
struct FingerprintRecord {
  std::string_view path;
  bool is_directory = false;
  std::uint64_t size = 0;
  Int128 modified = 0;

  friend bool operator<(const FingerprintRecord& a, const FingerprintRecord& b) {
    return std::tie(a.path, a.is_directory, a.size, a.modified) <
           std::tie(b.path, b.is_directory, b.size, b.modified);
  }
};

// Everything fed to the fingerprint's hasher, in order: strings as their bytes and 0xFF,
// integers as little-endian bytes of their width.
class FingerprintInput {
 public:
  FingerprintInput() { bytes_.reserve(kBatch + 64); }

  void string(std::string_view text) {
    bytes_ += text;
    bytes_ += '\xff';
    hash_batch();
  }
  void u8(std::uint8_t value) { bytes_ += static_cast<char>(value); }
  void u64(std::uint64_t value) { little_endian(value, 8); }
  void i128(Int128 value) {
    const auto bits = static_cast<unsigned __int128>(value);
    little_endian(static_cast<std::uint64_t>(bits), 8);
    little_endian(static_cast<std::uint64_t>(bits >> 64), 8);
    hash_batch();
  }
  // A path: the bytes of each component, without separators or "." components, then the
  // number of bytes fed. Two spellings of one path that differ only in doubled or trailing
  // separators or "." components feed the same bytes.
  void path(std::string_view path) {
    std::uint64_t fed = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && path[i] != '/') continue;
      const std::string_view component = path.substr(start, i - start);
      if (!component.empty() && component != ".") {
        bytes_ += component;
        fed += component.size();
      }
      start = i + 1;
    }
    u64(fed);
  }
  std::string hex() {
    hasher_.update(bytes_);
    bytes_.clear();
    return util::hex16(hasher_.finish64());
  }

 private:
  // Bytes are gathered in batches and hashed as they fill, not held whole.
  static constexpr std::size_t kBatch = 16384;

  void hash_batch() {
    if (bytes_.size() < kBatch) return;
    hasher_.update(bytes_);
    bytes_.clear();
  }
  void little_endian(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  std::string bytes_;
  util::SipHasher13 hasher_{0, 0};
};

// Why the root could not be opened for listing: missing (or not a directory, or a link whose
// target is gone) or present but unreadable.
command::CommandError root_open_error(const std::string& root, int open_errno) {
  const std::string message = util::os_error_text(open_errno);
  if (open_errno == ENOENT) return scan_error("root_not_found", message);
  struct stat target {};
  if (::stat(root.c_str(), &target) != 0) {
    const int stat_errno = errno;
    struct stat link {};
    const bool dangling_link = ::lstat(root.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (stat_errno == ENOENT || stat_errno == ENOTDIR || dangling_link) {
      return scan_error("root_not_found", message);
    }
    return scan_error("root_unreadable", message);
  }
  return scan_error(S_ISDIR(target.st_mode) ? "root_unreadable" : "root_not_found", message);
}

// Lists the directories the walk has queued, on other threads and in the walk's order, at most
// `parallel` at a time, so that the walk finds most listings ready when their turn comes. The
// walk takes each listing in its turn and lists a directory itself when no thread has started
// on it yet, so it never waits for a thread that is busy elsewhere. Listings not started when
// the walk ends are dropped; the walk waits for those that have.
class ListingsAhead {
 public:
  struct Listing {
    QueuedDirectory directory;
    enum class State { waiting, listing, done } state = State::waiting;
    DirectoryListing result;
  };

  ListingsAhead(const ScanTreeConfig& config, const filter::PathFilter& filter,
                const ScanExecutor& executor)
      : shared_(std::make_shared<Shared>()) {
    shared_->config = &config;
    shared_->filter = &filter;
    shared_->executor = executor;
    shared_->parallel = executor ? executor.threads.value_or(listing_threads()) : 0;
  }

  ~ListingsAhead() {
    std::unique_lock lock(shared_->mutex);
    shared_->waiting.clear();
    shared_->changed.wait(lock, [&] { return shared_->running == 0; });
  }

  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  std::shared_ptr<Listing> add(QueuedDirectory directory) {
    auto listing = std::make_shared<Listing>();
    listing->directory = std::move(directory);
    if (shared_->parallel == 0) return listing;
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.push_back(listing);
    start_more(shared_);
    return listing;
  }

  DirectoryListing take(Listing& listing) {
    {
      std::unique_lock lock(shared_->mutex);
      auto& waiting = shared_->waiting;
      if (listing.state == Listing::State::waiting) {
        // Not started by a thread: listed here, now.
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [&](const auto& queued) { return queued.get() == &listing; }),
                      waiting.end());
        listing.state = Listing::State::listing;
      } else {
        shared_->changed.wait(lock, [&] { return listing.state == Listing::State::done; });
        return std::move(listing.result);
      }
    }
    return list_directory(listing.directory, *shared_->config, *shared_->filter, buffer_);
  }

 private:
  static constexpr std::size_t kMostListingThreads = 8;

  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Listing>> waiting;  // not started, in the walk's order
    std::size_t running = 0;
    std::size_t parallel = 0;
    const ScanTreeConfig* config = nullptr;
    const filter::PathFilter* filter = nullptr;
    ScanExecutor executor;
  };

  static std::size_t processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
      return static_cast<std::size_t>(CPU_COUNT(&set));
    }
    return std::max(1U, std::thread::hardware_concurrency());
  }

  // Threads that list ahead: as many as there are idle processors, at most eight. Listing is
  // mostly the kernel's work, which spreads over idle processors; on processors that are all
  // busy, more threads only add the cost of handing listings over (a third more processor time
  // on a saturated machine), so then the walk lists alone. Idle is what the processors leave
  // over after the tasks that are runnable right now, this one among them.
  static std::size_t listing_threads() {
    const std::size_t available = processors();
    std::size_t runnable = 1;
    if (FILE* load = std::fopen("/proc/loadavg", "re")) {
      double averages[3];
      unsigned long running = 0, total = 0;
      if (std::fscanf(load, "%lf %lf %lf %lu/%lu", &averages[0], &averages[1], &averages[2],
                      &running, &total) == 5 &&
          running > 0) {
        runnable = running;
      }
      std::fclose(load);
    }
    const std::size_t idle = available > runnable - 1 ? available - (runnable - 1) : 0;
    const std::size_t threads = std::min({idle, available, kMostListingThreads});
    return threads >= 2 ? threads : 0;
  }

  // Hands waiting listings to threads while fewer than `parallel` run. Under the lock.
  static void start_more(const std::shared_ptr<Shared>& shared) {
    while (shared->running < shared->parallel && !shared->waiting.empty()) {
      std::shared_ptr<Listing> listing = std::move(shared->waiting.front());
      shared->waiting.pop_front();
      listing->state = Listing::State::listing;
      shared->running += 1;
      shared->executor.post([shared, listing] {
        thread_local std::vector<char> buffer(64 * 1024);
        DirectoryListing result;
        try {
          result = list_directory(listing->directory, *shared->config, *shared->filter, buffer);
        } catch (...) {
          result = DirectoryListing{};
          result.open_error = ENOMEM;  // the only failure a listing can throw
        }
        std::lock_guard lock(shared->mutex);
        listing->result = std::move(result);
        listing->state = Listing::State::done;
        shared->running -= 1;
        start_more(shared);
        shared->changed.notify_all();
      });
    }
  }

  std::shared_ptr<Shared> shared_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

// The breadth-first walk. Listing directories (opening, reading, sorting, classifying, reading
// the tracked files' metadata) happens ahead of it on other threads; the walk itself takes the
// listings in its order and keeps what depends on that order: the directories already walked,
// the budget, the lists, the fingerprint records and the progress.
// What a fingerprint record is made of: its path is the place of a file or an empty directory
// in the answer's lists.
struct RecordSource {
  bool is_directory = false;
  std::size_t index = 0;
  std::uint64_t size = 0;
  Int128 modified = 0;
};

class Walk {
 public:
  // Where the files go when they go as they are found instead of into the answer's list: a
  // directory's entries, final once the walk has taken them. Links and directories among them
  // are to be skipped.
  struct FileSink {
    std::function<void()> root_listed;  // before the first entries
    std::function<void(std::vector<ListedEntry>&)> entries;
  };

  Walk(std::string_view root, const ScanTreeConfig& config, const filter::PathFilter& filter,
       const ProgressSink& progress, const ScanExecutor& executor, const FileSink* sink = nullptr)
      : root_(root),
        config_(config),
        progress_(progress),
        sink_(sink),
        ahead_(config, filter, executor) {}

  // Runs the walk; a failure at the root ends it with an error.
  WalkStatus run() {
    queue_.push_back(ahead_.add({root_, std::string(), 0, true}));
    last_report_ = Clock::now();
    while (!queue_.empty()) {
      std::shared_ptr<ListingsAhead::Listing> listing = std::move(queue_.front());
      queue_.pop_front();
      if (config_.max_depth && listing->directory.depth >= *config_.max_depth) continue;
      if (result_.dirs_visited >= config_.dir_budget) {
        truncate();
        break;
      }
      if (auto listed = visit(*listing); !listed) return Err{std::move(listed).error()};
    }
    return walk_on();
  }

  // The answer, its file list made from the listings the walk kept, in the walk's order.
  ScanTreeResult& finish() {
    result_.files.reserve(files_found_);
    if (config_.fingerprint) records_.reserve(records_.size() + files_found_);
    for (std::vector<ListedEntry>& entries : kept_) {
      for (ListedEntry& entry : entries) {
        if (entry.kind != ListedEntry::Kind::file) continue;
        if (config_.fingerprint && entry.metadata_read) {
          records_.push_back({false, result_.files.size(), entry.size, entry.modified});
        }
        ScannedFile& file = result_.files.emplace_back();
        file.name = std::move(entry.name);
        file.path = std::move(entry.rel_path);
        file.mtime_ms = entry.mtime_ms;
        file.abs_path = std::move(entry.abs_path_text);
        if (entry.metadata_read) {
          file.size = entry.size;
          file.inode = entry.inode;
        }
      }
    }
    kept_.clear();
    return result_;
  }
  const std::vector<RecordSource>& records() const { return records_; }
  bool fingerprint_valid() const { return fingerprint_valid_; }

 private:
  void truncate() {
    result_.truncated = true;
    fingerprint_valid_ = false;
  }

  void unreadable() {
    result_.unreadable_dirs += 1;
    fingerprint_valid_ = false;
  }

  WalkStatus visit(ListingsAhead::Listing& queued) {
    const QueuedDirectory& directory = queued.directory;
    DirectoryListing listing = ahead_.take(queued);
    if (listing.open_error != 0) {
      if (directory.is_root) return Err{root_open_error(directory.abs_path, listing.open_error)};
      unreadable();
      return walk_on();
    }
    // A directory reached twice (a bind mount of an ancestor, say) is walked once.
    if (listing.identified && !visited_.emplace(listing.device, listing.inode).second) {
      return walk_on();
    }
    result_.dirs_visited += 1;
    if (listing.list_error != 0) {
      if (directory.is_root) {
        return Err{scan_error("root_unreadable", util::os_error_text(listing.list_error))};
      }
      unreadable();
      progress_check();
      return walk_on();
    }
    if (directory.is_root && sink_) sink_->root_listed();

    if (!directory.is_root) {
      result_.directory_paths.push_back(directory.rel_path);
      if (listing.only_clutter) {
        result_.dirs.push_back(directory.rel_path);
        if (config_.fingerprint) records_.push_back({true, result_.dirs.size() - 1, 0, 0});
      }
    }
    std::vector<ListedEntry>& entries = listing.entries;
    for (std::size_t taken = 0; taken < entries.size(); ++taken) {
      if (!take_entry(entries[taken])) {
        entries.resize(taken);  // the rest is dropped unseen
        break;
      }
    }
    if (sink_) {
      sink_->entries(entries);
    } else if (!entries.empty()) {
      kept_.push_back(std::move(entries));
    }
    progress_check();
    return walk_on();
  }

  // Answers false when the budget stops this directory. A file stays with its listing until
  // the walk ends; a directory's paths move into the queue.
  bool take_entry(ListedEntry& entry) {
    switch (entry.kind) {
      case ListedEntry::Kind::link:
        break;
      case ListedEntry::Kind::directory:
        if (queue_.size() + result_.dirs_visited >= config_.dir_budget) {
          truncate();
          return false;
        }
        queue_.push_back(
            ahead_.add({std::move(entry.abs_path), std::move(entry.rel_path), entry.depth, false}));
        break;
      case ListedEntry::Kind::file:
        if (!entry.metadata_read) fingerprint_valid_ = false;
        files_found_ += 1;
        break;
    }
    progress_check();
    return true;
  }

  void progress_check() {
    if (!config_.emit_progress) return;
    const Clock::time_point now = Clock::now();
    if (result_.dirs_visited - dirs_at_last_report_ < kProgressDirectoryStep &&
        now - last_report_ < kProgressInterval) {
      return;
    }
    if (progress_) {
      progress_(ScanProgress{config_.scan_id, result_.dirs_visited, files_found_});
    }
    last_report_ = now;
    dirs_at_last_report_ = result_.dirs_visited;
  }

  std::string root_;
  const ScanTreeConfig& config_;
  const ProgressSink& progress_;
  const FileSink* sink_;

  std::deque<std::shared_ptr<ListingsAhead::Listing>> queue_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  ScanTreeResult result_;
  std::vector<RecordSource> records_;
  std::vector<std::vector<ListedEntry>> kept_;  // listings holding the files found
  std::size_t files_found_ = 0;
  bool fingerprint_valid_ = true;
  Clock::time_point last_report_;
  std::uint32_t dirs_at_last_report_ = 0;
  // Last: destroyed first, waiting for the threads still listing.
  ListingsAhead ahead_;
};

// One file of the answer's list. The inode is written as decimal text: it may exceed what the
// page's numbers hold exactly.
void write_file(util::JsonWriter& out, std::string_view name, std::string_view path,
                std::int64_t mtime_ms, std::string_view abs_path, std::optional<std::uint64_t> size,
                std::optional<std::uint64_t> inode) {
  out.begin_object()
      .key("name")
      .string(name)
      .key("path")
      .string(path)
      .key("mtimeMs")
      .integer(mtime_ms)
      .key("absPath")
      .string(abs_path);
  if (size && inode)
    out.key("size").unsigned_integer(*size).key("inode").string(std::to_string(*inode));
  out.end_object();
}

// The answer from the end of its file list on.
void write_after_files(util::JsonWriter& out, const ScanTreeResult& result) {
  out.end_array().key("dirs").begin_array();
  for (const std::string& dir : result.dirs) out.string(dir);
  out.end_array().key("directoryPaths").begin_array();
  for (const std::string& dir : result.directory_paths) out.string(dir);
  out.end_array()
      .key("dirsVisited")
      .unsigned_integer(result.dirs_visited)
      .key("truncated")
      .boolean(result.truncated)
      .key("unreadableDirs")
      .unsigned_integer(result.unreadable_dirs)
      .end_object();
}

// Writes the answer of a walk whose files go out as they are found, handing the text on in
// pieces of about `kPiece` bytes.
class StreamedAnswer {
 public:
  explicit StreamedAnswer(util::ChunkStream& stream) : stream_(stream), out_(kPiece + 4096) {}

  void begin() { out_.begin_object().key("files").begin_array(); }

  void files(std::vector<ListedEntry>& entries) {
    for (const ListedEntry& entry : entries) {
      if (entry.kind != ListedEntry::Kind::file) continue;
      const bool known = entry.metadata_read;
      write_file(out_, entry.name, entry.rel_path, entry.mtime_ms, entry.abs_path_text,
                 known ? std::optional(entry.size) : std::nullopt,
                 known ? std::optional(entry.inode) : std::nullopt);
    }
    if (out_.size() >= kPiece) hand_on();
  }

  void end(const ScanTreeResult& result) {
    write_after_files(out_, result);
    hand_on();
  }

 private:
  static constexpr std::size_t kPiece = 256 * 1024;

  void hand_on() {
    // A reader that has gone leaves the rest unwritten; the walk itself ends as it would.
    std::string piece = out_.take_written();
    if (listening_) listening_ = stream_.write(std::move(piece));
  }

  util::ChunkStream& stream_;
  util::JsonWriter out_;
  bool listening_ = true;
};

}  // namespace

nlohmann::ordered_json ScanTreeResult::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (fingerprint) out["fingerprint"] = *fingerprint;
  if (gitignore_content) out["gitignoreContent"] = *gitignore_content;
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (const ScannedFile& file : files) {
    nlohmann::ordered_json entry{{"name", file.name},
                                 {"path", file.path},
                                 {"mtimeMs", file.mtime_ms},
                                 {"absPath", file.abs_path}};
    if (file.size && file.inode) {
      entry["size"] = *file.size;
      entry["inode"] = std::to_string(*file.inode);
    }
    listed.push_back(std::move(entry));
  }
  out["files"] = std::move(listed);
  out["dirs"] = dirs;
  out["directoryPaths"] = directory_paths;
  out["dirsVisited"] = dirs_visited;
  out["truncated"] = truncated;
  out["unreadableDirs"] = unreadable_dirs;
  return out;
}

std::string ScanTreeResult::to_json_text() const {
  std::size_t expected = 256;
  for (const ScannedFile& file : files) {
    expected += 80 + file.name.size() + file.path.size() + file.abs_path.size();
  }
  util::JsonWriter out(expected);
  out.begin_object();
  if (fingerprint) out.key("fingerprint").string(*fingerprint);
  if (gitignore_content) out.key("gitignoreContent").string(*gitignore_content);
  out.key("files").begin_array();
  for (const ScannedFile& file : files) {
    write_file(out, file.name, file.path, file.mtime_ms, file.abs_path, file.size, file.inode);
  }
  write_after_files(out, *this);
  return out.take();
}

nlohmann::ordered_json ScanProgress::to_json() const {
  return nlohmann::ordered_json{
      {"scanId", scan_id}, {"dirsVisited", dirs_visited}, {"filesFound", files_found}};
}

Result<ScanTreeResult, command::CommandError> scan_tree(std::string_view root,
                                                        const ScanTreeConfig& config,
                                                        const ProgressSink& progress,
                                                        const ScanExecutor& executor) {
  // A NUL or a ".." component is refused before anything is read, as every file command does.
  if (auto refused = check_path_text(root); !refused) {
    return Err{scan_error("scan_failed", std::move(refused).error())};
  }
  const filter::PathFilter filter = build_path_filter(config);

  const bool wants_gitignore = config.fingerprint && config.check_gitignore;
  GitignoreState gitignore;
  bool fingerprint_valid = true;
  if (wants_gitignore) {
    gitignore = read_root_gitignore(root);
    if (gitignore.kind == GitignoreState::Kind::not_read) fingerprint_valid = false;
  }

  Walk walk(root, config, filter, progress, executor);
  if (auto walked = walk.run(); !walked) return Err{std::move(walked).error()};
  ScanTreeResult result = std::move(walk.finish());
  fingerprint_valid = fingerprint_valid && walk.fingerprint_valid();

  if (gitignore.kind != GitignoreState::Kind::not_read) {
    result.gitignore_content = gitignore.text;
  }

  if (config.fingerprint && fingerprint_valid && !result.truncated && result.unreadable_dirs == 0) {
    auto text = scan_config_text(config);
    if (!text) return Err{scan_error("scan_failed", std::move(text).error())};
    // The lists are complete and moved into the answer: views of their texts hold still.
    std::vector<FingerprintRecord> records;
    records.reserve(walk.records().size());
    for (const RecordSource& source : walk.records()) {
      const std::string_view path = source.is_directory
                                        ? std::string_view(result.dirs[source.index])
                                        : std::string_view(result.files[source.index].path);
      records.push_back({path, source.is_directory, source.size, source.modified});
    }
    std::sort(records.begin(), records.end());
    FingerprintInput input;
    input.path(root);
    input.string(*text);
    input.u64(records.size());
    for (const FingerprintRecord& record : records) {
      input.string(record.path);
      input.u8(record.is_directory ? 1 : 0);
      input.u64(record.size);
      input.i128(record.modified);
    }
    if (gitignore.kind == GitignoreState::Kind::not_read) {
      input.u64(0);
    } else {
      input.u64(1);
      const bool present = gitignore.kind == GitignoreState::Kind::present;
      input.u64(present ? 1 : 0);
      if (present) {
        input.u64(gitignore.size);
        input.i128(gitignore.modified);
      }
      input.string(gitignore.text);
    }
    result.fingerprint = input.hex();
  }
  return result;
}

Status<command::CommandError> stream_scan_tree(std::string_view root, const ScanTreeConfig& config,
                                               const ProgressSink& progress,
                                               const ScanExecutor& executor,
                                               const std::function<void()>& started,
                                               util::ChunkStream& out) {
  if (auto refused = check_path_text(root); !refused) {
    return Err{scan_error("scan_failed", std::move(refused).error())};
  }
  const filter::PathFilter filter = build_path_filter(config);
  StreamedAnswer answer(out);
  bool begun = false;
  const Walk::FileSink sink{[&] {
                              begun = true;
                              started();
                              answer.begin();
                            },
                            [&](std::vector<ListedEntry>& entries) { answer.files(entries); }};
  Walk walk(root, config, filter, progress, executor, &sink);
  if (auto walked = walk.run(); !walked) return Err{std::move(walked).error()};
  // A depth limit or budget of nothing lists not even the root.
  if (!begun) sink.root_listed();
  answer.end(walk.finish());
  return Unit{};
}

Result<std::optional<std::string>, command::CommandError> scan_fingerprint(
    std::string_view root, ScanTreeConfig config, const ScanExecutor& executor) {
  config.emit_progress = false;
  config.fingerprint = true;
  auto scanned = scan_tree(root, config, {}, executor);
  if (!scanned) return Err{std::move(scanned).error()};
  return std::move(scanned->fingerprint);
}

}  // namespace tevra::fs
