/*
 * Resolves paths to canonical form, holds them to the tracked folders and finds the repository
 * around a file or folder. Containment is tested on canonical paths, after links and ".." are
 * resolved, and callers go on with the canonical path that comes back. The repository lookups pass
 * this guard first and only then ask git for the top level. No repository, or a file git doesn't
 * track, is an empty result rather than an error.
 */
#include "git/paths.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "git/runner.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace tevra::git {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEscapes = "path_escapes_allowed_roots";

// Looks at whole pieces between slashes: "a/../b" and ".." match, "a..b" and "..." don't.
bool has_dot_dot_piece(std::string_view rel) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rel.find('/', start);
    const std::string_view piece =
        rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// The top level that "rev-parse --show-toplevel" names for a folder, canonical; none when the
// folder is in no repository.
GitResult<std::optional<fs::path>> show_toplevel(const std::string& folder) {
  // Git failing to run is an error, while a non-zero exit is read as "no repository". The name git
  // prints is canonicalized so that is_inside can compare it with other canonical paths.
  auto output = run_git({"-C", folder, "rev-parse", "--show-toplevel"}, kDefaultGitRunOptions);
  if (!output) return Err{std::move(output).error()};
  if (!output->success) return std::optional<fs::path>();
  // The folder's own bytes: a name that is not UTF-8 is carried, not replaced.
  const std::string text = trim(output->standard_output);
  if (text.empty()) return std::optional<fs::path>();
  auto root = canonicalize(text);
  if (!root) return Err{repo_root_unresolved_error(root.error())};
  return std::optional<fs::path>(std::move(*root));
}

}  // namespace

Result<fs::path> canonicalize(const fs::path& path) {
  if (path.empty()) return err(util::os_error_text(ENOENT));
  // Given a null buffer, realpath allocates the result with malloc, hence the free deleter. It
  // fails unless the whole path exists, which is how callers learn that a file is gone.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return err(util::last_os_error_text());
  return fs::path(resolved.get());
}

// A text prefix alone isn't enough: for root "/notes", "/notes/a" is inside but "/notes2/a" is
// not, because the next character must be a slash. Neither links nor ".." are interpreted, so both
// paths should be canonical.
bool is_inside(const fs::path& path, const fs::path& root) {
  const std::string& p = path.native();
  std::string r = root.native();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
  return p.size() == r.size() || r == "/" || p[r.size()] == '/';
}

// "/repo/docs/a.md" under "/repo" gives "docs/a.md", and the root itself gives an empty string. It
// cuts by length without comparing, so is_inside must have held first.
std::string relative_inside(const fs::path& path, const fs::path& root) {
  const std::string& p = path.native();
  std::string r = root.native();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  std::string rest = p.substr(std::min(p.size(), r.size()));
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  return rest;
}

GitResult<fs::path> resolve_within_roots(const fs::path& path, const Roots& roots) {
  if (roots.empty()) return fail("no_roots_configured", "no tracked folder roots were supplied");
  auto canonical = canonicalize(path);
  // Whatever the system's reason, a failure here has the type path_not_found, which
  // check_worktree_path and git_repo_root test for to handle deleted files.
  if (!canonical) return fail("path_not_found", "path could not be resolved: " + canonical.error());
  for (const auto& root : roots) {
    auto canonical_root = canonicalize(root);
    if (!canonical_root) continue;  // a tracked folder that is gone or offline
    if (is_inside(*canonical, *canonical_root)) return std::move(*canonical);
  }
  return fail(kEscapes, "path escapes the tracked folders");
}

// Judges the text alone and never touches the disk, so it also works for files that no longer
// exist.
GitStatus check_repo_relative_path(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || has_dot_dot_piece(rel)) {
    return fail(kEscapes, "relative path is not a safe repo-relative path");
  }
  return passed();
}

GitStatus check_worktree_path(std::string_view repo_root, std::string_view rel,
                              const Roots& roots) {
  // Refused before resolving, since "docs/../a.md" could otherwise resolve to a place inside the
  // roots and pass.
  if (has_dot_dot_piece(rel)) return fail(kEscapes, "relative path may not contain '..'");
  auto resolved = resolve_within_roots(fs::path(repo_root) / fs::path(rel), roots);
  if (resolved) return passed();
  // Only an unresolvable path falls back to the text check; one that resolves outside the roots
  // keeps its error. Joining an absolute rel drops repo_root, so a missing absolute path arrives
  // here and is refused for its leading "/".
  if (resolved.error().error_type == "path_not_found") return check_repo_relative_path(rel);
  return Err{std::move(resolved).error()};
}

GitStatus check_repo_root_reach(std::string_view repo_root, const Roots& roots) {
  if (roots.empty()) return fail("no_roots_configured", "no tracked folder roots were supplied");
  auto canonical = canonicalize(fs::path(repo_root));
  if (!canonical) return Err{repo_root_unresolved_error(canonical.error())};
  for (const auto& root : roots) {
    auto canonical_root = canonicalize(root);
    if (!canonical_root) continue;
    // With "/repo/docs" tracked, the root "/repo" passes by the second test; with "/work" tracked,
    // "/work/repo" passes by the first.
    if (is_inside(*canonical, *canonical_root) || is_inside(*canonical_root, *canonical)) {
      return passed();
    }
  }
  return fail(kEscapes, "path escapes the tracked folders");
}

CommandError repo_root_unresolved_error(std::string_view os_error) {
  return command_error("path_not_found",
                       "repo root could not be resolved: " + std::string(os_error));
}

// Resolves the file, or just its folder when the file is gone, asks git for the top level from
// there, then has git confirm that it tracks the path.
GitResult<std::optional<RepoLocation>> git_repo_root(std::string_view file_path,
                                                     const Roots& roots) {
  const fs::path requested(file_path);
  auto located = resolve_within_roots(requested, roots);
  if (!located) {
    if (located.error().error_type != "path_not_found") return Err{std::move(located).error()};
    // Gone from disk, but perhaps still in the index: locate it through its folder.
    const fs::path parent = requested.parent_path();
    if (parent.empty() || parent == requested) {
      return fail("path_not_found", "path has no parent directory");
    }
    const fs::path name = requested.filename();
    // A path ending in "/" has an empty name, and ".." would step out of the folder that is about
    // to be checked.
    if (name.empty() || name == "." || name == "..") {
      return fail("invalid_path", "path has no file name");
    }
    auto folder = resolve_within_roots(parent, roots);
    if (!folder) return Err{std::move(folder).error()};
    // The folder is canonical and the name is added as it stands, since a missing file can't be
    // resolved.
    located = *folder / name;
  }
  fs::path ask = located->parent_path();
  if (ask.empty()) ask = *located;
  auto top = show_toplevel(ask.native());
  if (!top) return Err{std::move(top).error()};
  if (!*top) return std::optional<RepoLocation>();
  const fs::path& root = **top;
  // The top level need not contain the file: core.worktree can name a folder elsewhere.
  if (!is_inside(*located, root)) {
    return fail(kEscapes, "file is not inside its own repo root");
  }
  // On this system "/" is the only separator, so a backslash stays part of a name.
  const std::string computed = relative_inside(*located, root);

  // --error-unmatch makes git exit non-zero for an untracked path, which becomes the empty result
  // below. "--" keeps a name that starts with "-" from being read as an option.
  auto tracked = run_git({"-C", root.native(), "ls-files", "-z", "--error-unmatch", "--", computed},
                         kDefaultGitRunOptions);
  if (!tracked) return Err{std::move(tracked).error()};
  if (!tracked->success) return std::optional<RepoLocation>();
  std::string spelled = tracked->standard_output;
  while (!spelled.empty() && spelled.back() == '\0') spelled.pop_back();
  if (spelled.empty()) spelled = computed;
  return std::optional<RepoLocation>(RepoLocation{root.native(), std::move(spelled)});
}

// Unlike a file, the folder must exist. The top level returned may lie above the roots when the
// tracked folder is a subfolder of its repository.
GitResult<std::optional<std::string>> git_folder_repo_root(std::string_view folder_path,
                                                           const Roots& roots) {
  auto folder = resolve_within_roots(fs::path(folder_path), roots);
  if (!folder) return Err{std::move(folder).error()};
  auto top = show_toplevel(folder->native());
  if (!top) return Err{std::move(top).error()};
  if (!*top) return std::optional<std::string>();
  return std::optional<std::string>((*top)->native());
}

}  // namespace tevra::git
