// Writing an exported document (PDF or Word) where the user chose in the save dialog.
//
// The bytes go to a staging file beside the target ("<name>.<pid>.tvexport"), are flushed to
// disk, and the staging file is renamed over the target, replacing an existing one whole (it
// keeps its permissions); the folder is flushed after. The target is never left partly
// written, and the staging file is removed on every failure. Holds the target's exclusive path lock
// from the staging write to the replacement, so it never runs together with a save, read, move or
// rename of that path. No tracked folder is involved: the path comes from the user's own choice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kOnlyExportsWritten =
    "only exported documents may be written here (pdf, docx)";
inline constexpr std::string_view kExportStagingSuffix = ".tvexport";

// "<dir>/<name>.<pid>.tvexport" for the target `path`; none when it has no file name.
std::optional<std::string> export_staging_path(std::string_view path);

Status<> write_export_file(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace tevra::fs
