// Images as bytes: read back for publishing, written or copied beside a note.
//
//   read_binary_file(path, roots, max_bytes)  a regular image inside one of the roots
//                                             (image_policy.h), at most `max_bytes` of it: a
//                                             larger file, or one that grows past the limit
//                                             while it is read, is refused, never cut short
//   write_binary_file(path, bytes, root)      a new image file inside `root`
//   copy_file(src, dest, root)                a copy of the image `src` (from anywhere) as a
//                                             new file inside `root`
//
// Neither write nor copy ever replaces anything: the new file is created exclusively, so an
// existing one (or a link) answers "file already exists". When writing fails halfway, the
// partly written new file is removed again, so no truncated image is left behind. No locks:
// the exclusive creation settles races on the new name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kMaxBytesZero =
    "image exceeds the maximum size: maximum must be greater than zero";
inline constexpr std::string_view kOnlyImagesWritten = "only image files may be written here";
inline constexpr std::string_view kOnlyImagesCopied = "only image files may be copied here";
inline constexpr std::string_view kOnlyRegularImagesCopied =
    "only regular image files may be copied";

// "image exceeds the maximum size: <max_bytes> bytes" (the limit, not the file's size).
std::string image_too_large_text(std::uint64_t max_bytes);

Result<std::vector<std::uint8_t>> read_binary_file(std::string_view path,
                                                   const std::vector<std::string>& roots,
                                                   std::uint64_t max_bytes);

Status<> write_binary_file(std::string_view path, std::span<const std::uint8_t> bytes,
                           std::string_view root);

Status<> copy_file(std::string_view src, std::string_view dest, std::string_view root);

// Writes all of `bytes` to `fd` (interrupted and short writes continue). Answers 0 or errno.
int write_all(int fd, std::span<const std::uint8_t> bytes);

namespace detail {
// Reads the open file `fd`, whose size was `expected_size` when it was looked at, but never
// more than `max_bytes`: a file that turns out longer is refused with the size text.
Result<std::vector<std::uint8_t>> read_limited(int fd, std::uint64_t expected_size,
                                               std::uint64_t max_bytes);
}  // namespace detail

}  // namespace tevra::fs
