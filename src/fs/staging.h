// Staging files of the careful note save, and their clean-up.
//
// A save writes the new text to a staging file in the note's own folder and renames it over
// the note. Its name is ".tevrasyncd-tmp-tv-", the FNV-1a 64-bit hash of the note's file name
// in 16 hex digits, "-", 16 random hex digits, ".tvtmp" (58 bytes): the random part keeps two
// saves of one file under two spellings of its path from sharing a staging file. The older
// fixed form without the random part (41 bytes) is still recognised and cleaned up.
//
//   is_staging_file_name(name)   hides staging files from listings, scans and the watcher
//   remove_staging_orphan(path)  deletes what interrupted saves of `path` left in its folder;
//                                moves, renames and trashes call it for the path they leave
//
// A running save holds an exclusive flock on its staging file; the clean-up skips such files,
// so it never pulls a staging file from under a save in progress.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filter/staging_name.h"
#include "util/result.h"

namespace tevra::fs {

// The naming rule is the path filter's, which hides these files from scans and watches.
using filter::is_staging_file_name;
using filter::kStagingPrefix;
using filter::kStagingSuffix;

// FNV-1a 64 of the bytes (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
std::uint64_t fnv1a64(std::string_view bytes);

// The fixed 41-byte staging name of a note's file name ("note.md" ->
// ".tevrasyncd-tmp-tv-c108294c2c35b3f8.tvtmp").
std::string fixed_staging_name(std::string_view target_file_name);
// A fresh 58-byte staging name of a note's file name, random in its last 16 digits.
std::string unique_staging_name(std::string_view target_file_name);
// 16 random hex digits: the part that makes a staging name its own write's.
std::string random_name_part();
// Whether `name` is a staging name (either form) of the note named `target_file_name`.
bool is_staging_name_of(std::string_view name, std::string_view target_file_name);

// Deletes the staging files of `target` left in the folder `dir_fd` by interrupted saves,
// except those a running save holds. Answers the errno of the first deletion that failed
// (a file that vanished meanwhile is no failure).
Result<Unit, int> remove_staging_orphans_in(int dir_fd, std::string_view target_file_name);

// The same for a target path: its folder is opened first (its errno answers when that fails).
Result<Unit, int> remove_staging_orphan(std::string_view target_path);

}  // namespace tevra::fs
