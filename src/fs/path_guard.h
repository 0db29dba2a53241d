// Path guards shared by every file command, and the texts of their refusals.
//
// Paths are the page's POSIX path texts: components are separated by "/", empty and "."
// components are not components, and a component that is exactly ".." is a parent component.
// A "\" is an ordinary character of a file name here.
//
//   check_path_text(path)            NUL refusal, then the ".." refusal; run first by every
//                                    command that takes a path, before any lock or system call
//   has_parent_component(path)       the ".." test alone
//   check_inside_tracked_root(p, r)  `p` lies inside the tracked folder `r`, judged on canonical
//                                    (link-resolved) paths, also when `p` does not exist yet
//   check_parent_inside_tracked_root the same for the folder a new entry would be created in
//   canonicalize / canonicalize_allowing_missing / comparable_path_text
//   io_error_text(errno) and the other error texts the page matches by content
//
// Nothing here keeps state or takes a lock; any number of threads may call it at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kParentComponentRejected =
    "path rejected: '..' components are not allowed";
inline constexpr std::string_view kNulRejected =
    "path rejected: path contains an interior NUL byte";
inline constexpr std::string_view kEscapesRoot = "path escapes the tracked folder";
inline constexpr std::string_view kNoParentDirectory = "path has no parent directory";
inline constexpr std::string_view kFileAlreadyExists = "file already exists";
inline constexpr std::string_view kRootUnresolvedPrefix = "tracked root could not be resolved: ";
// A named pipe, socket or device where a note was expected: never opened for blocking I/O.
inline constexpr std::string_view kNotRegularFile = "path rejected: not a regular file";

// A path split into its components: whether it starts at "/", and the names in order.
struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> components;  // views into the text given to split_path
};
PathParts split_path(std::string_view path);

// Whether the canonical `path` equals `root` or lies below it: the root's components are a
// leading run of the path's, so "/notes2" is not inside "/notes".
bool is_inside(std::string_view path, std::string_view root);
// Whether two canonical paths name the same place.
bool same_path(std::string_view a, std::string_view b);

// The path rebuilt from its components: "/a//b/./" -> "/a/b", "" -> "".
std::string joined_components(std::string_view path);

// The path without its last component ("/a/b" -> "/a", "/a" -> "/", "a" -> ""); none for a
// path without components ("", "/").
std::optional<std::string> parent_path(std::string_view path);
// The last component; none when there is none or it is "..".
std::optional<std::string_view> file_name(std::string_view path);

bool has_parent_component(std::string_view path);
bool has_nul(std::string_view path);

// kNulRejected for a NUL anywhere, else kParentComponentRejected for a ".." component.
Status<> check_path_text(std::string_view path);
// kNulRejected when any of the texts holds a NUL.
Status<> check_no_nul(std::string_view text);

// The system's final path of an existing file or folder (every link resolved), or the errno
// of the failure.
Result<std::string, int> canonicalize(std::string_view path);

// The canonical path of the nearest existing ancestor with the missing trailing names appended
// unchanged; none when no ancestor can be canonicalised.
std::optional<std::string> canonicalize_allowing_missing(std::string_view path);

// Nothing, or "tracked root could not be resolved: <os error>" or "path escapes the tracked
// folder". The root itself counts as inside; "/notes2" is not inside "/notes". A dangling
// symbolic link inside the root is judged as escaping, since writing through it would create
// its target wherever it points.
Status<> check_inside_tracked_root(std::string_view path, std::string_view root);
// "path has no parent directory" for a path without a parent, else the answer of
// check_inside_tracked_root for the parent.
Status<> check_parent_inside_tracked_root(std::string_view path, std::string_view root);

// The separator-normalised form in which a canonical path is compared with the page's text: a
// "\\?\" prefix before a drive path dropped, and "\" made "/" in drive and "\\" paths. POSIX
// paths pass unchanged.
std::string comparable_path_text(std::string_view text);

// "<system message> (os error N)".
std::string io_error_text(int errnum);
std::string escapes_root_error_text();
// "file already exists" for EEXIST, else the OS error text.
std::string create_file_error_text(int errnum);
std::string root_unresolved_error_text(int errnum);

}  // namespace tevra::fs
