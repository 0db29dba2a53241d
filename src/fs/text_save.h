// Saving note text: the careful save behind `fs_write_text_file` and the creation of a new
// note behind `fs_create_text_file`.
//
// write_text_file(path, content) holds the path's lock exclusively and
//   - saves an existing regular file carefully: the text goes to a staging file in the note's
//     own folder (staging.h) that takes the note's mode, owner and access-control list, is
//     flushed, renamed over the note, and the folder flushed. The first save of a note in a
//     run also removes what interrupted saves of it left behind. A failure before the rename leaves
//     the note as it was; a crash at any moment leaves the old or the new text, never a mix.
//   - saves through a symbolic link by saving the link's final target carefully; the link
//     stays a link.
//   - writes in place only where the careful road is impossible, logging the first use of
//     each reason in a run ("local text save uses in-place compatibility branch: <reason>"):
//     a missing note (created), a dangling link (its target created), a note with several
//     hard links (a rename would split them), or a careful step that the system refuses with a
//     permission or not-supported error. An in-place write reserves the space first and
//     overwrites without truncating beforehand, so a failure never empties the note; in-place
//     writers of one file take turns (flock), whichever name they came through.
//   - refuses a note it may not write (no write permission, or no write bit for anyone) with
//     the permission error text, and a pipe, socket or device with kNotRegularFile.
// It answers the note's new modification time in milliseconds since the Unix epoch.
//
// save_text_file(path, content, expected) is the same save guarded against outside writes: with
// `expected` (the content hash, and the size when known, of the text the caller last read or
// wrote there) the note on disk is compared with it under the path's lock right before the
// rename, and a note that no longer holds that text is left as it stands and answered with
// kChangedOnDisk. The rename exchanges the two names and looks again at the note it took the
// place of, so a write that lands between the comparison and the rename is put back too (where
// the file system cannot exchange names, a plain rename follows the comparison). It answers the
// new modification time with the hash and size of the saved text, for the next guarded save.
//
// create_text_file(path, content, root) creates a new file and never replaces one: "file
// already exists" for an existing path; with a root, the new file's folder must lie inside it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::fs {

enum class InPlaceReason {
  missing_target = 0,
  symbolic_link = 1,
  non_regular_file = 2,
  multiple_hard_links = 3,
  staging_orphan_removal_refused = 4,
  staging_creation_refused = 5,
  metadata_preservation_refused = 6,
  replacement_refused = 7,
};

std::string_view in_place_reason_text(InPlaceReason reason);

// Logs "local text save uses in-place compatibility branch: <reason>" at warning level with
// target "app_lib::fs", the first time each reason occurs in the process run.
void log_in_place_fallback_once(InPlaceReason reason);

inline constexpr std::string_view kDurabilityUnconfirmed =
    "File bytes were written, but durability could not be confirmed: ";

Result<double> write_text_file(std::string_view path, std::string_view content);

// The distinct refusal of a guarded save: the note holds another text than the one expected.
inline constexpr std::string_view kChangedOnDisk =
    "save refused: the file changed on disk since it was last read";

struct ExpectedText {
  std::string hash;                   // content_hash_hex of the text read or written last
  std::optional<std::uint64_t> size;  // its size in bytes, when the caller knows it
  // A note that is not UTF-8 counts as changed, whatever its hash: its text as read replaced
  // bytes, and writing an edit of it would change them unseen. Only a conversion allows it.
  bool allow_not_utf8 = false;
};

struct SavedText {
  double mtime_ms = 0;
  std::string hash;  // content_hash_hex of the saved text
  std::uint64_t size = 0;
};

Result<SavedText> save_text_file(std::string_view path, std::string_view content,
                                 const std::optional<ExpectedText>& expected);

// A file this program may not write stays untouched, since a rename would replace it
// regardless: the permission error text when no one has a write bit on it (root included) or
// the caller may not write it. `st` is the file's metadata.
Status<> check_writable(const std::string& path, const struct stat& st);

Result<double> create_text_file(std::string_view path, std::string_view content,
                                const std::optional<std::string>& root);

// Tests only: makes a step of the save fail with the answered errno (0: the step runs).
enum class SaveStep {
  orphan_removal,
  staging_creation,
  metadata,
  staging_write,
  staging_flush,
  comparison,  // a guarded save's look at the note, right before the rename
  replacement,
  in_place_write,
};
void set_save_fault_for_tests(std::function<int(SaveStep)> fault);
// Tests only: forgets which reasons were logged and which folders were cleaned in this run.
void reset_save_state_for_tests();

}  // namespace tevra::fs
