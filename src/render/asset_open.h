// Opening the image files the schemes serve, so that what is read is exactly the file that was
// checked: open_asset_checked opens the path (links followed, never blocking: a named pipe or
// device opens at once and is then refused), asks the system for the final path of what it
// opened (/proc/self/fd) and refuses it unless that equals the requested path byte for byte,
// and refuses anything that is not a regular file. A link or folder swapped in after a check
// is therefore never served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "util/result.h"

namespace tevra::render {

inline constexpr std::string_view kAssetTargetChanged = "asset target changed";
inline constexpr std::string_view kAssetNotRegular = "asset target is not a regular file";
inline constexpr std::string_view kAssetPathNotUtf8 = "non-UTF-8 asset path";

struct AssetOpenError {
  // What the asset scheme answers: not_found 404, permission_denied 403, other 500.
  enum class Kind { not_found, permission_denied, other };
  Kind kind = Kind::other;
  std::string message;
};

AssetOpenError asset_error_from_errno(int errnum);

Result<platform::UniqueFd, AssetOpenError> open_asset_checked(const std::string& path);

// open_asset_checked where that cannot wait, so that it may run on the thread that receives the
// request: every folder of the path is in the system's lookup cache, and the file is a regular
// file on a local disk or memory file system, whose open never waits on another process. Answers
// nothing when it might wait or when any check fails; the caller then opens the path the
// ordinary way, which gives the refusal.
std::optional<platform::UniqueFd> open_asset_checked_at_once(const std::string& path);

// Reads the open file to its end, but never more than `max_bytes` + 1 bytes, so a caller sees
// that it is larger than `max_bytes` without reading it all. `expected_size` sizes the buffer.
// Answers the bytes or the errno of a failed read.
Result<std::string, int> read_asset_bytes(int fd, std::uint64_t expected_size,
                                          std::uint64_t max_bytes);

}  // namespace tevra::render
