/*
 * Lists the commits that changed a file, following it across renames, and finds the name it had in
 * each. The output of git log is cut at its NUL bytes into pieces; a commit's piece is followed by
 * raw entries and their paths, which read_raw_entries consumes while moving a shared index
 * forward. Both raw parsers stop after a rename or copy from an empty file, recognised by the
 * empty blob's id, which is cached per repository under a mutex. If the log with raw entries
 * fails, git_file_log falls back to a plain log under the requested name.
 */
#include "git/history.h"

#include <mutex>
#include <unordered_map>

#include "git/runner.h"
#include "util/utf8.h"

namespace tevra::git {
namespace {

// Five lines per commit: full id, short id, author name, author date and subject. The parsers
// depend on this order, and the subject comes last.
constexpr std::string_view kLogFormat = "--format=%H%n%h%n%an%n%aI%n%s";

// Empty parts are kept, and empty text gives one empty part. When `max_parts` is reached the last
// part holds the rest, separators included: "a b c" split at spaces into 2 gives "a" and "b c".
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() + 1 < max_parts) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) break;
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string_view trim_white(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// True for empty text, so the caller tests for that separately.
bool is_hex(std::string_view text) {
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// `mutex` guards `ids`, which maps a repository's path to its empty blob id.
struct EmptyBlobCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> ids;
};

EmptyBlobCache& empty_blob_cache() {
  static EmptyBlobCache cache;
  return cache;
}

}  // namespace

// The id depends on the repository's object format, SHA-1 or SHA-256, so git is asked instead of
// using a constant. Without -w, hash-object stores nothing in the repository.
std::optional<std::string> empty_blob_id(std::string_view repo_root) {
  std::string key(repo_root);
  if (auto canonical = canonicalize(std::filesystem::path(repo_root));
      canonical && util::is_valid_utf8(canonical->native())) {
    // With the canonical path, different spellings of one folder share an entry; otherwise the
    // spelling given is the key.
    key = canonical->native();
  }
  auto& cache = empty_blob_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.ids.find(key); found != cache.ids.end()) return found->second;
  }
  // The lock is not held while git runs; two misses at once both store the same id.
  auto output = run_git({"-C", std::string(repo_root), "hash-object", "-t", "blob", "--stdin"},
                        kDefaultGitRunOptions);
  // A failure is not cached, so the next call asks git again.
  if (!output || !output->success) return std::nullopt;
  const std::string decoded = util::utf8_lossy(output->standard_output);
  const std::string id(trim_white(decoded));
  if (id.empty() || !is_hex(id)) return std::nullopt;
  std::lock_guard lock(cache.mutex);
  cache.ids.emplace(std::move(key), id);
  return id;
}

namespace {

// The NUL-separated pieces of a `log -z --raw` output, empty ones left out.
std::vector<std::string_view> raw_log_pieces(std::string_view output) {
  std::vector<std::string_view> pieces;
  for (std::string_view piece : split(output, '\0', SIZE_MAX)) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

struct RawEntries {
  std::optional<std::string_view> path;  // the file's path in the commit; none for a merge
  bool boundary = false;                 // a rename or copy from an empty file
};

// Reads the raw entries that follow a commit's own piece, from pieces[next] on, and moves
// `next` past them and their paths. A renamed or copied entry gives its new path.
RawEntries read_raw_entries(const std::vector<std::string_view>& pieces, std::size_t& next,
                            const std::optional<std::string>& empty_blob) {
  // The first entry after a commit may carry a leading line feed, so ":" and "\n:" are both
  // accepted. Any other piece belongs to the next commit.
  const auto raw_entry = [](std::string_view piece) -> std::optional<std::string_view> {
    if (!piece.empty() && piece.front() == ':') return piece;
    if (piece.size() >= 2 && piece[0] == '\n' && piece[1] == ':') return piece.substr(1);
    return std::nullopt;
  };
  RawEntries out;
  while (next < pieces.size()) {
    auto entry = raw_entry(pieces[next]);
    if (!entry) break;
    next += 1;
    // In ":100644 100644 <old id> <new id> R100" field 2 is the old id and field 4 the status,
    // where R means renamed and C copied.
    const std::vector<std::string_view> fields = split(*entry, ' ', SIZE_MAX);
    const bool moved = fields.size() >= 5 && !fields[4].empty() &&
                       (fields[4].front() == 'C' || fields[4].front() == 'R');
    std::optional<std::string_view> entry_path;
    // An ordinary entry has one path. A moved one has the old path and then the new, so the second
    // read replaces the first; both must be consumed or the next path would be taken for a commit.
    if (next < pieces.size()) entry_path = pieces[next++];
    if (moved && next < pieces.size()) entry_path = pieces[next++];
    if (!out.path && entry_path) out.path = entry_path;
    // All empty files share one id, so a match with an empty old side does not show that the two
    // files are related.
    if (moved && empty_blob && fields.size() >= 3 && fields[2] == *empty_blob) out.boundary = true;
  }
  return out;
}

}  // namespace

// The pieces "c1", ":... M", "b.md", "c2", ":... R100", "a.md", "b.md" give b.md for both commits.
// A boundary commit is itself included; older ones are not.
FilePaths parse_file_paths(std::string_view output, const std::optional<std::string>& empty_blob) {
  const std::vector<std::string_view> pieces = raw_log_pieces(output);
  FilePaths result;
  std::size_t next = 0;
  while (next < pieces.size()) {
    const std::string sha(trim_white(pieces[next++]));
    const RawEntries raw = read_raw_entries(pieces, next, empty_blob);
    if (!raw.path) continue;  // a merge, for example: no pair
    result.entries.push_back(CommitPath{sha, std::string(*raw.path)});
    if (raw.boundary) {
      result.boundary = sha;
      break;
    }
  }
  return result;
}

std::vector<CommitEntry> parse_file_log(std::string_view output, std::string_view rel,
                                        const std::optional<std::string>& empty_blob) {
  const std::vector<std::string_view> pieces = raw_log_pieces(output);
  std::vector<CommitEntry> entries;
  std::size_t next = 0;
  while (next < pieces.size()) {
    std::string_view commit = pieces[next++];
    while (!commit.empty() && commit.front() == '\n') commit.remove_prefix(1);
    while (!commit.empty() && commit.back() == '\n') commit.remove_suffix(1);
    // Runs before the commit's piece is checked, so that skipping a malformed commit also skips
    // its entries.
    const RawEntries raw = read_raw_entries(pieces, next, empty_blob);
    std::vector<std::string_view> parts = split(commit, '\n', 5);
    // An empty subject leaves nothing after the date once the line feeds are trimmed, so four
    // parts are a valid commit with an empty subject.
    if (parts.size() == 4) parts.emplace_back();
    if (commit.empty() || parts.size() != 5) continue;
    entries.push_back(CommitEntry{std::string(parts[0]), std::string(parts[1]),
                                  std::string(parts[2]), std::string(parts[3]),
                                  std::string(parts[4]), std::string(raw.path.value_or(rel))});
    if (raw.boundary) break;
  }
  return entries;
}

GitResult<std::optional<FilePaths>> log_file_paths(std::string_view repo_root, std::string_view rel,
                                                   std::optional<std::string_view> start,
                                                   std::optional<unsigned> limit) {
  // The full empty blob id can be matched against the raw entries because --no-abbrev prints their
  // ids in full.
  const std::optional<std::string> empty_blob = empty_blob_id(repo_root);
  std::vector<std::string> args = {"-C",    std::string(repo_root), "log",        "--follow", "-z",
                                   "--raw", "--no-abbrev",          "--format=%H"};
  if (limit) {
    args.emplace_back("-n");
    args.push_back(std::to_string(*limit));
  }
  // The start commit must stand before "--"; after it git would read it as a path.
  if (start) args.emplace_back(*start);
  args.emplace_back("--");
  args.emplace_back(rel);
  auto output = run_git(args, kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  // Git ran but refused: an empty optional, which callers can tell from the error returned when
  // the run itself failed.
  if (!output->success) return std::optional<FilePaths>();
  return std::optional<FilePaths>(parse_file_paths(output->standard_output, empty_blob));
}

std::vector<CommitEntry> parse_commit_log(std::string_view output, std::string_view rel,
                                          const FilePaths& paths) {
  // Keys and values are views into `paths`, which outlives the map. If a commit appears twice,
  // emplace keeps its first path.
  std::unordered_map<std::string_view, std::string_view> path_of;
  for (const auto& entry : paths.entries) path_of.emplace(entry.sha, entry.path);
  std::vector<CommitEntry> entries;
  for (std::string_view piece : split(output, '\0', SIZE_MAX)) {
    while (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (piece.empty()) continue;
    std::vector<std::string_view> parts = split(piece, '\n', 5);
    if (parts.size() == 4) parts.emplace_back();
    if (parts.size() != 5) continue;
    const auto found = path_of.find(parts[0]);
    entries.push_back(CommitEntry{
        std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3]),
        std::string(parts[4]), std::string(found == path_of.end() ? rel : found->second)});
    // The boundary commit is already in the list when the loop stops.
    if (paths.boundary && *paths.boundary == entries.back().sha) break;
  }
  return entries;
}

GitResult<std::vector<CommitEntry>> git_file_log(std::string_view repo_root, std::string_view rel,
                                                 const Roots& roots) {
  if (auto checked = check_worktree_path(repo_root, rel, roots); !checked) {
    return Err{std::move(checked).error()};
  }
  if (auto reach = check_repo_root_reach(repo_root, roots); !reach) {
    return Err{std::move(reach).error()};
  }
  // One log gives both the commits and, in their raw entries, the file's path in each: git
  // follows the file once, so a history costs what the same log costs on its own.
  const std::optional<std::string> empty_blob = empty_blob_id(repo_root);
  auto output = run_git({"-C", std::string(repo_root), "log", "--follow", "-z", "--raw",
                         "--no-abbrev", std::string(kLogFormat), "--", std::string(rel)},
                        kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  if (output->success) {
    return parse_file_log(output->standard_output, rel, empty_blob);
  }
  // The raw entries could not be read: the history is still listed, under the requested name.
  output = run_git({"-C", std::string(repo_root), "log", "--follow", "-z", std::string(kLogFormat),
                    "--", std::string(rel)},
                   kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  // If the plain log fails too, as in a repository without commits, the history is empty rather
  // than an error.
  if (!output->success) return std::vector<CommitEntry>();
  warn("per-commit path resolution failed; rename-aware diffing is degraded for this file");
  // With an empty FilePaths each commit gets the requested name, and no boundary cuts the list
  // short.
  return parse_commit_log(output->standard_output, rel, FilePaths{});
}

}  // namespace tevra::git
