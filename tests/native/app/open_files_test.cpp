// Files to open: the argument rule, the queue that holds paths until the page takes them, the
// "file:open" events after that, and a second start.
#include "app/open_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/core_commands.h"
#include "app/states.h"
#include "command/table.h"
#include "test_support/fake_shell.h"
#include "util/path_text.h"

namespace tevra::app {
namespace {

using testing::FakeWindow;
using testing::LogCapture;
using testing::TempDir;
using testing::TestApp;

// A folder with one of everything the argument rule has to tell apart.
class ArgumentRuleTest : public ::testing::Test {
 protected:
  // Builds the kinds of path the rule separates: regular files, a link to a file, a link to
  // nothing, a link to a folder, and a FIFO. `gone.md` is never created, which is what makes
  // `dangling.md` dangle.
  void SetUp() override {
    std::filesystem::create_directories(dir / "notes");
    std::ofstream(dir / "notes" / "plan.md") << "# plan";
    std::ofstream(dir / "report.pdf") << "%PDF-";
    std::filesystem::create_symlink(dir / "notes" / "plan.md", dir / "link.md");
    std::filesystem::create_symlink(dir / "gone.md", dir / "dangling.md");
    std::filesystem::create_directory_symlink(dir / "notes", dir / "folder-link");
    // Asserted because without the FIFO the `pipe.md` cases would meet a missing path and expect
    // the wrong kind. Opening a FIFO for reading can block until a writer appears, so it has to be
    // recognised from its file status.
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }

  TempDir dir;
};

TEST_F(ArgumentRuleTest, OpensRegularFilesAndRefusesWhatIsNoFile) {
  const std::optional<std::filesystem::path> base = dir.path();
  constexpr auto kFile = ArgumentKind::kFile;
  constexpr auto kNotAFile = ArgumentKind::kNotAFile;
  constexpr auto kNothing = ArgumentKind::kNothing;
  struct Case {
    // The folder that relative arguments are joined to; nullopt means there is none.
    std::optional<std::filesystem::path> base;
    std::string argument;
    ArgumentKind kind;
    // The expected path, empty for `kNothing`. A refused path is still filled in, so that it can
    // be named to the user.
    std::string path;
  };
  // `kNotAFile` is for something that exists but is no regular file; flags, links with a scheme
  // and missing names give `kNothing`. The empty argument needs care: joined to the base it would
  // name the base folder itself and come out as `kNotAFile`, yet nothing is expected.
  const Case cases[] = {
      {std::nullopt, at("notes/plan.md"), kFile, at("notes/plan.md")},
      {base, "notes/plan.md", kFile, at("notes/plan.md")},  // relative: joined to the base
      {std::filesystem::path("/elsewhere"), at("report.pdf"), kFile, at("report.pdf")},  // absolute
      {base, "link.md", kFile, at("link.md")},      // a link to a file passes, as given
      {base, "pipe.md", kNotAFile, at("pipe.md")},  // a FIFO: named, never opened
      {base, "notes", kNotAFile, at("notes")},
      {base, "folder-link", kNotAFile, at("folder-link")},
      {std::nullopt, "/dev/null", kNotAFile, "/dev/null"},
      {base, "dangling.md", kNothing, ""},
      {base, "missing.md", kNothing, ""},
      {base, "--flag", kNothing, ""},
      {base, "tevra://auth/callback?code=1", kNothing, ""},
      {base, "", kNothing, ""},
      {std::nullopt, "", kNothing, ""},
  };
  for (const Case& c : cases) {
    const FileArgument argument = file_argument(c.base, c.argument);
    EXPECT_EQ(argument.kind, c.kind) << c.argument;
    EXPECT_EQ(argument.path, c.path) << c.argument;
  }
}

TEST_F(ArgumentRuleTest, ARelativeArgumentWithoutABaseStaysAsGiven) {
  // Without a base, a relative name is looked up from the process's working directory, so the test
  // has to move there for the files to be found.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto kept = collect_startup_paths({"tevra", "notes/plan.md", "--flag", "notes",
                                           "missing.md", "report.pdf", "pipe.md", "notes/plan.md"},
                                          1, std::nullopt);
  // The working directory belongs to the whole process, so it is put back before the checks; later
  // tests would otherwise run inside a folder that is about to be removed.
  std::filesystem::current_path(previous);
  // Order and duplicates survive: `notes/plan.md` was given twice and is listed twice. `--flag`
  // and `missing.md` appear in neither list.
  EXPECT_EQ(kept.open, (std::vector<std::string>{"notes/plan.md", "report.pdf", "notes/plan.md"}));
  EXPECT_EQ(kept.refused, (std::vector<std::string>{"notes", "pipe.md"}));
}

TEST_F(ArgumentRuleTest, ANameThatIsNotUtf8IsPassedOnEscapedNeverReplaced) {
  // A lone byte 0xE9 is not valid UTF-8, though Linux allows it in a file name. Text sent to the
  // page must be valid, so the name cannot travel as it is.
  std::ofstream(dir / "caf\xe9.md") << "x";
  const std::string passed = file_argument(dir.path(), "caf\xe9.md").path;
  // The escape is 0x10FF00 plus the byte: 0x10FF00 + 0xE9 = 0x10FFE9, which UTF-8 writes as F4 8F
  // BF A9.
  EXPECT_EQ(passed, at("caf\xf4\x8f\xbf\xa9.md"));  // U+10FFE9: the byte 0xE9, escaped
  // The way back has to restore the exact byte. A replacement character would lose it, and the
  // path would no longer lead to the file.
  EXPECT_EQ(util::text_to_path(passed), at("caf\xe9.md"));
}

class OpenFilesTest : public ::testing::Test {
 protected:
  // Both parts are needed before a test body runs: the state holds the waiting paths and the ready
  // mark, and the registered commands let `invoke` reach the two takes.
  void SetUp() override {
    app.handle.manage(std::make_shared<OpenFilesState>());
    register_core_commands(app.table);
  }
  // Picks the events of one name out of what the fake shell recorded, keeping their order, so open
  // and refused lists can be checked apart.
  std::vector<testing::EmittedEvent> file_open_events(std::string_view name = "file:open") const {
    std::vector<testing::EmittedEvent> out;
    for (auto& event : app.shell->events())
      if (event.name == name) out.push_back(event);
    return out;
  }

  TempDir dir;
  TestApp app;
};

TEST_F(OpenFilesTest, PathsWaitForThePageThenArriveAsEvents) {
  // No take has happened yet, so these calls only fill the queue. The empty list in between must
  // leave no trace.
  handle_open_paths(app.handle, {"/a.md", "/b.md"});
  handle_open_paths(app.handle, {});
  handle_open_paths(app.handle, {"/c.md", "/a.md"});
  EXPECT_TRUE(app.shell->events().empty());
  // The page's first take answers them all, in arrival order and with duplicates; the next
  // answers nothing.
  EXPECT_EQ(app.invoke("take_pending_open_files").value.dump(),
            R"(["/a.md","/b.md","/c.md","/a.md"])");
  // An empty queue answers an empty array, not null, so the page can loop over the result without
  // a special case.
  EXPECT_EQ(app.invoke("take_pending_open_files").value.dump(), "[]");
  // From now on each list is one event, and an empty list is nothing.
  handle_open_paths(app.handle, {});
  handle_open_paths(app.handle, {"/d.md", "/e.md", "/f.md"});
  handle_open_paths(app.handle, {"/g.md"});
  const auto events = file_open_events();
  // Three calls give two events: the empty list is skipped, and the three paths of the second call
  // stay together in one payload.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].payload.dump(), R"(["/d.md","/e.md","/f.md"])");
  EXPECT_EQ(events[1].payload.dump(), R"(["/g.md"])");
  // What went out as an event must not be queued as well, or the page would open it twice.
  EXPECT_EQ(app.invoke("take_pending_open_files").value.dump(), "[]");
}

TEST_F(OpenFilesTest, RefusedPathsWaitForThePageThenArriveAsTheirOwnEvents) {
  // The first inner list holds files to open, the second refused paths. Each goes to its own
  // queue, and the next call appends to the refused one.
  handle_argument_paths(app.handle, {{"/a.md"}, {"/pipe", "/notes"}});
  handle_refused_paths(app.handle, {"/dev/null"});
  EXPECT_TRUE(app.shell->events().empty());
  // Taking the refused list does not mark the page ready: only the take of the files does.
  EXPECT_EQ(app.invoke("take_refused_open_files").value.dump(),
            R"(["/pipe","/notes","/dev/null"])");
  // Still queued, although the refused list was already taken once, because the page has not yet
  // taken its files.
  handle_refused_paths(app.handle, {"/late"});
  EXPECT_TRUE(app.shell->events().empty());
  EXPECT_EQ(app.invoke("take_pending_open_files").value.dump(), R"(["/a.md"])");
  EXPECT_EQ(app.invoke("take_refused_open_files").value.dump(), R"(["/late"])");
  EXPECT_EQ(app.invoke("take_refused_open_files").value.dump(), "[]");
  // Once ready, each refused list is one event of its own; the open list is untouched.
  handle_argument_paths(app.handle, {{}, {"/fifo"}});
  handle_refused_paths(app.handle, {});
  const auto events = file_open_events("file:refused");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].payload.dump(), R"(["/fifo"])");
  EXPECT_TRUE(file_open_events().empty());
}

TEST_F(OpenFilesTest, APathIsEitherTakenOrEmittedNeverBoth) {
  // One thread hands over 2000 single paths while the page's take runs on another. Emptying the
  // queue and marking the page ready must be one step: a path queued between the two would be
  // neither taken nor emitted.
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) handle_open_paths(app.handle, {std::to_string(i)});
  });
  // Gives the producer time to start, so that the take tends to land in the middle. The checks do
  // not depend on it: they hold wherever the take falls.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto taken = app.invoke("take_pending_open_files").value;
  // Joined before the events are read, since the producer may still be emitting after the take.
  producer.join();
  std::vector<std::string> seen;
  for (const auto& path : taken) seen.push_back(path.get<std::string>());
  // Taken paths come first, events after. If the take got 0 to 700, the events must carry 701 to
  // 1999, and the joined list counts up without a gap.
  for (const auto& event : file_open_events())
    for (const auto& path : event.payload) seen.push_back(path.get<std::string>());
  // A lost path makes the list shorter and a doubled one longer. The assertion also keeps the
  // indexing below in range.
  ASSERT_EQ(seen.size(), 2000U);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST_F(OpenFilesTest, ASecondStartFocusesTheWindowAndOpensItsFiles) {
  auto window = std::make_shared<FakeWindow>("main");
  app.shell->window_list["main"] = window;
  std::filesystem::create_directories(dir / "notes");
  std::ofstream(dir / "notes" / "plan.md") << "x";
  std::ofstream(dir / "b.md") << "x";
  (void)app.invoke("take_pending_open_files");

  // The last argument is the working directory of the second start; its relative names are
  // resolved against that, not against this process's directory. `b.md` and its absolute form are
  // the same file and both stay, `notes` is refused, and the missing file and the link are
  // dropped.
  on_second_instance(app.handle,
                     {"/usr/bin/tevra", "notes/plan.md", "notes", "missing.md", "b.md",
                      (dir / "b.md").string(), "tevra://auth/callback"},
                     dir.path().string());
  EXPECT_EQ(window->calls_made(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  const auto events = file_open_events();
  // The page made its first take above, so the files of this start go out at once, as a single
  // event.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].payload,
            nlohmann::ordered_json({(dir / "notes/plan.md").string(), (dir / "b.md").string(),
                                    (dir / "b.md").string()}));
  const auto refused = file_open_events("file:refused");
  ASSERT_EQ(refused.size(), 1U);
  EXPECT_EQ(refused[0].payload, nlohmann::ordered_json({(dir / "notes").string()}));

  // Nothing to open: the window still comes forward, and nothing is emitted.
  on_second_instance(app.handle, {"/usr/bin/tevra", "missing.md", "--flag"}, dir.path().string());
  // Even an argument list without a program name must be accepted and still bring the window
  // forward.
  on_second_instance(app.handle, {}, dir.path().string());
  // Three starts with three window steps each make nine calls.
  EXPECT_EQ(window->calls_made().size(), 9U);
  EXPECT_EQ(file_open_events().size(), 1U);
  EXPECT_EQ(file_open_events("file:refused").size(), 1U);
}

TEST_F(OpenFilesTest, WithoutWindowMainASecondStartStillQueuesItsFiles) {
  std::ofstream(dir / "a.md") << "x";
  const LogCapture log;
  on_second_instance(app.handle, {"tevra", "a.md"}, dir.path().string());
  // With no window there is one log line for the whole attempt, not one for each step.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[app_lib::single_instance] single-instance: "
                                                  "no webview window labelled 'main' to focus"});
  // The page has not taken anything yet, so the path waits in the queue, already joined to the
  // second start's folder.
  EXPECT_EQ(app.invoke("take_pending_open_files").value,
            nlohmann::ordered_json({(dir / "a.md").string()}));
}

TEST_F(OpenFilesTest, FailedWindowStepsAreLoggedAndTheNextStepsStillRun) {
  auto window = std::make_shared<FakeWindow>("main");
  // The fake window records a call and then reports failure for the steps named here, which lets
  // the next check tell "tried and failed" from "skipped".
  window->failing = {"unminimize", "show", "set_focus"};
  app.shell->window_list["main"] = window;
  const LogCapture log;
  focus_main_window(app.handle);
  EXPECT_EQ(window->calls_made(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  // The text before the last colon is the program's, the rest is the window's own error, which is
  // why the words repeat.
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "[app_lib::single_instance] single-instance: unminimize failed: unminimize failed",
                "[app_lib::single_instance] single-instance: show failed: show failed",
                "[app_lib::single_instance] single-instance: set_focus failed: set_focus failed"}));
}

}  // namespace
}  // namespace tevra::app
