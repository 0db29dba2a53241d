// Which images the page may read, write and copy, and which the asset scheme may serve.
//
//   is_image_extension(path)              png jpg gif bmp svg ico jpeg webp avif, in any
//                                         ASCII case; ".png" alone (a name that starts with its
//                                         only dot) has no extension
//   is_export_extension(path)             pdf or docx, tested the same way
//   network_share_of(path)                the share key of a path on a network file system
//   check_network_image_path(path, roots) a path on a network file system passes only when
//                                         one of the roots lies on the same share
//   check_image_asset_path(path, roots)   a regular image file inside one of the roots; answers
//                                         its canonical path
//
// Network shares: a path is on one when the mount that holds it (the path itself, or its
// nearest existing ancestor; links followed) is NFS, SMB/CIFS or SSHFS. Its key names that
// mount, so a root on the same mount admits the path and a root elsewhere does not.
// The texts of the refusals are matched by the page and are part of the interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kNetworkImageRefused =
    "network and device image paths are not allowed";
inline constexpr std::string_view kOnlyImageAssets = "only image files may be resolved as assets";
inline constexpr std::string_view kNoImageRoots =
    "no allowed directories configured for image resolution";
inline constexpr std::string_view kImageNotFoundPrefix = "image not found: ";
inline constexpr std::string_view kOnlyRegularImageAssets =
    "only regular image files may be resolved as assets";
inline constexpr std::string_view kImageEscapesRoots = "path escapes the allowed image directories";

bool is_image_extension(std::string_view path);
bool is_export_extension(std::string_view path);

// The lower-cased ASCII extension of the path's last component; none without one (or when it
// is not valid UTF-8).
std::optional<std::string> lowercase_extension(std::string_view path);

std::optional<std::string> network_share_of(std::string_view path);

Status<> check_network_image_path(std::string_view path, const std::vector<std::string>& roots);

Result<std::string> check_image_asset_path(std::string_view path,
                                           const std::vector<std::string>& roots);

namespace detail {
// Whether a mount of statfs type `magic` (and, for FUSE, mount type `mount_type` as
// /proc/self/mountinfo spells it) is reached over the network.
bool is_network_filesystem(long magic, std::string_view mount_type);
// The file-system type of the mount with device `major:minor` in a mountinfo text.
std::optional<std::string> mount_type_of(std::string_view mountinfo, unsigned major,
                                         unsigned minor);
}  // namespace detail

}  // namespace tevra::fs
