// Staging names and the clean-up of what interrupted saves left behind.
#include "fs/staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>

#include "fs_test_util.h"
#include "platform/unique_fd.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using tevra::testing::TempDir;

// The fixed name is pinned as a literal, while the unique one changes with each call, so its
// length and its recognition are checked instead.
TEST(StagingNames, Recognised) {
  EXPECT_EQ(fixed_staging_name("note.md"), ".tevrasyncd-tmp-tv-c108294c2c35b3f8.tvtmp");
  const std::string unique = unique_staging_name("note.md");
  // Prefix 19, sixteen hex digits, a dash, sixteen more hex digits and the 6 of ".tvtmp": 19 + 16
  // + 1 + 16 + 6 = 58.
  EXPECT_EQ(unique.size(), 58u);
  EXPECT_NE(unique, unique_staging_name("note.md"));
  const struct {
    std::string name;
    bool staging;
  } cases[] = {
      {".tevrasyncd-tmp-tv-c108294c2c35b3f8.tvtmp", true},
      {".tevrasyncd-tmp-tv-C108294C2C35B3F8.tvtmp", true},
      {unique, true},
      {".tevrasyncd-tmp-tv-c108294c2c35b3f8-0123456789ABCDEF.tvtmp", true},
      {".tevrasyncd-tmp-tv-c108294c2c35b3f.tvtmp", false},   // 15 digits
      {".tevrasyncd-tmp-tv-c108294c2c35b3fg.tvtmp", false},  // not hex
      {".tevrasyncd-tmp-tv-c108294c2c35b3f8.tvtmpx", false},
      {".tevrasyncd-tmp-tv-c108294c2c35b3f8_0123456789abcdef.tvtmp", false},
      {"note.md", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_staging_file_name(c.name), c.staging) << c.name;
  EXPECT_TRUE(is_staging_name_of(unique, "note.md"));
  EXPECT_FALSE(is_staging_name_of(unique, "other.md"));
}

TEST(StagingNames, OrphansAreRemovedButLiveStagingFilesStay) {
  TempDir dir;
  const auto note = dir / "note.md";
  testing::write_file(note, "text");
  const auto fixed = dir / fixed_staging_name("note.md");
  const auto abandoned = dir / unique_staging_name("note.md");
  const auto live = dir / unique_staging_name("note.md");
  // Unlocked like the abandoned one, yet it must stay because its name belongs to another note.
  const auto of_other_note = dir / unique_staging_name("other.md");
  for (const auto& p : {fixed, abandoned, live, of_other_note}) testing::write_file(p, "partial");
  // A running save holds its staging file locked.
  platform::UniqueFd held(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
  // flock locks belong to the open file description, so this one also conflicts with a descriptor
  // opened elsewhere in the same process.
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  // Skipping a locked file is not an error: the call still succeeds.
  ASSERT_TRUE(remove_staging_orphan(note.string()));
  EXPECT_FALSE(stdfs::exists(fixed));
  EXPECT_FALSE(stdfs::exists(abandoned));
  EXPECT_TRUE(stdfs::exists(live));
  EXPECT_TRUE(stdfs::exists(of_other_note));
  EXPECT_EQ(testing::read_file(note), "text");

  // Closing the descriptor drops the lock, which turns the live file into an orphan that the next
  // call removes.
  held.reset();
  ASSERT_TRUE(remove_staging_orphan(note.string()));
  EXPECT_FALSE(stdfs::exists(live));
  // A missing parent directory is reported as ENOENT, unlike a directory without orphans.
  EXPECT_EQ(remove_staging_orphan((dir / "gone" / "n.md").string()).error(), ENOENT);
}

}  // namespace
}  // namespace tevra::fs
