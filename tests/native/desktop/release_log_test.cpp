// The updater's lines in the log and `log_update_event`, through the dispatcher.
#include "desktop/release_log.h"

#include <gtest/gtest.h>

#include "test_support/fake_shell.h"
#include "test_support/files.h"

namespace tevra::desktop {
namespace {

using testing::LogCapture;
using testing::TempDir;
using testing::TestApp;
using Kind = command::InvokeResponse::Kind;

// The limit is applied after filtering, so dropped characters cost nothing: two spaces and seventy
// nines give 64 nines, not 62. The underscore, the spaces, the brackets and both bytes of each é
// go, while letters, digits, dots, hyphens and plus signs stay. The newline has to go too, since
// the result ends up inside a single log line.
TEST(VersionText, KeepsTheVersionAlphabetUpToTheLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"0.2.0 (beta)", 64, "0.2.0beta"},
      {"v1.2.3-rc.1+build_7", 64, "v1.2.3-rc.1+build7"},
      {"1.0.0\n; rm -rf /", 64, "1.0.0rm-rf"},
      {"\xc3\xa9t\xc3\xa9", 64, "t"},
      {std::string(100, 'a'), 64, std::string(64, 'a')},
      {"  " + std::string(70, '9'), 64, std::string(64, '9')},  // kept characters are counted
      {"1.2.3", 3, "1.2"},
      {"", 64, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_version_text(c.text, c.limit), c.expected) << c.text;
  }
}

// The line builder cleans the version itself, so a caller may hand it the raw text: "0.2.0 (beta)"
// goes in and "0.2.0beta" appears in the line.
TEST(VersionText, NamesTheEventInItsLine) {
  EXPECT_EQ(format_update_event_line(UpdateEvent::downloaded, "0.2.0 (beta)"),
            "[updater] downloaded 0.2.0beta, waiting for the user");
  EXPECT_EQ(format_update_event_line(UpdateEvent::applying, "0.2.0"),
            "[updater] user confirmed, applying 0.2.0");
}

class LogUpdateEventTest : public ::testing::Test {
 protected:
  void SetUp() override { register_release_log_commands(app.table); }
  std::filesystem::path marker() const {
    return home.path() / "config" / "com.tevra.desktop" / "update-applying";
  }

  // The temporary home must be declared before the application, because members are initialised in
  // declaration order and the application is built from its path.
  TempDir home;
  TestApp app{home.path()};
};

TEST_F(LogUpdateEventTest, DownloadedOnlyLogs) {
  const LogCapture log;
  const auto r = app.invoke("log_update_event", {{"event", "downloaded"}, {"version", "0.2.0"}});
  EXPECT_EQ(r.kind, Kind::json);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[app_lib::release_log] [updater] downloaded "
                                                  "0.2.0, waiting for the user"});
  // Only the applying event leaves a marker; a download that the user has not confirmed must not
  // look like an update in progress at the next start.
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(LogUpdateEventTest, ApplyingLogsAndWritesTheCleanedMarker) {
  const LogCapture log;
  const std::string long_version(100, 'x');
  // Both versions run against the same home, so the second pass also shows that a marker already
  // in place is replaced.
  for (const auto& [version, cleaned] : std::vector<std::pair<std::string, std::string>>{
           {"0.2.0 (beta)", "0.2.0beta"}, {long_version, std::string(64, 'x')}}) {
    // The event may also arrive as a map with the variant's name as its one key.
    const auto r =
        app.invoke("log_update_event", {{"event", {{"applying", nullptr}}}, {"version", version}});
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(testing::read_file(marker()), cleaned);
    // The capture spans both passes, so only the newest line belongs to this one.
    EXPECT_EQ(log.texts().back(),
              "[app_lib::release_log] [updater] user confirmed, applying " + cleaned);
  }
}

// No capture is created here. The answer and the marker must not depend on anyone receiving the
// log line.
TEST_F(LogUpdateEventTest, WithoutALoggerItStillAnswersNull) {
  EXPECT_EQ(app.invoke("log_update_event", {{"event", "applying"}, {"version", "0.2.0"}}).value,
            nullptr);
  EXPECT_TRUE(std::filesystem::exists(marker()));
}

// Each argument is checked before the first side effect. The last two cases carry a valid
// "applying" event and a bad version; if the event were acted on as soon as it was read, they
// would leave a line or a marker behind.
TEST_F(LogUpdateEventTest, BadArgumentsAreRefusedBeforeAnythingRuns) {
  struct Case {
    nlohmann::json args;
    const char* expected;
  };
  const Case cases[] = {
      {{{"version", "1"}},
       "invalid args `event` for command `log_update_event`: command log_update_event missing "
       "required key event"},
      {{{"event", "installed"}, {"version", "1"}},
       "invalid args `event` for command `log_update_event`: unknown variant `installed`, "
       "expected `downloaded` or `applying`"},
      {{{"event", 5}, {"version", "1"}},
       "invalid args `event` for command `log_update_event`: invalid type: integer `5`, expected "
       "string or map"},
      {{{"event", "applying"}},
       "invalid args `version` for command `log_update_event`: command log_update_event missing "
       "required key version"},
      {{{"event", "applying"}, {"version", 2}},
       "invalid args `version` for command `log_update_event`: invalid type: integer `2`, "
       "expected a string"},
  };
  // One capture covers the whole loop, so the check after it speaks for every refused call.
  const LogCapture log;
  for (const Case& c : cases) {
    const auto r = app.invoke("log_update_event", c.args);
    EXPECT_EQ(r.kind, Kind::rejection) << c.args.dump();
    EXPECT_EQ(r.value, c.expected) << c.args.dump();
  }
  EXPECT_TRUE(log.texts().empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

}  // namespace
}  // namespace tevra::desktop
