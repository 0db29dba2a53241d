/*
 * Decides which paths may be used as image assets and which extensions count as images or exported
 * documents. check_image_asset_path is the full test: it refuses NULs, compares network shares,
 * checks the extension, resolves links, and then requires the resolved path to be a regular image
 * file inside one of the roots. The share lookup goes by file-system type and device number, and
 * reads the mount table only for FUSE, whose type number alone does not tell a share from a local
 * drive.
 */
#include "fs/image_policy.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>

#include "fs/path_guard.h"
#include "util/utf8.h"

namespace tevra::fs {
namespace {

constexpr std::array<std::string_view, 9> kImageExtensions = {"png", "jpg",  "gif",  "bmp", "svg",
                                                              "ico", "jpeg", "webp", "avif"};
constexpr std::array<std::string_view, 2> kExportExtensions = {"pdf", "docx"};

// statfs magic numbers of the network file systems.
constexpr unsigned long kNfsMagic = 0x6969;
constexpr unsigned long kSmbMagic = 0x517B;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;
constexpr unsigned long kFuseMagic = 0x65735546;

bool has_extension_in(std::string_view path, auto const& list) {
  const auto extension = lowercase_extension(path);
  if (!extension) return false;
  for (const std::string_view candidate : list) {
    if (*extension == candidate) return true;
  }
  return false;
}

std::string read_mountinfo() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The next field of a mountinfo line (fields are separated by single spaces).
std::string_view next_field(std::string_view& line) {
  const std::size_t space = line.find(' ');
  const std::string_view field = line.substr(0, space);
  line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  return field;
}

}  // namespace

// Lowers ASCII letters only: "a/b.PNG" gives "png". A name whose only dot comes first, such as
// ".png", has no extension, while "a." gives an empty one, which is in neither list.
std::optional<std::string> lowercase_extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name->substr(dot + 1);
  if (!util::is_valid_utf8(extension)) return std::nullopt;
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool is_image_extension(std::string_view path) {
  return has_extension_in(path, kImageExtensions);
}

bool is_export_extension(std::string_view path) {
  return has_extension_in(path, kExportExtensions);
}

namespace detail {

bool is_network_filesystem(long magic, std::string_view mount_type) {
  // The type arrives signed, so where long has 32 bits a magic with its top bit set, such as
  // 0xFE534D42, is negative; keeping the low 32 bits makes it compare equal on each platform.
  const unsigned long type = static_cast<unsigned long>(magic) & 0xFFFFFFFFUL;
  if (type == kNfsMagic || type == kSmbMagic || type == kCifsMagic || type == kSmb2Magic) {
    return true;
  }
  // FUSE carries local file systems too (NTFS drives, archives); only SSHFS is a share.
  return type == kFuseMagic && mount_type == "fuse.sshfs";
}

// Finds a mount by its device number. For 0:52, the line "41 28 0:52 / /mnt/s rw shared:9 -
// fuse.sshfs h: rw" answers "fuse.sshfs". The first matching line that has a separator wins.
std::optional<std::string> mount_type_of(std::string_view mountinfo, unsigned major,
                                         unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  while (!mountinfo.empty()) {
    const std::size_t end = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, end);
    mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
    next_field(line);  // mount id
    next_field(line);  // parent id
    if (next_field(line) != device) continue;
    // Optional fields end at a lone "-"; the file-system type follows it.
    const std::size_t separator = line.find(" - ");
    if (separator == std::string_view::npos) continue;
    std::string_view rest = line.substr(separator + 3);
    return std::string(next_field(rest));
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<std::string> network_share_of(std::string_view path) {
  if (has_nul(path)) return std::nullopt;
  std::string current(path);
  struct stat st;
  struct statfs fs_info;
  // The path itself when it exists, else the nearest ancestor that does.
  while (::stat(current.c_str(), &st) != 0 || ::statfs(current.c_str(), &fs_info) != 0) {
    // For a missing /mnt/s/new/a.png this climbs to /mnt/s/new and then /mnt/s. A relative name
    // with no parent left counts as not on a share.
    auto parent = parent_path(current);
    if (!parent || parent->empty()) return std::nullopt;
    current = std::move(*parent);
  }
  const unsigned major = ::major(st.st_dev);
  const unsigned minor = ::minor(st.st_dev);
  std::string mount_type;
  if ((static_cast<unsigned long>(fs_info.f_type) & 0xFFFFFFFFUL) == kFuseMagic) {
    mount_type = detail::mount_type_of(read_mountinfo(), major, minor).value_or("");
  }
  if (!detail::is_network_filesystem(static_cast<long>(fs_info.f_type), mount_type)) {
    return std::nullopt;
  }
  // Two paths on the same mounted device get the same key, such as "netfs:0:52", which is what
  // check_network_image_path compares.
  return "netfs:" + std::to_string(major) + ":" + std::to_string(minor);
}

Status<> check_network_image_path(std::string_view path, const std::vector<std::string>& roots) {
  const auto key = network_share_of(path);
  if (!key) return ok_status();
  for (const std::string& root : roots) {
    // The key holds a value here, so a local root, which yields none, never matches.
    if (network_share_of(root) == key) return ok_status();
  }
  return err(std::string(kNetworkImageRefused));
}

Result<std::string> check_image_asset_path(std::string_view path,
                                           const std::vector<std::string>& roots) {
  // A NUL would cut the path short in every system call below.
  if (auto text = check_no_nul(path); !text) return Err{std::move(text).error()};
  for (const std::string& root : roots) {
    if (auto text = check_no_nul(root); !text) return Err{std::move(text).error()};
  }
  // Comes before the extension test, so an image path on a share that holds none of the roots gets
  // this error whatever its name.
  if (auto network = check_network_image_path(path, roots); !network) {
    return Err{std::move(network).error()};
  }
  if (!is_image_extension(path)) return err(std::string(kOnlyImageAssets));
  if (roots.empty()) return err(std::string(kNoImageRoots));

  auto canonical = canonicalize(path);
  if (!canonical) return err(std::string(kImageNotFoundPrefix) + io_error_text(canonical.error()));
  // A link named like an image may lead to any kind of file.
  if (!is_image_extension(*canonical)) return err(std::string(kOnlyImageAssets));
  struct stat st;
  // lstat does not follow links, so a link that has since taken the resolved file's place is
  // refused as well.
  if (::lstat(canonical->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return err(std::string(kOnlyRegularImageAssets));
  }
  for (const std::string& root : roots) {
    auto canonical_root = canonicalize(root);
    // Both sides are compared in canonical form, so a link inside a root that leads outside it
    // does not match. A root that cannot be resolved is skipped. The resolved path is returned, so
    // the caller gets the name these tests ran on.
    if (canonical_root && is_inside(*canonical, *canonical_root)) return std::move(*canonical);
  }
  return err(std::string(kImageEscapesRoots));
}

}  // namespace tevra::fs
