/*
 * Splits path texts into components and answers from them whether a path lies inside a folder,
 * what its parent and last name are, and whether its text must be refused. Text tests run on the
 * components alone, while containment asks the system to resolve links first and then compares
 * component lists. A target that does not exist yet is resolved through its nearest existing
 * ancestor. Callers refuse NUL and ".." with check_path_text before relying on the containment
 * checks, which describe the disk only at the moment of the call.
 */
#include "fs/path_guard.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "util/os_error.h"

namespace tevra::fs {
namespace {

// Joins the first `count` components, which must not exceed the list's size; a count of 0 gives
// "/" or "".
std::string join_parts(bool absolute, const std::vector<std::string_view>& components,
                       std::size_t count) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out.append(components[i]);
  }
  return out;
}

std::string append_name(std::string base, std::string_view name) {
  // A base of "/" already ends in the separator, so "a" gives "/a" and not "//a".
  if (base.empty() || base.back() != '/') base += '/';
  base.append(name);
  return base;
}

struct ResolvedPath {
  std::string path;
  // The first appended name is a symbolic link that could not be followed (dangling or a
  // loop): the path's final place is not known from its text.
  bool through_unresolved_link = false;
};

// Climbs one component per round until an ancestor resolves, then puts the names back. With "/n"
// linking to "/data" and "x" missing, "/n/x/y.md" collects "y.md" and "x", resolves "/n" and gives
// "/data/x/y.md". A relative path whose ancestors all fail ends at "", which has no name, so the
// answer is none.
std::optional<ResolvedPath> resolve_allowing_missing(std::string_view path) {
  if (auto canonical = canonicalize(path)) return ResolvedPath{std::move(*canonical), false};
  std::vector<std::string> names;  // innermost first
  std::string current(path);
  for (;;) {
    // A ".." ends the climb, because cutting it off as text could name a different folder once
    // links are followed.
    auto name = file_name(current);
    if (!name) return std::nullopt;
    auto parent = parent_path(current);
    if (!parent) return std::nullopt;
    // Copied, since `name` is a view into `current`, which the next line overwrites.
    names.emplace_back(*name);
    current = std::move(*parent);
    auto canonical = canonicalize(current);
    if (!canonical) continue;
    ResolvedPath resolved{std::move(*canonical), false};
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      resolved.path = append_name(std::move(resolved.path), *it);
      // Only the outermost name sits directly below a resolved folder, so it is the one that can
      // be an unfollowable link; lstat looks at the link itself.
      if (it == names.rbegin()) {
        struct stat st;
        resolved.through_unresolved_link =
            ::lstat(resolved.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      }
    }
    return resolved;
  }
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_path(std::string_view t) {
  return t.size() >= 3 && is_ascii_letter(t[0]) && t[1] == ':' && is_separator(t[2]);
}

}  // namespace

// Compares text only, so both paths must be canonical already. The root "/" has no components and
// therefore holds every absolute path.
bool is_inside(std::string_view path, std::string_view root) {
  const PathParts p = split_path(path);
  const PathParts r = split_path(root);
  if (p.absolute != r.absolute || p.components.size() < r.components.size()) return false;
  for (std::size_t i = 0; i < r.components.size(); ++i) {
    if (p.components[i] != r.components[i]) return false;
  }
  return true;
}

bool same_path(std::string_view a, std::string_view b) {
  const PathParts pa = split_path(a);
  const PathParts pb = split_path(b);
  return pa.absolute == pb.absolute && pa.components == pb.components;
}

PathParts split_path(std::string_view path) {
  PathParts parts;
  parts.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  // Reaching i == size is allowed and yields an empty piece, which is dropped; "a/" gives just
  // "a".
  while (i <= path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view piece = path.substr(i, end - i);
    if (!piece.empty() && piece != ".") parts.components.push_back(piece);
    i = end + 1;
  }
  return parts;
}

std::string joined_components(std::string_view path) {
  const PathParts parts = split_path(path);
  return join_parts(parts.absolute, parts.components, parts.components.size());
}

std::optional<std::string> parent_path(std::string_view path) {
  const PathParts parts = split_path(path);
  if (parts.components.empty()) return std::nullopt;
  return join_parts(parts.absolute, parts.components, parts.components.size() - 1);
}

// The view points into the caller's text, not into `parts`, so it stays valid as long as that text
// does.
std::optional<std::string_view> file_name(std::string_view path) {
  const PathParts parts = split_path(path);
  if (parts.components.empty() || parts.components.back() == "..") return std::nullopt;
  return parts.components.back();
}

bool has_parent_component(std::string_view path) {
  for (const std::string_view component : split_path(path).components) {
    if (component == "..") return true;
  }
  return false;
}

bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

Status<> check_no_nul(std::string_view text) {
  if (has_nul(text)) return err(std::string(kNulRejected));
  return ok_status();
}

Status<> check_path_text(std::string_view path) {
  if (has_nul(path)) return err(std::string(kNulRejected));
  if (has_parent_component(path)) return err(std::string(kParentComponentRejected));
  return ok_status();
}

Result<std::string, int> canonicalize(std::string_view path) {
  // c_str() would end at the NUL and a shorter, different path would be resolved.
  if (has_nul(path)) return Err{EINVAL};
  const std::string text(path);
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return Err{errno};
  return std::string(resolved.get());
}

// Drops the unresolved-link flag; containment decisions need check_inside_tracked_root instead.
std::optional<std::string> canonicalize_allowing_missing(std::string_view path) {
  auto resolved = resolve_allowing_missing(path);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

Status<> check_inside_tracked_root(std::string_view path, std::string_view root) {
  // The root itself must exist, unlike `path`; its failure is reported before `path` is looked at.
  auto canonical_root = canonicalize(root);
  if (!canonical_root) return err(root_unresolved_error_text(canonical_root.error()));
  auto resolved = resolve_allowing_missing(path);
  if (!resolved || resolved->through_unresolved_link ||
      !is_inside(resolved->path, *canonical_root)) {
    return err(escapes_root_error_text());
  }
  return ok_status();
}

Status<> check_parent_inside_tracked_root(std::string_view path, std::string_view root) {
  auto parent = parent_path(path);
  if (!parent) return err(std::string(kNoParentDirectory));
  return check_inside_tracked_root(*parent, root);
}

std::string comparable_path_text(std::string_view text) {
  std::string_view stripped = text;
  // Seven characters are the four of the prefix plus the shortest drive path: "\\?\C:\n" becomes
  // "C:/n".
  if (text.size() >= 7 && text.substr(0, 4) == R"(\\?\)" && is_drive_path(text.substr(4))) {
    stripped = text.substr(4);
  }
  if (text.substr(0, 2) == "\\\\" || is_drive_path(text)) {
    std::string out(stripped);
    for (char& c : out) {
      if (c == '\\') c = '/';
    }
    return out;
  }
  return std::string(text);
}

std::string io_error_text(int errnum) {
  return util::os_error_text(errnum);
}

std::string escapes_root_error_text() {
  return std::string(kEscapesRoot);
}

// EEXIST gets the same wording that move_file gives for an existing target.
std::string create_file_error_text(int errnum) {
  if (errnum == EEXIST) return std::string(kFileAlreadyExists);
  return io_error_text(errnum);
}

std::string root_unresolved_error_text(int errnum) {
  return std::string(kRootUnresolvedPrefix) + io_error_text(errnum);
}

}  // namespace tevra::fs
