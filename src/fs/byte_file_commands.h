// The commands that read and write whole files as bytes: fs_read_binary_file,
// fs_write_binary_file, fs_copy_file (images beside notes) and fs_write_export_file (exported
// documents).
//
// All are tasks whose body runs on the blocking pool and whose refusals are plain texts.
// `fs_write_binary_file` and `fs_write_export_file` take their bytes in one of two forms:
//   - JSON, as {"path", "bytes": [0-255, ...], "root"}: about 3.6 bytes of request text and a
//     parsed JSON value per byte of the file;
//   - raw, the page posting the bytes themselves (application/octet-stream) with the other
//     arguments in the headers "Tevra-Path" and "Tevra-Root", each percent-encoded UTF-8
//     (encodeURIComponent): the file's bytes once, plus one copy into the job.
// `fs_read_binary_file` answers raw bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command/table.h"

namespace tevra::fs {

inline constexpr std::string_view kPathHeader = "tevra-path";
inline constexpr std::string_view kRootHeader = "tevra-root";

void register_byte_file_commands(command::CommandTable& table);

// Strict percent-decoding of a header value into UTF-8 text; none for a malformed escape or
// text that is not valid UTF-8.
std::optional<std::string> percent_decode_header(std::string_view value);

}  // namespace tevra::fs
