// The setup hook: the log comes first, then the after-update line, then window "main" shown in
// its frame and brought to the front only after an applied update; a log that cannot be set up
// costs one line on standard error and nothing else.
#include "app/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "app/open_files.h"
#include "app/states.h"
#include "desktop/window_state.h"
#include "test_support/fake_shell.h"
#include "test_support/files.h"
#include "util/log.h"

namespace tevra::app {
namespace {

using testing::FakeWindow;
using testing::TempDir;
using testing::TestApp;

struct SetupRun {
  std::vector<std::string> window_calls;
  std::string log;           // the log file's text
  std::string error_output;  // what the hook wrote on standard error
  std::filesystem::path log_dir;
};

SetupRun run_setup(const TempDir& home, std::optional<desktop::AfterUpdate> record,
                   const std::function<void(const TestApp&)>& more = {}) {
  TestApp app(home.path());
  auto window = std::make_shared<FakeWindow>();
  app.shell->window_list["main"] = window;
  app.handle.manage(std::make_shared<OpenFilesState>());
  app.handle.manage(std::make_shared<desktop::MainWindowFrameCache>());
  auto state = std::make_shared<StartupAfterUpdateState>();
  state->record = std::move(record);
  app.handle.manage(state);

  SetupRun run;
  run.log_dir = *app.handle.app_log_dir();
  ::testing::internal::CaptureStderr();
  const Status<> done = app_setup(app.handle);
  run.error_output = ::testing::internal::GetCapturedStderr();
  if (more) more(app);
  log::uninstall();
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(state->record) << "the record is taken for good";
  run.window_calls = window->calls_made();
  run.log = testing::read_file(run.log_dir / "Tevra.log");
  return run;
}

TEST(SetupHook, LogsTheAfterUpdateLineAndBringsTheWindowForwardOnlyWhenTheUpdateApplied) {
  struct Case {
    const char* name;
    std::optional<desktop::AfterUpdate> record;
    const char* line;  // the one line logged, or empty
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no marker", std::nullopt, "", {"show", "enable_accelerator_bridge"}},
      {"applied",
       desktop::AfterUpdate{"[updater] started on 0.1.9 after update", true},
       "[updater] started on 0.1.9 after update",
       {"show", "set_focus", "enable_accelerator_bridge"}},
      {"did not apply",
       desktop::AfterUpdate{"[updater] started on 0.1.9, update to 0.2.0 did not apply", false},
       "[updater] started on 0.1.9, update to 0.2.0 did not apply",
       {"show", "enable_accelerator_bridge"}},
  };
  for (const Case& c : cases) {
    TempDir home;
    const SetupRun run = run_setup(home, c.record);
    EXPECT_EQ(run.window_calls, c.calls) << c.name;
    EXPECT_EQ(run.error_output, "") << c.name;
    if (*c.line == '\0') {
      EXPECT_EQ(run.log, "") << c.name;
      continue;
    }
    // One line: the UTC time stamp, the level and the target in brackets, then the message.
    const std::regex layout(
        R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[warning\]\[app_lib\] )" +
        std::regex_replace(std::string(c.line), std::regex(R"([.\[\]])"), R"(\$&)") + "\n");
    EXPECT_TRUE(std::regex_match(run.log, layout)) << c.name << ": " << run.log;
  }
}

TEST(SetupHook, ALogThatCannotBeSetUpCostsOneLineOnStandardErrorAndTheWindowStillOpens) {
  TempDir home;
  // A file where the program's state folder belongs: the log folder cannot be made.
  std::filesystem::create_directories(home / "state");
  std::ofstream(home / "state" / "com.tevra.desktop") << "not a folder";
  const SetupRun run =
      run_setup(home, desktop::AfterUpdate{"[updater] started on 0.1.9 after update", true});
  EXPECT_TRUE(run.error_output.starts_with(
      "[app] release log plugin failed to initialize (continuing without it): "))
      << run.error_output;
  EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1)
      << run.error_output;
  EXPECT_EQ(run.window_calls,
            (std::vector<std::string>{"show", "set_focus", "enable_accelerator_bridge"}));
}

TEST(SetupHook, TheLogFileKeepsOneRotatedCopyOfAtMost200000Bytes) {
  TempDir home;
  const SetupRun run = run_setup(home, std::nullopt, [](const TestApp&) {
    const std::string filler(999, 'x');
    for (int i = 0; i < 600; ++i) log::warn("app_lib", "{} {}", i, filler);
    log::info("app_lib", "below the level: dropped");
  });
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(run.log_dir)) {
    files.push_back(entry.path().filename().string());
    EXPECT_LE(entry.file_size(), 200000u) << entry.path();
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Tevra.1.log", "Tevra.log"}));
  EXPECT_TRUE(run.log.find("599 x") != std::string::npos);
  EXPECT_EQ(run.log.find("below the level"), std::string::npos);
}

}  // namespace
}  // namespace tevra::app
