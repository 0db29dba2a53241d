// Writing an exported document (PDF or Word) where the user chose in the save dialog.
//
// It follows the careful note save's rules:
//   - the bytes go to a staging file beside the target, named "<name>.<pid>.<16 random hex
//     digits>.tvexport" (its own for every write, so two exports of one file under two
//     spellings never share one, and never a tracked note's extension, so listings of notes
//     leave it out), are flushed to disk, and the staging file is renamed over the target,
//     replacing an existing one whole (it keeps its permissions); the folder is flushed after;
//   - a symbolic link is written through to its final target, which is replaced (or created,
//     for a dangling link); the link stays a link;
//   - a document the user may not write (no write permission, or no write bit for anyone) is
//     refused with the permission error text and left untouched, as is a folder (its OS error
//     text) or a pipe, socket or device (kNotRegularFile) in the target's place.
// The target is never left partly written, and the staging file is removed on every failure.
// Holds the target's exclusive path lock from the staging write to the replacement, so it never
// runs together with a save, read, move or rename of that path. No tracked folder is involved:
// the path comes from the user's own choice.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kOnlyExportsWritten =
    "only exported documents may be written here (pdf, docx)";
inline constexpr std::string_view kExportStagingSuffix = ".tvexport";

// A fresh staging file name for the document named `target_file_name`.
std::string export_staging_name(std::string_view target_file_name);

Status<> write_export_file(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace tevra::fs
