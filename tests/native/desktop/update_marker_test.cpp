// The update marker: cleaned on writing, claimed by rename at start, read at most 256 bytes,
// accepted only as a three-part version, always deleted once claimed.
#include "desktop/update_marker.h"

#include <gtest/gtest.h>

#include "desktop/release_log.h"
#include "test_support/fake_shell.h"
#include "test_support/files.h"

namespace tevra::desktop {
namespace {

using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::TestApp;
using testing::write_file;

// A suffix has to start with a hyphen or a plus sign directly after the third run of digits, which
// is why "0.2.0-beta.1" passes and "0.2.0beta" does not. Each run needs at least one digit: "0..2"
// and "0.2.-1" both have an empty one.
TEST(MarkerVersion, HasThreeDottedRunsOfDigitsBeforeAnySuffix) {
  for (const char* accepted : {"0.2.0", "10.20.30", "0.2.0-beta.1", "0.2.0+build.7",
                               "0.2.0-rc.1+build.7", "0.2.0+build-7", "0.1.9"}) {
    EXPECT_TRUE(is_marker_version(accepted)) << accepted;
  }
  for (const char* refused : {"", "0.2", "0.2.0.1", "v0.2.0", "0.2.0.", ".0.2.0", "0..2",
                              "0.2.0beta", "0.2.x", "-0.2.0", "+0.2.0", "0.2.-1", "a.b.c"}) {
    EXPECT_FALSE(is_marker_version(refused)) << refused;
  }
}

// These tests use the variants that take a path, so they need neither an application nor a
// configuration folder. The running version is fixed at 0.1.9, and 4242 becomes the ending of the
// claimed file's name.
class UpdateMarkerTest : public ::testing::Test {
 protected:
  std::filesystem::path marker() const { return dir.path() / "update-applying"; }
  std::optional<AfterUpdate> consume() { return consume_update_marker_at(marker(), "0.1.9", 4242); }
  // Directory iteration has no defined order; the comparisons stay stable because they expect one
  // name at most.
  std::vector<std::filesystem::path> leftovers() const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      out.push_back(entry.path().filename());
    return out;
  }

  TempDir dir;
};

TEST_F(UpdateMarkerTest, WritingCleansTheVersionAndReplacesAnOlderMarker) {
  write_file(marker(), "0.1.0");
  write_update_marker_at(marker(), "0.2.0 (beta)");
  EXPECT_EQ(read_file(marker()), "0.2.0beta");
  write_update_marker_at(marker(), std::string(100, 'a'));
  EXPECT_EQ(read_file(marker()), std::string(64, 'a'));
  // The marker being the sole entry also shows that writing left no temporary file beside it.
  EXPECT_EQ(leftovers(), std::vector<std::filesystem::path>{"update-applying"});
}

// The steps run in a fixed order: the bytes must be UTF-8, then the text is cleaned, then it must
// have the shape of a version. So "0.1.9é" is cleaned to 0.1.9 and accepted, a lone 0xff byte is
// refused before cleaning could remove it, and "0.2.0 (rc)" becomes "0.2.0rc", which is no
// version.
TEST_F(UpdateMarkerTest, ClaimingTurnsTheMarkerIntoTheAfterUpdateRecord) {
  struct Case {
    const char* content;
    std::optional<std::string> line;  // nothing: no record
    // True when the marker names the version now running, 0.1.9 here; any other valid version
    // means the update did not take effect.
    bool applied;
  };
  const Case cases[] = {
      {"0.1.9", "[updater] started on 0.1.9 after update", true},
      {"  0.1.9\r\n", "[updater] started on 0.1.9 after update", true},
      {"0.2.0", "[updater] started on 0.1.9, update to 0.2.0 did not apply", false},
      {"0.2.0-beta.1", "[updater] started on 0.1.9, update to 0.2.0-beta.1 did not apply", false},
      // Cleaned after reading: characters outside the version alphabet go.
      {"0.2.0 -rc.1", "[updater] started on 0.1.9, update to 0.2.0-rc.1 did not apply", false},
      {"0.2.0 (rc)", std::nullopt, false},
      {"0.1.9\xc3\xa9", "[updater] started on 0.1.9 after update", true},
      {"0.2.0beta", std::nullopt, false},
      {"not a version", std::nullopt, false},
      {"", std::nullopt, false},
      {" \n\t ", std::nullopt, false},
      {"0.1.9\xff", std::nullopt, false},  // not UTF-8
  };
  for (const Case& c : cases) {
    write_file(marker(), c.content);
    const auto record = consume();
    if (c.line) {
      ASSERT_TRUE(record.has_value()) << c.content;
      EXPECT_EQ(record->line, *c.line);
      EXPECT_EQ(record->applied, c.applied) << c.content;
    } else {
      EXPECT_FALSE(record.has_value()) << c.content;
    }
    // Claimed and deleted in every case.
    EXPECT_TRUE(leftovers().empty()) << c.content;
  }
}

TEST_F(UpdateMarkerTest, OnlyTheFirst256BytesAreRead) {
  // A character cut at byte 256 makes the text invalid; one that ends there does not.
  const std::string padding(249, ' ');
  // Five bytes of version and 249 spaces put the é at offsets 254 and 255, the last two that are
  // read. The two spaces after it fall outside and do no harm.
  write_file(marker(), "0.1.9" + padding + "\xc3\xa9" + "  ");  // é at bytes 254-255
  EXPECT_TRUE(consume().has_value());
  // One more space moves the é to offsets 255 and 256. Only its first byte is read, which is not
  // valid UTF-8 on its own, so the whole marker is refused although the version in front is
  // intact.
  write_file(marker(), "0.1.9" + padding + " \xc3\xa9");  // é at bytes 255-256: cut
  EXPECT_FALSE(consume().has_value());
  EXPECT_TRUE(leftovers().empty());
}

// Having no marker is the normal case at start, so it must not produce a warning.
TEST_F(UpdateMarkerTest, WithoutAMarkerThereIsNothingAndNothingIsLogged) {
  const LogCapture log;
  EXPECT_FALSE(consume().has_value());
  EXPECT_TRUE(log.texts().empty());
}

TEST_F(UpdateMarkerTest, AMarkerThatCannotBeDeletedIsReported) {
  // A folder in the marker's place is claimed like a file, cannot be read and stays behind.
  std::filesystem::create_directories(marker() / "inside");
  const LogCapture log;
  // The rename works on a folder as well, but the delete refuses one that still has something in
  // it, so the claimed name remains and the failure is logged.
  EXPECT_FALSE(consume().has_value());
  EXPECT_EQ(leftovers(), std::vector<std::filesystem::path>{"update-applying.consumed.4242"});
  ASSERT_EQ(log.texts().size(), 1U);
  // Only the beginning is compared, since the rest is the system's own error text.
  EXPECT_TRUE(
      log.texts()[0].starts_with("[app_lib::update_marker] Failed to delete the claimed "
                                 "update marker (" +
                                 (dir.path() / "update-applying.consumed.4242").string() + "): "))
      << log.texts()[0];
}

TEST_F(UpdateMarkerTest, WriteFailuresAreLoggedAndLeaveNoTemporaryFile) {
  std::filesystem::create_directories(marker() / "inside");
  const LogCapture log;
  // The new content cannot be renamed over a folder, so the write fails at its last step, when the
  // temporary file already exists and has to be removed again.
  write_update_marker_at(marker(), "0.2.0");
  EXPECT_EQ(leftovers(), std::vector<std::filesystem::path>{"update-applying"});
  ASSERT_EQ(log.texts().size(), 1U);
  EXPECT_TRUE(
      log.texts()[0].starts_with("[app_lib::update_marker] Failed to record the update "
                                 "marker before applying 0.2.0: failed to replace the "
                                 "update marker: "))
      << log.texts()[0];

  // A file where the marker's folder should be.
  const auto blocked = dir.path() / "file" / "update-applying";
  // A plain file named "file" stands where a directory is needed, so this attempt already fails
  // while creating the folder. The capture is still the same one, which puts its message at index
  // 1.
  write_file(dir.path() / "file", "x");
  write_update_marker_at(blocked, "0.2.0");
  ASSERT_EQ(log.texts().size(), 2U);
  EXPECT_TRUE(
      log.texts()[1].starts_with("[app_lib::update_marker] Failed to record the update "
                                 "marker before applying 0.2.0: failed to create the "
                                 "update marker directory: "))
      << log.texts()[1];
}

TEST(UpdateMarkerOfTheApp, LivesInTheConfigurationFolderAndComparesWithTheRunningVersion) {
  TempDir home;
  TestApp app(home.path());
  const auto path = home.path() / "config" / "com.tevra.desktop" / "update-applying";
  EXPECT_EQ(update_marker_path(app.handle), path);
  write_update_marker(app.handle, "0.1.9");
  EXPECT_EQ(read_file(path), "0.1.9");
  const auto record = consume_update_marker(app.handle);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->line, "[updater] started on 0.1.9 after update");
  EXPECT_TRUE(record->applied);
  // Consuming removes the claimed file but leaves the configuration folder itself in place.
  EXPECT_TRUE(std::filesystem::is_empty(path.parent_path()));
}

TEST(UpdateMarkerOfTheApp, NoConfigurationFolderWarnsOncePerOperation) {
  TestApp app;
  // Both variables are unset because either of them could supply a configuration folder.
  const testing::ScopedEnv no_home({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  const LogCapture log;
  write_update_marker(app.handle, "0.2.0");
  EXPECT_FALSE(consume_update_marker(app.handle).has_value());
  const std::string warning =
      "[app_lib::update_marker] No app config directory for the update marker: could not "
      "determine the home directory";
  // Writing and consuming each look up the folder for themselves, hence the same warning twice;
  // neither one throws or stops the caller.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{warning, warning}));
}

}  // namespace
}  // namespace tevra::desktop
