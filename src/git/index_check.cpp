/*
 * Answers two questions about a repository's index. One is a version text built from the index
 * file's time and size, found without starting git. The other is whether a moved file still holds
 * what is staged under its old path: git hashes the file's raw bytes, and if the id differs, the
 * stored blob is loaded to see whether only CRLF line endings separate the two. The file's
 * metadata is read before the hash, after it and after the byte read, and a changed size or time
 * makes the answer false.
 */
#include "git/index_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "git/runner.h"
#include "platform/unique_fd.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace tevra::git {
namespace {

namespace fs = std::filesystem;

// Bounds only the CRLF comparison, which holds the file and the blob in memory; the hash
// comparison before it has no size check of its own.
constexpr std::uint64_t kCompareLimit = 0x2000000;  // 32 MiB of working file
// The longest ".git" file accepted. The read asks for one byte more, so a file of exactly 4096
// bytes can be told from a longer one.
constexpr std::size_t kGitFileLimit = 4096;

// Keeps empty pieces: "a,b," split at ',' gives "a", "b" and "", and empty input gives one empty
// piece, so callers strip or skip the last one. The pieces are views into `bytes`, whose buffer
// must outlive them.
std::vector<std::string_view> split_at(std::string_view bytes, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(bytes.substr(start));
      return pieces;
    }
    pieces.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view trim_white(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::optional<struct stat> stat_following(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The whole milliseconds of a time's nanosecond part: the time it is compared with carries no
// finer digits.
long whole_milliseconds(long nanoseconds) {
  // Integer division cuts rather than rounds: 123999999 gives 123.
  return nanoseconds / 1000000;
}

// Both public checks refuse such a time; in mtime_ns the cast to unsigned would turn negative
// seconds into a huge number.
bool before_epoch(const struct stat& info) {
  return info.st_mtim.tv_sec < 0;
}

// Reads up to `limit` bytes; errors are the system's text.
Result<std::string> read_up_to(int fd, std::size_t limit) {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() < limit) {
    // Never asks for more than is left of the limit, so the result can't exceed it. A caller that
    // must notice a longer file passes its limit plus one.
    const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
    const ssize_t got = ::read(fd, chunk, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return err(util::last_os_error_text());
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The git directory that a ".git" file of a linked work tree or submodule names.
std::optional<fs::path> git_dir_from_file(const fs::path& dot_git, const fs::path& root) {
  // O_NONBLOCK keeps the open from waiting if the path has become a pipe since the caller's stat;
  // fstat then judges the file actually opened, not the name.
  platform::UniqueFd file(::open(dot_git.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto text = read_up_to(file.get(), kGitFileLimit + 1);
  if (!text || text->size() > kGitFileLimit || !util::is_valid_utf8(*text)) return std::nullopt;
  const std::string_view line = trim_white(*text);
  constexpr std::string_view kPrefix = "gitdir: ";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  const fs::path named(line.substr(kPrefix.size()));
  // A relative name counts from the root: "gitdir: ../main/.git/worktrees/a" in /w/a becomes
  // /w/a/../main/.git/worktrees/a, whose ".." is resolved when the caller canonicalizes it.
  return named.is_absolute() ? named : root / named;
}

std::uint64_t mtime_ns(const struct stat& info) {
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ULL +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
}

// Compares down to the nanosecond, finer than the millisecond check against last_modified, so a
// rewrite within the same millisecond can still show.
bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

GitResult<struct stat> read_metadata(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return Err{path_not_found_error(util::last_os_error_text())};
  return info;
}

}  // namespace

// Accepts one leading '+' and then digits only: "+12" gives 12, while "", "+", "-1" and "1 2" give
// none. A number past 64 bits, such as 18446744073709551616, makes from_chars report an error and
// also gives none.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Goes from ".git" to the git directory, directly when it is a folder and through its "gitdir: "
// line when it is a file, then stats the index there. Each failure gives none. A time of
// 1700000000 s and 5 ns with 1200 bytes gives "1700000000000000005:1200".
std::optional<std::string> git_index_version(std::string_view repo_root) {
  auto root = canonicalize(fs::path(repo_root));
  if (!root) return std::nullopt;
  // A ".git" that is a link to elsewhere resolves outside the repository and is refused here.
  auto dot_git = resolve_within_roots(*root / ".git", {root->native()});
  if (!dot_git) return std::nullopt;
  auto info = stat_following(*dot_git);
  if (!info) return std::nullopt;
  fs::path git_dir;
  if (S_ISDIR(info->st_mode)) {
    git_dir = *dot_git;
  } else if (S_ISREG(info->st_mode)) {
    if (static_cast<std::uint64_t>(info->st_size) > kGitFileLimit) return std::nullopt;
    auto named = git_dir_from_file(*dot_git, *root);
    if (!named) return std::nullopt;
    git_dir = std::move(*named);
  } else {
    return std::nullopt;
  }
  // The git directory of a linked work tree may lie outside the repository folder, so the index is
  // held to that directory itself: an index that links out of it is refused.
  auto index = resolve_within_roots(git_dir / "index", {git_dir.native()});
  if (!index) return std::nullopt;
  auto index_info = stat_following(*index);
  if (!index_info || !S_ISREG(index_info->st_mode) || before_epoch(*index_info)) {
    return std::nullopt;
  }
  return std::to_string(mtime_ns(*index_info)) + ":" + std::to_string(index_info->st_size);
}

GitResult<bool> attributes_allow_raw_compare(std::string_view repo_root, std::string_view rel) {
  auto output =
      run_git({"-C", std::string(repo_root), "check-attr", "-z", "--all", "--", std::string(rel)},
              kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  if (!output->success) return false;
  std::string_view text = output->standard_output;
  // With -z git prints path, attribute and value, each ended by NUL, so a file with no attributes
  // prints nothing, and after the last NUL is removed the pieces must come in threes.
  if (text.empty()) return true;
  if (text.back() != '\0') return false;
  text.remove_suffix(1);
  const auto pieces = split_at(text, '\0');
  if (pieces.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < pieces.size(); i += 3) {
    const std::string_view attribute = pieces[i + 1];
    if (pieces[i] != rel) return false;
    // These three can change content between the working file and the blob: ident expands
    // keywords, filter runs a program, working-tree-encoding re-encodes. Other attributes, such as
    // text and eol, don't block the comparison.
    if (attribute.empty() || attribute == "ident" || attribute == "filter" ||
        attribute == "working-tree-encoding") {
      return false;
    }
  }
  return true;
}

GitResult<bool> git_index_matches_file(std::string_view old_path, std::string_view new_path,
                                       const Roots& roots, double last_modified) {
  if (last_modified == 0) return false;
  // The old path may be gone from disk after the move; git_repo_root then finds it through its
  // folder and still requires git to track it.
  auto location = git_repo_root(old_path, roots);
  if (!location) return Err{std::move(location).error()};
  if (!*location) return false;
  const std::string root = (*location)->root;
  const std::string old_rel = (*location)->rel_path;

  auto new_file = resolve_within_roots(fs::path(new_path), roots);
  if (!new_file) return Err{std::move(new_file).error()};
  auto first = read_metadata(*new_file);
  if (!first) return Err{std::move(first).error()};
  // Only a regular file is read: a pipe or device under a note's name is never opened.
  if (before_epoch(*first) || !S_ISREG(first->st_mode)) return false;
  // 1700000000 s and 123999999 ns become 1700000000123. Whole milliseconds of this size are exact
  // in a double, so testing for equality is sound.
  const double seen_ms = static_cast<double>(first->st_mtim.tv_sec) * 1000.0 +
                         static_cast<double>(whole_milliseconds(first->st_mtim.tv_nsec));
  if (seen_ms != last_modified) return false;

  auto listed = run_git({"-C", root, "ls-files", "-s", "-z", "--", old_rel}, kDefaultGitRunOptions);
  if (!listed) return Err{std::move(listed).error()};
  if (!listed->success) return false;
  std::vector<std::string_view> entries;
  for (const auto piece : split_at(listed->standard_output, '\0')) {
    if (!piece.empty()) entries.push_back(piece);
  }
  // An entry reads "100644 <id> 0", a tab and the path. A path in an unresolved merge has several
  // entries, one for each stage, and is refused here.
  if (entries.size() != 1) return false;
  // Cutting at the tab first keeps spaces in the file name from adding fields. The modes admit
  // regular files only, not links or submodules, and stage 0 is the merged entry.
  const auto fields = split_at(entries[0].substr(0, entries[0].find('\t')), ' ');
  if (fields.size() != 3 || (fields[0] != "100644" && fields[0] != "100755") || fields[2] != "0") {
    return false;
  }
  const std::string_view index_id = fields[1];

  if (!is_inside(*new_file, root)) return false;
  const std::string new_rel = relative_inside(*new_file, root);
  if (!util::is_valid_utf8(new_rel)) return fail("invalid_path", "path is not valid UTF-8");

  // --no-filters hashes the bytes as they are on disk; otherwise git could first convert them by
  // the path's attributes and settings, and the match would no longer speak for the raw bytes.
  auto hashed =
      run_git({"-C", root, "hash-object", "--no-filters", "--", new_rel}, kDefaultGitRunOptions);
  if (!hashed) return Err{std::move(hashed).error()};
  auto second = read_metadata(*new_file);
  if (!second) return Err{std::move(second).error()};
  // The hash counts only if the file kept its size and time while git was reading it.
  if (!same_state(*first, *second) || !hashed->success) return false;
  const std::string hash_text = util::utf8_lossy(hashed->standard_output);
  if (trim_white(hash_text) == index_id) return attributes_allow_raw_compare(root, old_rel);

  // Not the same bytes: perhaps the same text with CRLF line endings.
  if (static_cast<std::uint64_t>(first->st_size) > kCompareLimit) return false;
  if (!util::is_valid_utf8(index_id)) {
    return fail("invalid_blob", "invalid utf-8 sequence in the index's object id");
  }
  // In a partial clone, reading an absent object would make git fetch it from the remote. With
  // this setting cat-file fails instead and the answer is false.
  GitRunOptions no_fetch = kDefaultGitRunOptions;
  no_fetch.env = {{"GIT_NO_LAZY_FETCH", "1"}};
  auto sized = run_git(
      {"--no-replace-objects", "-C", root, "cat-file", "-s", std::string(index_id)}, no_fetch);
  if (!sized) return Err{std::move(sized).error()};
  if (!sized->success) return false;
  const std::string size_text = util::utf8_lossy(sized->standard_output);
  const auto blob_size = parse_u64_decimal(trim_white(size_text));
  // Adding carriage returns can only lengthen text, so a blob larger than the file can't match.
  // Asking for the size first also avoids loading such a blob.
  if (!blob_size || *blob_size > static_cast<std::uint64_t>(first->st_size)) return false;
  auto blob = run_git(
      {"--no-replace-objects", "-C", root, "cat-file", "blob", std::string(index_id)}, no_fetch);
  if (!blob) return Err{std::move(blob).error()};
  const std::string& content = blob->standard_output;
  if (!blob->success || content.size() != *blob_size ||
      content.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
    return false;
  }
  // Each line feed must have gained one carriage return: a blob of 100 bytes with 4 line feeds
  // needs a file of 104. Blobs that already hold a carriage return or a NUL were refused above.
  const auto line_feeds =
      static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));
  if (static_cast<std::uint64_t>(first->st_size) != *blob_size + line_feeds) return false;

  platform::UniqueFd file(::open(new_file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return Err{file_read_failed_error(util::last_os_error_text())};
  auto bytes = read_up_to(file.get(), kCompareLimit + 1);
  file.reset();
  if (!bytes) return Err{file_read_failed_error(bytes.error())};
  if (bytes->size() > kCompareLimit ||
      bytes->size() != static_cast<std::uint64_t>(first->st_size)) {
    return false;
  }
  // A third look, after the read, ties the bytes in memory to the state that was checked at the
  // start.
  auto third = read_metadata(*new_file);
  if (!third) return Err{std::move(third).error()};
  if (!same_state(*first, *third) || !equals_with_crlf(*bytes, content)) return false;
  return attributes_allow_raw_compare(root, old_rel);
}

}  // namespace tevra::git
