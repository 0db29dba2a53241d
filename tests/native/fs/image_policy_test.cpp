// The image path rule: extensions, network file systems and the order of the refusals of
// check_image_asset_path.
#include "fs/image_policy.h"

#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <filesystem>

#include "fs/path_guard.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;
using testing::write_file;
using tevra::testing::TempDir;

// Tests the image rule from the inside out: first name matching on plain text, then the network
// decision from a file system number and a mount type, and last the whole path check on real
// files. The AssetPaths fixture builds a fresh tree for each test, with links whose own names
// disagree with what they point to. Its two tests share that tree: one walks through the refusals
// in their order, the other pins the canonical path that an accepted image is answered with.
TEST(ImagePolicy, Extensions) {
  // Letter case is ignored and the text after the last dot decides, so "/n/a.b.png" is judged by
  // "png". A dot that starts the name begins no extension, which refuses "/n/.png", but in
  // "/n/..png" the second dot does. A trailing slash is passed over, so "/n/x.png/" still counts
  // as an image.
  const struct {
    std::string_view path;
    bool image;
  } cases[] = {
      {"/n/Photo.JPG", true}, {"/n/x.AVIF", true},  {"/n/a.b.png", true}, {"/n/..png", true},
      {"/n/x.webp", true},    {"/n/x.svg", true},   {"/n/x.ico", true},   {"/n/x.Jpeg", true},
      {"/n/.png", false},     {"/n/x.tiff", false}, {"/n/x.heic", false}, {"/n/noext", false},
      {"/n/x.", false},       {"/n/x.png/", true},  {"/", false},         {"", false},
      {"/n/x.p\xffg", false},  // not valid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_image_extension(c.path), c.image) << c.path;

  // Exports have a list of their own, but letter case and a leading dot are treated as they are
  // for images.
  EXPECT_TRUE(is_export_extension("/d/report.PDF"));
  EXPECT_TRUE(is_export_extension("/d/report.docx"));
  EXPECT_FALSE(is_export_extension("/d/report.html"));
  EXPECT_FALSE(is_export_extension("/d/.pdf"));
}

TEST(ImagePolicy, NetworkFileSystems) {
  // The number alone cannot decide for FUSE: 0x65735546 stands in three rows, and only the mount
  // type "fuse.sshfs" makes it a network file system.
  const struct {
    unsigned long magic;
    std::string_view mount_type;
    bool network;
  } cases[] = {
      {0x6969, "nfs4", true},            // NFS
      {0xFF534D42, "cifs", true},        // CIFS
      {0xFE534D42, "smb3", true},        // SMB2/3
      {0x517B, "smbfs", true},           // SMB
      {0x65735546, "fuse.sshfs", true},  // SSHFS
      {0x65735546, "fuseblk", false},    // an NTFS drive through FUSE
      {0x65735546, "fuse.gvfsd-fuse", false},
      {0xEF53, "ext4", false},
      {0x01021994, "tmpfs", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::is_network_filesystem(static_cast<long>(c.magic), c.mount_type), c.network)
        << c.mount_type;
  }

  // In a mountinfo line the third field is the device as major:minor, and the type is the first
  // word after the lone "-". Optional fields such as "shared:1" may stand before that dash, as in
  // the first line only, so the type has no fixed column.
  const std::string_view mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:45 / /mnt/share rw,nosuid - fuse.sshfs me@host:/srv rw,user_id=1000\n"
      "41 22 0:46 / /mnt/plain rw - nfs4 host:/export rw,vers=4.2\n";
  EXPECT_EQ(detail::mount_type_of(mountinfo, 0, 45), "fuse.sshfs");
  EXPECT_EQ(detail::mount_type_of(mountinfo, 0, 46), "nfs4");
  EXPECT_EQ(detail::mount_type_of(mountinfo, 8, 1), "ext4");
  // Device 0:4 is only a textual beginning of 0:45 and 0:46, so the numbers must match whole.
  EXPECT_EQ(detail::mount_type_of(mountinfo, 0, 4), std::nullopt);

  // Local paths, existing or not, carry no share key and pass the rule with any roots.
  TempDir dir;
  EXPECT_EQ(network_share_of(dir.path().string()), std::nullopt);
  EXPECT_EQ(network_share_of((dir.path() / "missing" / "x.png").string()), std::nullopt);
  EXPECT_TRUE(check_network_image_path((dir.path() / "x.png").string(), {}));
}

class AssetPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers are compared as text with canonical paths, so the base must be free of links before
    // the expected paths are built from it.
    base = stdfs::canonical(dir.path());
    stdfs::create_directories(base / "notes" / "sub");
    // A folder with an image name passes the extension rule, which leaves the refusal to the
    // regular file check.
    stdfs::create_directories(base / "notes" / "dir.png");
    stdfs::create_directories(base / "outside");
    write_file(base / "notes" / "a.png", "png");
    write_file(base / "notes" / "text.md", "text");
    write_file(base / "outside" / "o.png", "png");
    // The name says png but the target is text.md, so the extension has to be checked again on the
    // resolved path.
    stdfs::create_symlink(base / "notes" / "text.md", base / "notes" / "fake.png");
    stdfs::create_symlink(base / "outside" / "o.png", base / "notes" / "escape.png");
    stdfs::create_symlink(base / "notes" / "a.png", base / "notes" / "alias.png");
  }

  std::string p(const std::string& rel) const { return (base / rel).string(); }

  TempDir dir;
  stdfs::path base;
};

TEST_F(AssetPaths, RefusalsInOrder) {
  // The missing gone.png shows the order: with no roots it answers kNoImageRoots, and only with
  // roots does the lookup on disk report that it is not found.
  const std::vector<std::string> roots = {p("notes")};
  const struct {
    std::string path;
    std::vector<std::string> roots;
    std::string message;
  } cases[] = {
      {p("notes/a.png\0"s), roots, std::string(kNulRejected)},
      {p("notes/text.md"), roots, std::string(kOnlyImageAssets)},
      {p("notes/gone.png"), {}, std::string(kNoImageRoots)},
      {p("notes/gone.png"), roots, "image not found: No such file or directory (os error 2)"},
      {p("notes/fake.png"), roots, std::string(kOnlyImageAssets)},
      {p("notes/dir.png"), roots, std::string(kOnlyRegularImageAssets)},
      {p("outside/o.png"), roots, std::string(kImageEscapesRoots)},
      {p("notes/escape.png"), roots, std::string(kImageEscapesRoots)},
      // Roots that cannot be resolved are skipped, not fatal.
      {p("outside/o.png"), {p("missing"), p("notes")}, std::string(kImageEscapesRoots)},
  };
  for (const auto& c : cases) {
    const auto checked = check_image_asset_path(c.path, c.roots);
    // A wrongly accepted path ends the test here, before error() is read from a result that holds
    // none.
    ASSERT_FALSE(checked) << c.path;
    EXPECT_EQ(checked.error(), c.message) << c.path;
  }
}

TEST_F(AssetPaths, AnswersTheCanonicalImage) {
  const struct {
    std::string path;
    std::vector<std::string> roots;
    std::string canonical;
  } cases[] = {
      {p("notes/a.png"), {p("notes")}, p("notes/a.png")},
      // No ".." guard here: the canonical path decides.
      {p("notes/sub/../a.png"), {p("notes")}, p("notes/a.png")},
      {p("notes/alias.png"), {p("notes")}, p("notes/a.png")},
      {p("outside/o.png"), {p("missing"), p("notes"), p("outside")}, p("outside/o.png")},
  };
  for (const auto& c : cases) {
    const auto checked = check_image_asset_path(c.path, c.roots);
    ASSERT_TRUE(checked) << c.path << ": " << checked.error();
    // The answer is the resolved file, not the path asked for: "alias.png" comes back as "a.png".
    EXPECT_EQ(*checked, c.canonical);
  }
}

}  // namespace
}  // namespace tevra::fs
