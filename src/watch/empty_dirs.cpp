/*
 * Keeps the set of known empty directories in step with the page's list and with structural
 * events. Entries from the page pass through collect_empty_dirs and then replace_empty_dirs, while
 * events erase members through the parent and closing steps. Paths are compared as directory_key
 * text, so both sides must build the same form. The set is reached through EmptyDirLock, and its
 * users check for poisoning before they touch the members.
 */
#include "watch/empty_dirs.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>

#include "fs/path_guard.h"
#include "platform/unique_fd.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace tevra::watch {
namespace {

// Passes each non-empty piece other than "." to `out`, as a view into `text`; ".." is passed on
// for the caller to judge. "a//./b/" gives "a" and "b".
template <class Out>
void for_each_component(std::string_view text, bool backslash_too, Out&& out) {
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is delivered without a trailing separator.
  // The end test comes first below, which keeps text[i] in range.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == '/' || (backslash_too && text[i] == '\\');
    if (!separator) continue;
    const std::string_view piece = text.substr(start, i - start);
    if (!piece.empty() && piece != ".") out(piece);
    start = i + 1;
  }
}

// "/x", "\x" and "\\server\share\x". Paths here have no drive letters: "C:x" is an ordinary
// name, and refusing it would leave a folder holding such an empty directory unwatched.
bool has_root_or_prefix(std::string_view entry) {
  return !entry.empty() && (entry.front() == '/' || entry.front() == '\\');
}

}  // namespace

// Works on the text alone: ".." stays and links are not resolved. "/a//b/./" becomes "/a/b", "/"
// stays "/", and "" stays empty.
std::string directory_key(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::string key;
  key.reserve(path.size());
  for_each_component(path, false, [&](std::string_view piece) {
    if (absolute || !key.empty()) key.push_back('/');
    key.append(piece);
  });
  if (key.empty() && absolute) key.push_back('/');
  return key;
}

Result<std::vector<std::string>> collect_empty_dirs(const std::vector<std::string>& entries,
                                                    std::string_view root) {
  const std::string root_key = directory_key(root);
  std::vector<std::string> members;
  members.reserve(entries.size());
  for (const std::string& entry : entries) {
    bool parent = false;
    std::string member = root_key;
    for_each_component(entry, true, [&](std::string_view piece) {
      if (piece == "..") parent = true;
      // A root of "/" already ends in a slash, so "docs" becomes "/docs". Under "/data/notes",
      // "a\b/./c" becomes "/data/notes/a/b/c".
      if (member.empty() || member.back() != '/') member += '/';
      member += piece;
    });
    if (parent) return err(std::string(fs::kParentComponentRejected));
    // Splitting drops a leading separator, so without this test "/etc" would pass as "etc" below
    // the root. An entry that also holds ".." has already failed with the other message.
    if (has_root_or_prefix(entry)) return err(std::string(kEmptyDirNotRelative));
    members.push_back(std::move(member));
  }
  return members;
}

EmptyDirLock::EmptyDirLock(EmptyDirSet& set)
    : set_(set), lock_(set.mutex), exceptions_(std::uncaught_exceptions()) {}

EmptyDirLock::~EmptyDirLock() {
  // Compared with the count at construction, not with zero, so a lock taken while another
  // exception is already unwinding does not poison the set. The mutex is still held here, as lock_
  // is destroyed after this body.
  if (std::uncaught_exceptions() > exceptions_) set_.poisoned = true;
}

Status<> replace_empty_dirs(EmptyDirSet& set, std::vector<std::string> members) {
  EmptyDirLock lock(set);
  // A fresh list does not heal a poisoned set; the old members stay as they are.
  if (lock.poisoned()) return err(std::string(kEmptyDirStatePoisoned));
  lock.members() = std::set<std::string>(std::make_move_iterator(members.begin()),
                                         std::make_move_iterator(members.end()));
  return ok_status();
}

std::optional<bool> is_effectively_empty_dir(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  DIR* listing = ::fdopendir(fd.get());
  if (listing == nullptr) return std::nullopt;
  fd.release();  // the listing owns it now
  bool empty = true;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) empty = false;  // an entry that cannot be read may be anything
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!filter::is_os_junk_name(util::utf8_lossy(name))) {
      empty = false;
      break;
    }
  }
  ::closedir(listing);
  return empty;
}

void empty_dir_parent_step(std::string_view path, std::string_view root, const WatchFilter& filter,
                           const ParentStepEvent& event,
                           std::vector<std::string>& content_parent_paths) {
  const std::optional<std::string> last = filter::last_path_component(path);
  if (!last || filter::is_os_junk_name(*last)) return;
  const std::optional<std::string> parent = fs::parent_path(path);
  if (!parent) return;
  const std::optional<std::string> relative = filter::relative_to(*parent, root);
  if (!relative) return;
  if (filter::is_in_ignored_dir(*relative, filter) ||
      filter::matches_excluded_path(*parent, root, filter))
    return;
  std::string parent_text = util::path_to_text(*parent);
  // Several paths of one event can share a parent, which is reported once.
  if (std::find(content_parent_paths.begin(), content_parent_paths.end(), parent_text) !=
      content_parent_paths.end()) {
    return;
  }

  bool parent_was_empty = false;
  bool path_was_empty = false;
  if (filter.empty_dir_set) {
    EmptyDirLock lock(*filter.empty_dir_set);
    if (!lock.poisoned()) {
      // erase answers how many members it removed, so one call both tests and updates the set.
      // Without a set, or with a poisoned one, both flags stay false.
      parent_was_empty = lock.members().erase(directory_key(*parent)) > 0;
      if (event.remove) path_was_empty = lock.members().erase(directory_key(path)) > 0;
    }
  }
  if (event.folder_shaped) parent_was_empty = true;
  // Once the path is gone nothing tells whether it was a file or a directory, so it is taken for a
  // known empty directory.
  if (event.unspecified_remove) path_was_empty = true;

  // If "/r/d" is known to be empty, creating the unsorted file "/r/d/a.tmp" reports "/r/d" and
  // takes it out of the set; a second such file then reports nothing.
  if (!event.remove) {
    if (parent_was_empty) content_parent_paths.push_back(std::move(parent_text));
    return;
  }
  // Removing the last such file reports the parent because it is now empty. The disk is read only
  // if the first test fails, and a parent that cannot be opened counts as not empty.
  if (path_was_empty || is_effectively_empty_dir(*parent).value_or(false)) {
    content_parent_paths.push_back(std::move(parent_text));
  }
}

// Also covers paths filed as documents or assets, which never reach the parent step: a new
// "/r/d/n.md" takes "/r/d" out here. Erasing a key that is not a member does nothing, so no root
// or filter test is needed.
void empty_dir_closing_step(const std::vector<std::string>& paths, const WatchFilter& filter) {
  if (!filter.empty_dir_set) return;
  EmptyDirLock lock(*filter.empty_dir_set);
  if (lock.poisoned()) return;
  for (const std::string& path : paths) {
    const std::optional<std::string> last = filter::last_path_component(path);
    if (!last || filter::is_os_junk_name(*last)) continue;
    if (const auto parent = fs::parent_path(path)) lock.members().erase(directory_key(*parent));
  }
}

}  // namespace tevra::watch
