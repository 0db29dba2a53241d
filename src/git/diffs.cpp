/*
 * Gets unified diffs of one file by running git and passing its text on. The four entry points
 * check paths, commit ids and the repository root before asking git for a diff, and return the
 * first error met. git_commit_diff hands a file renamed by the commit to git_range_diff, and diffs
 * that read the working copy build their arguments through working_copy_diff_args, which first
 * looks up the repository's filters. When the older version has another name than the working
 * file, its bytes go into a scratch file that lasts until the function returns. Calls share the
 * counter behind the scratch names.
 */
#include "git/diffs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "git/runner.h"
#include "platform/unique_fd.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace tevra::git {
namespace {

namespace fs = std::filesystem;

// The number of context lines is the largest 32-bit signed integer, so unchanged text is not cut
// out and a changed text file comes whole in one hunk.
constexpr std::string_view kWholeFile = "--unified=2147483647";
constexpr std::string_view kMissingVersion =
    "that file did not exist under the requested name at one of the selected versions";

// Git's name for a file inside a commit: "abcd" and "notes/a.md" give "abcd:notes/a.md". The path
// counts from the repository's top, not from the current folder.
std::string spec_of(std::string_view sha, std::string_view path) {
  return std::string(sha) + ":" + std::string(path);
}

FileDiff plain_diff(std::string diff) {
  return FileDiff{std::move(diff), std::nullopt, false, std::nullopt};
}

// Because hexadecimal digits alone pass, an accepted id cannot start with a dash or hold a colon
// when it is placed among git's arguments.
GitStatus check_sha(std::string_view sha) {
  if (!is_valid_commit_id(sha)) return fail("invalid_commit_sha", "not a valid commit id");
  return passed();
}

// The lines are views into `text`, which must outlive them. A line feed at the end opens no
// further line, but empty lines inside are kept: "a\n\nb\n" gives "a", "" and "b". One carriage
// return before the line feed is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Git object ids have 40 hexadecimal digits with SHA-1 and 64 with SHA-256; an abbreviated id is
// refused.
bool is_full_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) && is_valid_commit_id(text);
}

// Runs of white space count as one separator, and blank text gives no words. The words are views
// into `text`. After a last word without trailing space `at` becomes npos, which ends the loop.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(" \t\r\n\f\v", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = text.find_first_of(" \t\r\n\f\v", at);
    words.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    at = end;
  }
  return words;
}

// `cat-file -e` prints no content and answers through its exit status. A git run that fails for
// another reason also gives false, so callers use this to choose an error after a failure, not as
// proof that the file is missing.
bool blob_exists_at(std::string_view repo_root, std::string_view sha, std::string_view path) {
  auto output = run_git({"-C", std::string(repo_root), "cat-file", "-e", spec_of(sha, path)},
                        kDefaultGitRunOptions);
  return output && output->success;
}

// The previous history entry's commit, when the file is the same object in both commits.
std::optional<std::string> same_blob_as_previous(std::string_view repo_root, std::string_view rel,
                                                 std::string_view sha, std::string_view diff,
                                                 const std::optional<CommitPath>& previous) {
  // A hunk means that the content changed, so git is asked only when the diff has none, as with a
  // pure rename or a change of mode.
  if (has_hunk_header(diff) || !previous) return std::nullopt;
  GitRunOptions options = kDefaultGitRunOptions;
  // In a partial clone git may fetch missing objects on demand; this setting stops that, so the
  // comparison does not wait on the network.
  options.env = {{"GIT_NO_LAZY_FETCH", "1"}};
  // Only names are turned into ids here; the file's content is not read. Replacement objects are
  // ignored so that the ids are those the commits really record.
  auto output =
      run_git({"--no-replace-objects", "-C", std::string(repo_root), "rev-parse", "--revs-only",
               "--end-of-options", spec_of(sha, rel), spec_of(previous->sha, previous->path)},
              options);
  if (!output || !output->success) return std::nullopt;
  const std::string decoded = util::utf8_lossy(output->standard_output);
  const auto lines = lines_of(decoded);
  // A blob's id is computed from its content, so equal ids mean equal bytes. Both names must have
  // resolved: a single line, or a first line that is not a full id, counts as no match.
  if (lines.size() == 2 && is_full_object_id(lines[0]) && lines[1] == lines[0]) {
    return previous->sha;
  }
  return std::nullopt;
}

// Atomic because scratch files may be written on several threads at once; each fetch_add hands out
// a different number.
std::atomic<std::uint64_t> scratch_counter{0};

}  // namespace

// Checks the form alone; whether such a commit exists is left to git. The shortest length
// accepted, 4, is also the shortest abbreviation git takes.
bool is_valid_commit_id(std::string_view sha) {
  if (sha.size() < 4 || sha.size() > 64) return false;
  for (const char c : sha) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// File content in a unified diff is prefixed with a space, plus or minus, so text that itself
// begins with "@@ " does not match. The "@@@ " header of a combined diff does not match either.
bool has_hunk_header(std::string_view diff) {
  for (const auto line : lines_of(diff)) {
    if (line.starts_with("@@ ")) return true;
  }
  return false;
}

// The move constructor leaves the source's path empty, so a file handed on to a new holder is not
// deleted by the old one.
ScratchFile::~ScratchFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<ScratchFile> write_scratch_blob(const fs::path& cache_dir, std::string_view bytes) {
  const std::uint64_t serial = scratch_counter.fetch_add(1);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0 instead of a negative number in the file name.
  const auto nanos =
      since_epoch.count() < 0
          ? 0
          : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const fs::path folder = cache_dir / kScratchFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return err(util::os_error_text(error.value()));
  // Process 812 with serial 3 gives "historical-812-3-<nanoseconds>.tmp". The serial separates
  // calls within a process, the process id separates running processes, and the time separates a
  // new file from one left by an earlier process with the same id.
  const fs::path path = folder / ("historical-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(serial) + "-" + std::to_string(nanos) + ".tmp");
  // O_EXCL makes an existing name an error instead of overwriting it, and O_NOFOLLOW refuses a
  // link in the last part of the path. Mode 0600 keeps the file's content from other users, and
  // O_CLOEXEC keeps the descriptor out of the git processes started later.
  platform::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) return err(util::last_os_error_text());
  ScratchFile scratch(path);  // from here on the file goes when the scratch does
  std::size_t written = 0;
  // One write may take fewer bytes than offered, so the loop goes on from what was written: 10
  // bytes of which 6 were taken leave 4 for the next turn. A call interrupted by a signal is
  // repeated. Empty input skips the loop and leaves an empty file.
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return err(util::last_os_error_text());
    written += static_cast<std::size_t>(put);
  }
  // Closed by hand because close can report a write error that would otherwise go unnoticed.
  // release() gives up ownership first, so the descriptor is not closed a second time.
  if (::close(file.release()) != 0) return err(util::last_os_error_text());
  return scratch;
}

GitResult<FileDiff> git_range_diff(std::string_view repo_root, std::string_view older_path,
                                   std::string_view older_sha, std::string_view newer_path,
                                   std::string_view newer_sha, const Roots& roots) {
  if (auto c = check_repo_relative_path(older_path); !c) return Err{std::move(c).error()};
  if (auto c = check_repo_relative_path(newer_path); !c) return Err{std::move(c).error()};
  if (auto c = check_sha(older_sha); !c) return Err{std::move(c).error()};
  if (auto c = check_sha(newer_sha); !c) return Err{std::move(c).error()};
  if (auto c = check_repo_root_reach(repo_root, roots); !c) return Err{std::move(c).error()};
  const std::string root(repo_root);
  // Naming two blobs compares their contents directly, so the paths may differ and rename
  // detection is not needed. The options leave out external diff programs and text converters, so
  // the stored text is what gets compared.
  auto output = run_git(
      {"-C", root, "-c", "diff.external=", "diff", "--no-ext-diff", "--no-textconv",
       std::string(kWholeFile), spec_of(older_sha, older_path), spec_of(newer_sha, newer_path)},
      kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  if (output->success) return plain_diff(util::utf8_lossy(output->standard_output));
  warn("explicit commit range diff failed");
  // The versions are probed only after a failure, so a diff that works costs one git run. The
  // probe separates a name missing from a commit from other failures.
  if (!blob_exists_at(repo_root, older_sha, older_path) ||
      !blob_exists_at(repo_root, newer_sha, newer_path)) {
    return fail("historical_path_not_found", kMissingVersion);
  }
  return fail("git_command_failed", "could not read that commit range");
}

GitResult<FileDiff> git_commit_diff(std::string_view repo_root, std::string_view rel,
                                    std::string_view sha, const Roots& roots) {
  if (auto c = check_repo_relative_path(rel); !c) return Err{std::move(c).error()};
  if (auto c = check_sha(sha); !c) return Err{std::move(c).error()};
  if (auto c = check_repo_root_reach(repo_root, roots); !c) return Err{std::move(c).error()};
  const std::string root(repo_root);

  // Prints the commit followed by its parents on one line: one word is a root commit, two an
  // ordinary commit, three or more a merge. If this fails, the code goes on as for an ordinary
  // commit without a predecessor, and the later `show` reports the error.
  auto parents = run_git({"-C", root, "rev-list", "--parents", "-n", "1", std::string(sha)},
                         kDefaultGitRunOptions);
  if (!parents) return Err{std::move(parents).error()};
  bool merge = false;
  std::optional<CommitPath> previous;
  if (parents->success) {
    const std::string decoded = util::utf8_lossy(parents->standard_output);
    const auto words = words_of(decoded);
    merge = words.size() > 2;
    if (words.size() == 2) {
      // Starting at `sha` with a limit of 2 gives this commit and the one that changed the file
      // before it, which need not be the direct parent.
      auto entries = log_file_paths(repo_root, rel, sha, 2);
      if (!entries) return Err{std::move(entries).error()};
      if (*entries) {
        const auto& list = (*entries)->entries;
        // The first entry must be the requested commit itself; if that commit did not touch the
        // file, the log starts at an older one and no predecessor is set. The log prints full ids
        // and the comparison is exact, so an abbreviated `sha` does not match here.
        if (list.size() >= 2 && list[0].sha == sha) previous = list[1];
      }
    }
  }

  FileDiff result;
  // For a.md renamed to b.md, a `show` limited to b.md would hide the old name and present the
  // whole file as new.
  if (previous && previous->path != rel) {
    // The file had another name before this commit: compare it under both names.
    auto renamed = git_range_diff(repo_root, previous->path, previous->sha, rel, sha, roots);
    if (!renamed) return renamed;
    result = std::move(*renamed);
  } else {
    std::vector<std::string> args = {"-C",
                                     root,
                                     "-c",
                                     "diff.external=",
                                     "show",
                                     "--no-ext-diff",
                                     "--no-textconv",
                                     "--format=",
                                     "--full-index",
                                     std::string(kWholeFile)};
    // A merge is shown against its first parent: a combined diff has no hunks the page reads.
    if (merge) args.emplace_back("--diff-merges=first-parent");
    // The commit must come before "--" and the path after it, so that git cannot take one for the
    // other.
    args.emplace_back(sha);
    args.emplace_back("--");
    args.emplace_back(rel);
    auto output = run_git(args, kDefaultGitRunOptions);
    if (!output) return Err{std::move(output).error()};
    if (!output->success) {
      warn("show failed for a commit diff");
      return fail("git_command_failed", "could not read that commit's diff");
    }
    result.diff = util::utf8_lossy(output->standard_output);
    // Without hunks the text does not say whether a side was an empty file. The empty blob's id
    // can be compared with the ids in the index line, which --full-index prints in full.
    if (!has_hunk_header(result.diff)) result.empty_blob = empty_blob_id(repo_root);
  }
  // Must run after result.diff is set, since it reads the diff for hunks. A pure rename ends here
  // with the older commit's id and the flag set.
  result.previous_sha = same_blob_as_previous(repo_root, rel, sha, result.diff, previous);
  result.same_bytes_as_previous = result.previous_sha.has_value();
  return result;
}

namespace {

// A repository's own configuration may name filter programs that git runs on the working copy
// ("clean", "process"). Viewing a note's uncommitted changes must not start a program the
// repository chose, so those filters are switched off for the diff; filters the user set up
// for themselves (large-file storage, say) still apply.
GitResult<std::vector<std::string>> without_repository_filters(const std::string& root) {
  // Each line of the answer is a scope, a tab and a key, such as "local", then
  // "filter.mark.clean"; the values are not read.
  auto listed =
      run_git({"-C", root, "config", "--show-scope", "--name-only", "--get-regexp", "^filter\\."},
              kDefaultGitRunOptions);
  if (!listed) return Err{std::move(listed).error()};
  std::vector<std::string> overrides;
  if (!listed->success) {
    if (listed->code == 1) return overrides;  // nothing configured
    warn("reading the repository's filters failed");
    return fail("git_command_failed", "could not read uncommitted changes");
  }
  std::string_view rest = listed->standard_output;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view scope = line.substr(0, tab);
    const std::string_view key = line.substr(tab + 1);
    // "local" and "worktree" are the repository's own configuration files; system-wide and user
    // settings have other scopes and are skipped.
    if (scope != "local" && scope != "worktree") continue;
    if (key.ends_with(".clean") || key.ends_with(".process") || key.ends_with(".smudge")) {
      // "filter.mark.clean" becomes "-c" and "filter.mark.clean=". Command-line settings outrank
      // the configuration files, and git runs no command for an empty one.
      overrides.emplace_back("-c");
      overrides.push_back(std::string(key) + "=");
    }
  }
  return overrides;
}

// `args` for a diff that reads the working copy, with the repository's filters switched off.
GitResult<std::vector<std::string>> working_copy_diff_args(const std::string& root,
                                                           std::vector<std::string> diff_args) {
  auto overrides = without_repository_filters(root);
  if (!overrides) return Err{std::move(overrides).error()};
  // Git reads "-c" settings only before the subcommand's name, so the overrides go in front of
  // `diff_args`, which contains "diff" itself.
  std::vector<std::string> args{"-C", root};
  args.insert(args.end(), overrides->begin(), overrides->end());
  args.insert(args.end(), diff_args.begin(), diff_args.end());
  return args;
}

}  // namespace

GitResult<FileDiff> git_working_diff(std::string_view repo_root, std::string_view rel,
                                     const Roots& roots) {
  if (auto c = check_worktree_path(repo_root, rel, roots); !c) return Err{std::move(c).error()};
  if (auto c = check_repo_root_reach(repo_root, roots); !c) return Err{std::move(c).error()};
  const std::string root(repo_root);
  auto head =
      run_git({"-C", root, "rev-parse", "--verify", "--quiet", "HEAD"}, kDefaultGitRunOptions);
  if (!head) return Err{std::move(head).error()};
  // HEAD does not resolve in a repository without commits; the answer is then an empty diff, not
  // an error.
  if (!head->success) return plain_diff({});
  // Comparing with HEAD shows staged and unstaged changes together. An untracked file gives empty
  // text, since git diff does not list it.
  auto args = working_copy_diff_args(
      root, {"-c", "diff.external=", "diff", "--no-ext-diff", "--no-textconv", "HEAD",
             std::string(kWholeFile), "--", std::string(rel)});
  if (!args) return Err{std::move(args).error()};
  auto output = run_git(*args, kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  if (!output->success) {
    warn("diff HEAD failed");
    return fail("git_command_failed", "could not read uncommitted changes");
  }
  return plain_diff(util::utf8_lossy(output->standard_output));
}

GitResult<FileDiff> git_working_diff_against(std::string_view repo_root,
                                             std::string_view older_path,
                                             std::string_view older_sha, std::string_view rel,
                                             const Roots& roots, const fs::path& cache_dir) {
  if (auto c = check_repo_relative_path(older_path); !c) return Err{std::move(c).error()};
  if (auto c = check_sha(older_sha); !c) return Err{std::move(c).error()};
  if (auto c = check_worktree_path(repo_root, rel, roots); !c) return Err{std::move(c).error()};
  if (auto c = check_repo_root_reach(repo_root, roots); !c) return Err{std::move(c).error()};
  const std::string root(repo_root);

  // Under one name git can compare the commit with the working copy itself. Under two names the
  // older version must first be written out, as below.
  if (older_path == rel) {
    auto args = working_copy_diff_args(
        root, {"-c", "diff.external=", "diff", "--no-ext-diff", "--no-textconv",
               std::string(older_sha), std::string(kWholeFile), "--", std::string(rel)});
    if (!args) return Err{std::move(args).error()};
    auto output = run_git(*args, kDefaultGitRunOptions);
    if (!output) return Err{std::move(output).error()};
    if (!output->success) {
      warn("direct historical working-tree diff failed");
      return fail("git_command_failed", "could not read uncommitted changes");
    }
    return plain_diff(util::utf8_lossy(output->standard_output));
  }

  auto older = run_git({"-C", root, "-c", "diff.external=", "show", "--no-ext-diff",
                        "--no-textconv", spec_of(older_sha, older_path)},
                       kDefaultGitRunOptions);
  if (!older) return Err{std::move(older).error()};
  if (!older->success) {
    warn("historical blob read for working diff failed");
    if (blob_exists_at(repo_root, older_sha, older_path)) {
      return fail("git_command_failed", "could not read that commit's file");
    }
    return fail("historical_path_not_found", kMissingVersion);
  }
  // The raw bytes are written, not the UTF-8 repaired text, so that the repair does not show up as
  // a change.
  auto scratch = write_scratch_blob(cache_dir, older->standard_output);
  if (!scratch) return Err{scratch_failed_error(scratch.error())};
  // `scratch` owns the file and must stay alive until the diff has run; a return on any path below
  // removes it.
  const std::string& scratch_path = scratch->path().native();
  const fs::path working = fs::path(repo_root) / fs::path(rel);
  // Stays in place when the working file cannot be found, so the diff shows the older text as
  // wholly deleted.
  std::string newer_side = "/dev/null";
  struct stat info {};
  if (::stat(working.c_str(), &info) == 0) {
    newer_side = working.native();
  }
  auto args = working_copy_diff_args(
      root, {"-c", "diff.external=", "diff", "--no-ext-diff", "--no-textconv", "--no-index",
             std::string(kWholeFile), "--", scratch_path, newer_side});
  if (!args) return Err{std::move(args).error()};
  auto output = run_git(*args, kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  // With --no-index git exits with 0 for equal files and 1 for different ones, so 1 is a normal
  // answer here and `success` cannot be used.
  if (output->code != 0 && output->code != 1) {
    warn("explicit working-tree diff failed");
    return fail("git_command_failed", "could not read uncommitted changes");
  }
  return plain_diff(util::utf8_lossy(output->standard_output));
}

}  // namespace tevra::git
