#include "fs/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <set>
#include <tuple>
#include <utility>

#include "filter/path_filter.h"
#include "fs/file_time.h"
#include "fs/path_guard.h"
#include "fs/staging.h"
#include "platform/unique_fd.h"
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

// Text for the page: valid UTF-8 as it stands, anything else with U+FFFD.
std::string as_text(std::string_view bytes) {
  return util::is_valid_utf8(bytes) ? std::string(bytes) : util::utf8_lossy(bytes);
}

// The platform's path joining: a separator is inserted unless the directory already ends
// with one.
std::string join_path(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

Int128 nanoseconds_of(const struct timespec& time) {
  return static_cast<Int128>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

struct QueuedDirectory {
  std::string abs_path;  // the bytes handed to the system
  std::string rel_path;  // "" for the root
  std::uint32_t depth = 0;
};

struct ListedEntry {
  std::string name;  // the name's bytes
  unsigned char type = DT_UNKNOWN;
};

struct FingerprintRecord {
  std::string path;
  bool is_directory = false;
  std::uint64_t size = 0;
  Int128 modified = 0;

  friend bool operator<(const FingerprintRecord& a, const FingerprintRecord& b) {
    return std::tie(a.path, a.is_directory, a.size, a.modified) <
           std::tie(b.path, b.is_directory, b.size, b.modified);
  }
};

struct GitignoreState {
  enum class Kind { not_read, absent, present };
  Kind kind = Kind::not_read;
  std::uint64_t size = 0;
  Int128 modified = 0;
  std::string text;
};

// Everything fed to the fingerprint's hasher, in order: strings as their bytes and 0xFF,
// integers as little-endian bytes of their width.
class FingerprintInput {
 public:
  void string(std::string_view text) {
    bytes_ += text;
    bytes_ += '\xff';
  }
  void u8(std::uint8_t value) { bytes_ += static_cast<char>(value); }
  void u64(std::uint64_t value) { little_endian(value, 8); }
  void i128(Int128 value) {
    const auto bits = static_cast<unsigned __int128>(value);
    little_endian(static_cast<std::uint64_t>(bits), 8);
    little_endian(static_cast<std::uint64_t>(bits >> 64), 8);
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
  std::string hex() const { return util::hex16(util::siphash13_64(bytes_, 0, 0)); }

 private:
  void little_endian(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  std::string bytes_;
};

GitignoreState read_root_gitignore(std::string_view root) {
  GitignoreState state;
  const std::string path = join_path(root, ".gitignore");
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    if (errno == ENOENT) state.kind = GitignoreState::Kind::absent;
    return state;
  }
  // Only a regular file is read: a pipe or a device must never block the scan.
  if (!S_ISREG(before.st_mode)) return state;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return state;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return state;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return state;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!util::is_valid_utf8(text)) return state;
  struct stat after {};
  if (::stat(path.c_str(), &after) != 0) return state;
  if (after.st_size != before.st_size ||
      nanoseconds_of(after.st_mtim) != nanoseconds_of(before.st_mtim)) {
    return state;
  }
  state.kind = GitignoreState::Kind::present;
  state.size = static_cast<std::uint64_t>(before.st_size);
  state.modified = nanoseconds_of(before.st_mtim);
  state.text = std::move(text);
  return state;
}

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

class Walk {
 public:
  Walk(std::string_view root, const ScanTreeConfig& config, const filter::PathFilter& filter,
       const ProgressSink& progress)
      : root_(root), config_(config), filter_(filter), progress_(progress) {}

  // Runs the walk; a failure at the root ends it with an error.
  WalkStatus run() {
    queue_.push_back({root_, std::string(), 0});
    last_report_ = Clock::now();
    while (!queue_.empty()) {
      QueuedDirectory directory = std::move(queue_.front());
      queue_.pop_front();
      if (config_.max_depth && directory.depth >= *config_.max_depth) continue;
      if (result_.dirs_visited >= config_.dir_budget) {
        truncate();
        break;
      }
      if (auto listed = visit(directory); !listed) return Err{std::move(listed).error()};
    }
    return walk_on();
  }

  ScanTreeResult& result() { return result_; }
  std::vector<FingerprintRecord>& records() { return records_; }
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

  WalkStatus visit(const QueuedDirectory& directory) {
    const bool is_root = result_.dirs_visited == 0;
    // Below the root a link is never followed, even one swapped in after the listing.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW);
    platform::UniqueFd fd(::open(directory.abs_path.c_str(), flags));
    if (!fd) {
      if (is_root) return Err{root_open_error(directory.abs_path, errno)};
      unreadable();
      return walk_on();
    }
    // A directory reached twice (a bind mount of an ancestor, say) is walked once.
    struct stat identity {};
    if (::fstat(fd.get(), &identity) == 0 &&
        !visited_.emplace(identity.st_dev, identity.st_ino).second) {
      return walk_on();
    }
    result_.dirs_visited += 1;

    std::vector<ListedEntry> entries;
    if (const int failure = read_listing(fd.get(), entries); failure != 0) {
      if (is_root) return Err{scan_error("root_unreadable", util::os_error_text(failure))};
      unreadable();
      progress_check();
      return walk_on();
    }

    if (!is_root) {
      result_.directory_paths.push_back(directory.rel_path);
      // Clutter names are ASCII, so the raw bytes answer as the text would.
      const bool only_clutter =
          std::all_of(entries.begin(), entries.end(),
                      [](const ListedEntry& e) { return filter::is_os_junk_name(e.name); });
      if (only_clutter) {
        result_.dirs.push_back(directory.rel_path);
        if (config_.fingerprint) records_.push_back({directory.rel_path, true, 0, 0});
      }
    }

    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    for (const ListedEntry& entry : entries) {
      if (!classify(directory, fd.get(), entry, is_root)) break;
    }
    progress_check();
    return walk_on();
  }

  // Answers false when the budget stops this directory.
  bool classify(const QueuedDirectory& directory, int dir_fd, const ListedEntry& entry,
                bool at_root) {
    if (is_staging_file_name(entry.name)) return true;
    const std::string name = as_text(entry.name);
    const std::string rel_path =
        directory.rel_path.empty() ? name : directory.rel_path + "/" + name;
    if (filter::matches_excluded_path(rel_path, {}, filter_)) return true;

    unsigned char type = entry.type;
    struct stat metadata {};
    bool have_metadata = false;
    bool metadata_failed = false;
    if (type == DT_UNKNOWN) {
      if (::fstatat(dir_fd, entry.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0) {
        have_metadata = true;
        type = IFTODT(metadata.st_mode);
      } else {
        metadata_failed = true;
      }
    }
    if (type == DT_LNK) {
      progress_check();
      return true;
    }
    if (type == DT_DIR) return enter(directory, entry, name, rel_path, at_root);

    // Only regular files count as files; a pipe, socket or device is never listed.
    if (!metadata_failed && type != DT_REG) return true;
    if (!filter::is_tracked_file_name(name, filter_)) return true;
    if (!have_metadata && !metadata_failed) {
      if (::fstatat(dir_fd, entry.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0) {
        have_metadata = true;
        if (!S_ISREG(metadata.st_mode)) return true;  // replaced since the listing
      } else {
        metadata_failed = true;
      }
    }
    ScannedFile file;
    file.name = name;
    file.path = rel_path;
    file.abs_path = as_text(join_path(directory.abs_path, entry.name));
    if (have_metadata) {
      file.mtime_ms = unix_time_ms_integer(metadata.st_mtim);
      if (config_.fingerprint) {
        records_.push_back({rel_path, false, static_cast<std::uint64_t>(metadata.st_size),
                            nanoseconds_of(metadata.st_mtim)});
      }
    } else {
      fingerprint_valid_ = false;
    }
    result_.files.push_back(std::move(file));
    progress_check();
    return true;
  }

  // Reads the whole listing of an open directory; answers 0, or the errno of a failure part-way.
  int read_listing(int fd, std::vector<ListedEntry>& entries) {
    for (;;) {
      const ssize_t got = ::getdents64(fd, listing_buffer_.data(), listing_buffer_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (got == 0) return 0;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(listing_buffer_.data() + at);
        at += entry->d_reclen;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), entry->d_type});
      }
    }
  }

  bool enter(const QueuedDirectory& directory, const ListedEntry& entry, const std::string& name,
             const std::string& rel_path, bool at_root) {
    std::uint32_t depth = directory.depth + 1;
    if (at_root && config_.root_descend_only) {
      const auto& allowed = *config_.root_descend_only;
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return true;
      depth = 0;  // a second root for the depth limit
    } else if (filter::is_in_ignored_dir(rel_path, filter_)) {
      return true;
    }
    if (config_.max_depth && depth >= *config_.max_depth) return true;
    if (queue_.size() + result_.dirs_visited >= config_.dir_budget) {
      truncate();
      return false;
    }
    queue_.push_back({join_path(directory.abs_path, entry.name), rel_path, depth});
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
      progress_(ScanProgress{config_.scan_id, result_.dirs_visited, result_.files.size()});
    }
    last_report_ = now;
    dirs_at_last_report_ = result_.dirs_visited;
  }

  std::string root_;
  const ScanTreeConfig& config_;
  const filter::PathFilter& filter_;
  const ProgressSink& progress_;

  std::vector<char> listing_buffer_ = std::vector<char>(64 * 1024);
  std::deque<QueuedDirectory> queue_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  ScanTreeResult result_;
  std::vector<FingerprintRecord> records_;
  bool fingerprint_valid_ = true;
  Clock::time_point last_report_;
  std::uint32_t dirs_at_last_report_ = 0;
};

}  // namespace

nlohmann::ordered_json ScanTreeResult::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (fingerprint) out["fingerprint"] = *fingerprint;
  if (gitignore_content) out["gitignoreContent"] = *gitignore_content;
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (const ScannedFile& file : files) {
    listed.push_back(nlohmann::ordered_json{{"name", file.name},
                                            {"path", file.path},
                                            {"mtimeMs", file.mtime_ms},
                                            {"absPath", file.abs_path}});
  }
  out["files"] = std::move(listed);
  out["dirs"] = dirs;
  out["directoryPaths"] = directory_paths;
  out["dirsVisited"] = dirs_visited;
  out["truncated"] = truncated;
  out["unreadableDirs"] = unreadable_dirs;
  return out;
}

nlohmann::ordered_json ScanProgress::to_json() const {
  return nlohmann::ordered_json{
      {"scanId", scan_id}, {"dirsVisited", dirs_visited}, {"filesFound", files_found}};
}

Result<ScanTreeResult, command::CommandError> scan_tree(std::string_view root,
                                                        const ScanTreeConfig& config,
                                                        const ProgressSink& progress) {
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

  Walk walk(root, config, filter, progress);
  if (auto walked = walk.run(); !walked) return Err{std::move(walked).error()};
  ScanTreeResult result = std::move(walk.result());
  fingerprint_valid = fingerprint_valid && walk.fingerprint_valid();

  if (gitignore.kind != GitignoreState::Kind::not_read) {
    result.gitignore_content = gitignore.text;
  }

  if (config.fingerprint && fingerprint_valid && !result.truncated && result.unreadable_dirs == 0) {
    auto text = scan_config_text(config);
    if (!text) return Err{scan_error("scan_failed", std::move(text).error())};
    std::vector<FingerprintRecord>& records = walk.records();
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

Result<std::optional<std::string>, command::CommandError> scan_fingerprint(std::string_view root,
                                                                           ScanTreeConfig config) {
  config.emit_progress = false;
  config.fingerprint = true;
  auto scanned = scan_tree(root, config);
  if (!scanned) return Err{std::move(scanned).error()};
  return std::move(scanned->fingerprint);
}

void register_scan_commands(command::CommandTable& table) {
  table.add_task("fs_scan_tree", command::JobFailure::code("scan_failed"),
                 [](const command::Host& host, const command::InvokeRequest&,
                    command::Args& args) -> Result<command::TaskPlan, command::Rejection> {
                   auto root = args.text("root");
                   if (!root) return Err{command::Rejection(std::move(root).error())};
                   auto config = args.read("config", read_scan_tree_config);
                   if (!config) return Err{command::Rejection(std::move(config).error())};
                   return command::TaskPlan{
                       command::Job([host = host.share(), root = std::move(*root),
                                     config = std::move(*config)] {
                         const ProgressSink emit = [&host](const ScanProgress& report) {
                           host->emit(std::string(kScanProgressEvent), report.to_json());
                         };
                         auto scanned = scan_tree(root, config, emit);
                         if (!scanned) return command::reject(std::move(scanned).error());
                         return command::answer(scanned->to_json());
                       }),
                       true};
                 });
  table.add_task("fs_scan_fingerprint", command::JobFailure::runtime_text(),
                 [](const command::Host&, const command::InvokeRequest&,
                    command::Args& args) -> Result<command::TaskPlan, command::Rejection> {
                   auto root = args.text("root");
                   if (!root) return Err{command::Rejection(std::move(root).error())};
                   auto config = args.read("config", read_scan_tree_config);
                   if (!config) return Err{command::Rejection(std::move(config).error())};
                   return command::TaskPlan{
                       command::Job([root = std::move(*root), config = std::move(*config)] {
                         auto fingerprint = scan_fingerprint(root, config);
                         if (!fingerprint)
                           return command::reject(std::move(fingerprint).error().message);
                         nlohmann::ordered_json out;
                         out["fingerprint"] = *fingerprint ? nlohmann::ordered_json(**fingerprint)
                                                           : nlohmann::ordered_json(nullptr);
                         return command::answer(std::move(out));
                       }),
                       true};
                 });
}

}  // namespace tevra::fs
