// The deliberate-exit marker and the two page scripts that tell the page how it was started.
#include "app/deliberate_exit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/fake_shell.h"
#include "test_support/files.h"

namespace tevra::app {
namespace {

using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::TestApp;

// Accepts a plain decimal number without sign, spaces, line break or leading zero: "0" and "170"
// pass, "", "007" and "17\n" do not. The emptiness test comes first because `front()` on an empty
// string is undefined.
bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
         (text == "0" || text.front() != '0');
}

TEST(DeliberateExitMarker, IsRecordedOnceAndClearedAtTheNextStart) {
  TempDir home;
  TestApp app(home.path());
  // The test spells the location out by hand, so a change of folder or file name fails here, where
  // a marker left by one release would no longer be found by the next.
  const auto marker = home.path() / "config" / "com.tevra.desktop" / "deliberate-exit";
  EXPECT_EQ(deliberate_exit_marker_path(app.handle), marker);

  // First start on a machine.
  EXPECT_FALSE(clear_deliberate_exit_marker(app.handle));
  // An orderly exit writes the time in milliseconds, creating the folder.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  record_deliberate_exit(app.handle);
  const std::string text = read_file(marker);
  // Stops the test on bad text, since `std::stoll` below would throw where it finds no number.
  ASSERT_TRUE(all_digits(text)) << text;
  // `before` was read from the system clock ahead of the call, so it is a lower bound. Equality is
  // allowed because both readings can fall in the same millisecond.
  EXPECT_GE(std::stoll(text), before);
  // The next start sees it and removes it; a start after that (a crash in between) does not.
  EXPECT_TRUE(clear_deliberate_exit_marker(app.handle));
  // The clearing call answers whether a marker was there and deletes it as a side effect, so
  // asking twice gives true, then false.
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(clear_deliberate_exit_marker(app.handle));
}

TEST(DeliberateExitMarker, AFolderInItsPlaceCountsAsPresentAndIsReported) {
  TempDir dir;
  const auto marker = dir / "deliberate-exit";
  // The folder is empty, so a removal that also takes directories would delete it. The test
  // expects the marker to be treated as a file and the folder to stay.
  std::filesystem::create_directory(marker);
  const LogCapture log;
  // Presence and removal are separate outcomes: the answer is still true when the deletion fails,
  // and the failure goes to the log alone.
  EXPECT_TRUE(clear_deliberate_exit_marker_at(marker));
  EXPECT_TRUE(std::filesystem::is_directory(marker));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[app_lib::deliberate_exit] Could not delete "
                                                  "the deliberate-exit marker: Is a directory "
                                                  "(os error 21)"});
  // Nor can the exit write into it.
  record_deliberate_exit_at(marker);
  // The capture still holds the line from the clearing call, so the line about writing is the
  // second one, at index 1. Asserting the size first keeps that index valid.
  ASSERT_EQ(log.texts().size(), 2U);
  EXPECT_TRUE(
      log.texts()[1].starts_with("[app_lib::deliberate_exit] Could not record the "
                                 "deliberate exit: failed to write the deliberate-exit "
                                 "marker: "))
      << log.texts()[1];
}

TEST(DeliberateExitMarker, AFileInPlaceOfItsFolderIsReported) {
  TempDir dir;
  // A regular file named `config` blocks the creation of a folder with that name. The failure
  // therefore comes one step earlier than in the previous test, and the message speaks of the
  // directory, not of the marker.
  std::ofstream(dir / "config") << "x";
  const LogCapture log;
  record_deliberate_exit_at(dir / "config" / "deliberate-exit");
  ASSERT_EQ(log.texts().size(), 1U);
  EXPECT_TRUE(
      log.texts()[0].starts_with("[app_lib::deliberate_exit] Could not record the "
                                 "deliberate exit: failed to create the deliberate-exit "
                                 "marker directory: "))
      << log.texts()[0];
}

TEST(DeliberateExitMarker, WithoutAConfigurationFolderNothingHappens) {
  TestApp app;
  // Both variables have to be unset: on Linux the configuration folder comes from XDG_CONFIG_HOME
  // or, without it, from HOME, so either one left in place could still give a path.
  const testing::ScopedEnv no_home({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  const LogCapture log;
  // An unresolved folder reads as "no marker", so the start goes on as after an exit that left
  // none.
  EXPECT_FALSE(clear_deliberate_exit_marker(app.handle));
  record_deliberate_exit(app.handle);
  const std::string warning =
      "[app_lib::deliberate_exit] Cannot resolve the config directory for the deliberate-exit "
      "marker: could not determine the home directory";
  // One warning from the clearing and one from the recording; neither call throws or stays silent.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{warning, warning}));
}

TEST(PageScripts, AreExactlyTheseTexts) {
  // The id is quoted because a JavaScript number is exact only up to 2^53, about 16 digits; the 19
  // digits of 1700000000123456789 would be rounded. The two differing flags would expose swapped
  // arguments.
  EXPECT_EQ(launch_record_script(true, false, "1700000000123456789"),
            "window.__TEVRA_LAUNCH__ = { deliberatePreviousExit: true, afterAppliedUpdate: false, "
            "id: \"1700000000123456789\" };");
  EXPECT_EQ(launch_record_script(false, true, "0"),
            "window.__TEVRA_LAUNCH__ = { deliberatePreviousExit: false, afterAppliedUpdate: true, "
            "id: \"0\" };");
  // The `in` test leaves an existing flag alone. Defining the property again with another value
  // would throw in the page, since it is neither writable nor configurable.
  EXPECT_EQ(platform_flag_script(false),
            "if (!('__TV_IS_WINDOWS__' in window)) { Object.defineProperty(window, "
            "'__TV_IS_WINDOWS__', { value: false, writable: false, configurable: false }); }");
  EXPECT_EQ(platform_flag_script(true),
            "if (!('__TV_IS_WINDOWS__' in window)) { Object.defineProperty(window, "
            "'__TV_IS_WINDOWS__', { value: true, writable: false, configurable: false }); }");
}

TEST(PageScripts, ThePluginsCarryOneScriptEach) {
  const auto platform = platform_flag_plugin();
  EXPECT_EQ(platform->name(), "tv-platform");
  EXPECT_EQ(platform->init_scripts(), std::vector<std::string>{platform_flag_script(false)});

  const auto launch = deliberate_exit_plugin(true, true);
  EXPECT_EQ(launch->name(), "deliberate-exit");
  const auto scripts = launch->init_scripts();
  ASSERT_EQ(scripts.size(), 1U);
  // The id depends on the time of the call, so just the text around it can be compared literally.
  const std::string prefix =
      "window.__TEVRA_LAUNCH__ = { deliberatePreviousExit: true, afterAppliedUpdate: true, id: \"";
  ASSERT_TRUE(scripts[0].starts_with(prefix)) << scripts[0];
  ASSERT_TRUE(scripts[0].ends_with("\" };")) << scripts[0];
  // The 4 is the length of the closing `" };`: quote, space, brace and semicolon. Cutting prefix
  // and suffix leaves the bare id.
  const std::string id = scripts[0].substr(prefix.size(), scripts[0].size() - prefix.size() - 4);
  EXPECT_TRUE(all_digits(id)) << id;
  // Every page load of the run sees the same record.
  EXPECT_EQ(launch->init_scripts(), scripts);
}

TEST(PageScripts, TheLaunchIdIsNanosecondsAndDiffersBetweenStarts) {
  const std::string first = launch_id_now();
  const std::string second = launch_id_now();
  ASSERT_TRUE(all_digits(first)) << first;
  ASSERT_TRUE(all_digits(second)) << second;
  EXPECT_EQ(first.size(), 19U);  // nanoseconds since 1970 have 19 digits until 2286
  // These are strings, and text order equals number order only at equal length, which the 19
  // digits give. Equality is allowed in case the clock has not advanced between the calls.
  EXPECT_LE(first, second);
  // Each start builds its plugin once, at its own time.
  EXPECT_NE(deliberate_exit_plugin(false, false)->init_scripts(),
            deliberate_exit_plugin(false, false)->init_scripts());
}

}  // namespace
}  // namespace tevra::app
