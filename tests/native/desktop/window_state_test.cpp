// The window frame: reading and writing "window-state.json", the validity bounds, the monitor
// conversion, the fitting rules, and the restore and tracking steps against a fake window.
#include "desktop/window_state.h"

#include <gtest/gtest.h>

#include "test_support/fake_shell.h"
#include "test_support/files.h"

namespace tevra::desktop {
namespace {

using testing::FakeWindow;
using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::TestApp;
using testing::write_file;

}  // namespace

// GoogleTest finds this through argument-dependent lookup in the namespace of WindowFrame. Inside
// the unnamed namespace it would not be found and failures would print raw bytes, so that
// namespace is closed before it and reopened after.
void PrintTo(const WindowFrame& f, std::ostream* out) {
  *out << "{" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << "}";
}

namespace {

// The result has two layers: whether the text could be read at all, and whether it held a frame.
// An empty object or a null "main" is readable and simply has no frame, which is different from a
// damaged file. In array form the position decides the meaning: x, y, width, height, with the
// frame itself as the single element of the outer array.
TEST(WindowStateFile, ReadsObjectsArraysAndNothing) {
  struct Case {
    const char* text;
    std::optional<WindowFrame> frame;
  };
  const Case cases[] = {
      {R"({"main": {"x": 120, "y": 80, "width": 1280, "height": 800}})",
       WindowFrame{120, 80, 1280, 800}},
      {R"({"main": [-5, 7, 640, 480]})", WindowFrame{-5, 7, 640, 480}},
      {R"([[1, 2, 3, 4]])", WindowFrame{1, 2, 3, 4}},
      {R"([{"x": 1, "y": 2, "width": 3, "height": 4}])", WindowFrame{1, 2, 3, 4}},
      // Unknown members are ignored, at both levels.
      {R"({"other": [1], "main": {"height": 4, "z": true, "width": 3, "y": 2, "x": 1}})",
       WindowFrame{1, 2, 3, 4}},
      // The full range of each member's type is readable (validity is a separate question).
      {R"({"main": {"x": -2147483648, "y": 2147483647, "width": 4294967295, "height": 0}})",
       WindowFrame{-2147483647 - 1, 2147483647, 4294967295U, 0}},
      {R"({})", std::nullopt},
      {R"({"main": null})", std::nullopt},
      {R"([null])", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_window_state(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.frame) << c.text;
  }
}

// Reading is all or nothing: one bad member refuses the whole file instead of yielding a partly
// filled frame. Numbers must be integers in the text itself, so 1.0 fails although its value is
// whole. An empty array is refused while an empty object is not, because the array form needs
// exactly one element.
TEST(WindowStateFile, RefusesDamagedFiles) {
  for (const char* text : {
           "",
           "not json",
           R"({"main": {"x": 1, "y": 2, "width": 3}})",                       // missing member
           R"({"main": {"x": 1, "x": 1, "y": 2, "width": 3, "height": 4}})",  // duplicate member
           R"({"main": [1, 2, 3, 4], "main": null})",                         // duplicate main
           R"({"main": {"x": 1.5, "y": 2, "width": 3, "height": 4}})",        // fraction
           R"({"main": {"x": 1.0, "y": 2, "width": 3, "height": 4}})",  // a float all the same
           R"({"main": {"x": 2147483648, "y": 2, "width": 3, "height": 4}})",   // beyond i32
           R"({"main": {"x": 1, "y": -2147483649, "width": 3, "height": 4}})",  // beyond i32
           R"({"main": {"x": 1, "y": 2, "width": -1, "height": 4}})",           // negative u32
           R"({"main": {"x": 1, "y": 2, "width": 3, "height": 4294967296}})",   // beyond u32
           R"({"main": {"x": "1", "y": 2, "width": 3, "height": 4}})",
           R"({"main": [1, 2, 3]})",
           R"({"main": [1, 2, 3, 4, 5]})",
           R"({"main": true})",
           R"([])",
           R"([null, null])",
           R"(5)",
       }) {
    EXPECT_FALSE(parse_window_state(text).ok()) << text;
  }
}

// The exact bytes matter here: two spaces per level, members in the order x, y, width, height, and
// no newline at the end.
TEST(WindowStateFile, IsWrittenByteForByte) {
  EXPECT_EQ(serialize_window_state({120, 80, 1280, 800}),
            "{\n  \"main\": {\n    \"x\": 120,\n    \"y\": 80,\n    \"width\": 1280,\n"
            "    \"height\": 800\n  }\n}");
  EXPECT_EQ(serialize_window_state({-262144, -1, 32768, 400}),
            "{\n  \"main\": {\n    \"x\": -262144,\n    \"y\": -1,\n    \"width\": 32768,\n"
            "    \"height\": 400\n  }\n}");
  // What is written reads back.
  const WindowFrame frame{-3, 4, 500, 600};
  EXPECT_EQ(*parse_window_state(serialize_window_state(frame)), frame);
}

// Both ends of each range are included: positions from -262144 to 262144, widths from 480 to
// 32768, heights from 400 to 32768. The last case is the smallest 32-bit integer, whose absolute
// value does not fit the type, so a bounds check that negates x first would go wrong on it.
TEST(WindowFrameValidity, FollowsTheBounds) {
  struct Case {
    WindowFrame frame;
    bool valid;
  };
  const Case cases[] = {
      {{0, 0, 480, 400}, true},
      {{262144, -262144, 32768, 32768}, true},
      {{262145, 0, 1280, 800}, false},
      {{0, -262145, 1280, 800}, false},
      {{0, 0, 479, 800}, false},
      {{0, 0, 1280, 399}, false},
      {{0, 0, 32769, 800}, false},
      {{0, 0, 1280, 32769}, false},
      {{-2147483647 - 1, 0, 1280, 800}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_frame(c.frame), c.valid)
        << c.frame.x << "," << c.frame.y << " " << c.frame.width << "x" << c.frame.height;
  }
}

// Position and size are each divided and rounded on their own. For "hidpi", 1920 / 2 gives x = 960
// and 2561 / 2 = 1280.5 gives a width of 1281. For "sliver", 1 / 3 rounds to 0, and a rectangle
// without width is left out, so seven monitors yield five rectangles in their original order.
TEST(LogicalMonitors, DivideByTheScaleRoundAndDropEmptyOnes) {
  const std::vector<shell::Monitor> monitors = {
      {"plain", {0, 0}, {1920, 1080}, 1.0},
      {"hidpi", {1920, 0}, {2561, 1441}, 2.0},   // 1280.5 and 720.5 round away from zero
      {"left", {-3, -5}, {1000, 800}, 2.0},      // -1.5 and -2.5 round away from zero too
      {"no factor", {10, 20}, {800, 600}, 0.0},  // a factor that is not positive counts as 1
      {"negative factor", {10, 20}, {800, 600}, -2.0},
      {"sliver", {0, 0}, {1, 600}, 3.0},  // a third of a pixel wide: dropped
      {"empty", {0, 0}, {0, 0}, 1.0},
  };
  const std::vector<MonitorRect> expected = {
      {0, 0, 1920, 1080}, {960, 0, 1281, 721}, {-2, -3, 500, 400},
      {10, 20, 800, 600}, {10, 20, 800, 600},
  };
  EXPECT_EQ(logical_monitor_rects(monitors), expected);
}

// A frame whose corners are all on some monitor is left alone. Otherwise one monitor is picked, by
// the largest overlap, or, when nothing overlaps, the primary and failing that the first listed.
// The frame is then shrunk to that monitor if needed and shifted until it lies inside.
TEST(FrameFitting, FollowsTheMonitorsOfToday) {
  const MonitorRect laptop{0, 0, 1920, 1080};
  const MonitorRect right_screen{1920, 0, 2560, 1440};
  struct Case {
    const char* name;
    // Like the result, this is the outer frame in logical pixels, the same unit as the monitor
    // rectangles.
    WindowFrame saved;
    std::vector<MonitorRect> monitors;
    std::optional<MonitorRect> primary;
    // Empty only when there is no monitor to fit to.
    std::optional<WindowFrame> expected;
  };
  // With the second monitor gone, the frame at 2400,500 moves to x = 1920 - 1280 = 640 and y =
  // 1080 - 800 = 280. In the tie, the frame covers x from 1420 to 2420 and so has 500 by 700
  // pixels on each monitor. Starting at 1320 instead, it has 400 columns on the first and 600 on
  // the second, which wins and gives x = 1920 - 1000 = 920.
  const Case cases[] = {
      {"wholly on the second monitor: unchanged",
       {2000, 100, 1280, 800},
       {laptop, right_screen},
       laptop,
       WindowFrame{2000, 100, 1280, 800}},
      {"spanning two monitors that cover every corner: unchanged",
       {1500, 100, 1000, 800},
       {laptop, right_screen},
       laptop,
       WindowFrame{1500, 100, 1000, 800}},
      {"its monitor unplugged: moved onto the primary, size kept",
       {2400, 500, 1280, 800},
       {laptop},
       laptop,
       WindowFrame{640, 280, 1280, 800}},
      {"its monitor unplugged and no primary: the first monitor",
       {-3000, 200, 800, 600},
       {right_screen, laptop},
       std::nullopt,
       WindowFrame{1920, 200, 800, 600}},
      {"half off the right edge: pushed left onto the same monitor",
       {1500, 100, 1000, 800},
       {laptop},
       laptop,
       WindowFrame{920, 100, 1000, 800}},
      {"larger than its monitor: shrunk to it",
       {-100, -100, 2500, 1500},
       {laptop},
       laptop,
       WindowFrame{0, 0, 1920, 1080}},
      {"a monitor smaller than the minimum: the monitor's own rectangle",
       {50, 50, 1280, 800},
       {{10, 20, 400, 300}},
       std::nullopt,
       WindowFrame{10, 20, 400, 300}},
      // Both monitors start lower than the frame, so its top corners are on neither.
      {"equal overlaps: the monitor listed first wins",
       {1420, 100, 1000, 800},
       {{1920, 200, 1000, 1080}, {0, 200, 1920, 1080}},
       std::nullopt,
       WindowFrame{1920, 200, 1000, 800}},
      {"a larger overlap wins over the first listed",
       {1320, 100, 1000, 800},
       {{1920, 200, 1000, 1080}, {0, 200, 1920, 1080}},
       std::nullopt,
       WindowFrame{920, 200, 1000, 800}},
      {"no monitor at all: nothing is applied", {0, 0, 1280, 800}, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_frame_to_monitors(c.saved, c.monitors, c.primary), c.expected) << c.name;
  }
}

// An application whose configuration folder lies in a temporary home, with window "main".
class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.shell->window_list["main"] = window;
    // Restoring, tracking and saving share the last good frame through this managed object, so it
    // has to be registered before any of them runs.
    app.handle.manage(std::make_shared<MainWindowFrameCache>());
  }

  std::filesystem::path state_file() const {
    return home.path() / "config" / "com.tevra.desktop" / "window-state.json";
  }
  // Returns a copy taken under the cache's mutex, so the tests can compare it without holding the
  // lock.
  std::optional<WindowFrame> cached() const {
    const auto cache = app.handle.state<MainWindowFrameCache>();
    std::lock_guard lock(cache->mutex);
    return cache->frame;
  }

  TempDir home;
  TestApp app{home.path()};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>("main");
};

// The saved frame is the outer one, but the window is resized by its inner area, so the chrome is
// subtracted first: 1000 - 20 = 980 and 700 - 50 = 650. Showing comes last, so the window does not
// appear in its old place and then jump. The cache keeps the outer frame.
TEST_F(WindowStateTest, RestoreSizesTheInnerAreaMovesShowsAndCaches) {
  write_file(state_file(), serialize_window_state({200, 100, 1000, 700}));
  window->outer = {1300, 850};  // 20 by 50 pixels of frame and title bar
  window->inner = {1280, 800};
  restore_main_window_frame(app.handle, false);
  EXPECT_EQ(window->calls_made(), (std::vector<std::string>{"set_inner_size 980x650",
                                                            "set_outer_position 200,100", "show"}));
  EXPECT_EQ(cached(), (WindowFrame{200, 100, 1000, 700}));
}

// The chrome is 40 by 100 physical pixels, which at scale 2 is 20 by 50 logical ones, so the
// requested size equals that of the test above. Subtracting physical pixels would ask for 960x600.
// Passing true adds the focus call, after the window is visible.
TEST_F(WindowStateTest, RestoreMeasuresTheChromeInLogicalPixels) {
  write_file(state_file(), serialize_window_state({200, 100, 1000, 700}));
  window->scale = 2.0;
  window->outer = {2600, 1700};
  window->inner = {2560, 1600};
  restore_main_window_frame(app.handle, true);
  EXPECT_EQ(window->calls_made(),
            (std::vector<std::string>{"set_inner_size 980x650", "set_outer_position 200,100",
                                      "show", "set_focus"}));
}

TEST_F(WindowStateTest, RestoreWithoutAUsableFrameOnlyShows) {
  for (const char* text : {"", "garbage", R"({"main": null})",
                           R"({"main": {"x": 0, "y": 0, "width": 479, "height": 800}})",
                           R"({"main": {"x": 262145, "y": 0, "width": 1280, "height": 800}})"}) {
    // The empty text writes no file, so the first pass covers a missing file; the later ones
    // overwrite each other's content.
    if (*text) write_file(state_file(), text);
    // The window is shared by all passes, so its record is cleared to leave just the calls of this
    // one.
    window->calls.clear();
    restore_main_window_frame(app.handle, false);
    EXPECT_EQ(window->calls_made(), std::vector<std::string>{"show"}) << text;
    EXPECT_EQ(cached(), std::nullopt) << text;
  }
}

// Without the inner size there is no telling how much to subtract, and guessing would make the
// window's size drift from one start to the next. The position does not depend on it and is still
// restored, and the frame is still cached.
TEST_F(WindowStateTest, ChromeThatCannotBeMeasuredKeepsTheSize) {
  write_file(state_file(), serialize_window_state({200, 100, 1000, 700}));
  window->failing = {"inner_size"};
  const LogCapture log;
  restore_main_window_frame(app.handle, false);
  EXPECT_EQ(window->calls_made(), (std::vector<std::string>{"set_outer_position 200,100", "show"}));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[app_lib::window_state] Window chrome not "
                                                  "measurable — restoring the position but not "
                                                  "the size"});
  EXPECT_EQ(cached(), (WindowFrame{200, 100, 1000, 700}));
}

// The resize comes before the move, and its failure ends the restore: no position is set and
// nothing is cached. Showing stands outside that sequence, because an application whose window
// stays hidden would be unusable. The fake records a call even when it is told to fail it, so both
// attempts appear in the list.
TEST_F(WindowStateTest, AFailedResizeSkipsThePositionButStillShows) {
  write_file(state_file(), serialize_window_state({200, 100, 1000, 700}));
  window->failing = {"set_inner_size", "show"};
  // The capture starts at info so that the levels can be compared as well: a failed restore is a
  // warning, a window that cannot be shown is an error.
  const LogCapture log(log::Level::info);
  restore_main_window_frame(app.handle, false);
  EXPECT_EQ(window->calls_made(), (std::vector<std::string>{"set_inner_size 1000x700", "show"}));
  EXPECT_EQ(cached(), std::nullopt);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].level, log::Level::warn);
  EXPECT_EQ(lines[0].text,
            "[app_lib::window_state] Failed to restore the main window frame: set_inner_size "
            "failed");
  EXPECT_EQ(lines[1].level, log::Level::error);
  EXPECT_EQ(lines[1].text, "[app_lib::window_state] Failed to show the main window: show failed");
}

// Focus is requested here, yet the other window is only shown; focus is meant for "main" alone.
TEST_F(WindowStateTest, WithoutWindowMainEveryOtherWindowIsShown) {
  app.shell->window_list.erase("main");
  auto other = std::make_shared<FakeWindow>("other");
  app.shell->window_list["other"] = other;
  const LogCapture log;
  restore_main_window_frame(app.handle, true);
  EXPECT_EQ(other->calls_made(), std::vector<std::string>{"show"});
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[app_lib::window_state] No webview window "
                                                  "labelled 'main' — showing all windows "
                                                  "unrestored"});
}

TEST_F(WindowStateTest, MovesAndResizesOfMainRefreshTheCache) {
  using Kind = shell::WindowEvent::Kind;
  // Builds a window event with just a label and a kind. The geometry comes from the fake window,
  // which tracking asks for its current position and size.
  const auto event = [](std::string label, Kind kind) {
    return shell::RunEvent(shell::run_event::Window{std::move(label), {kind, {}, {}, false}});
  };
  window->scale = 2.0;
  window->position = {400, 200};
  window->outer = {2560, 1600};
  track_main_window_frame(app.handle, event("other", Kind::moved));
  track_main_window_frame(app.handle, event("main", Kind::focused));
  EXPECT_EQ(cached(), std::nullopt);
  track_main_window_frame(app.handle, event("main", Kind::moved));
  // At scale 2 the position 400,200 and the outer size 2560x1600 become 200,100 and 1280x800,
  // since the cache holds logical pixels.
  EXPECT_EQ(cached(), (WindowFrame{200, 100, 1280, 800}));
  // Minimised, full screen or out of bounds: the cache keeps the last good frame.
  window->minimized = true;
  // The position changes along with the state, so a capture accepted by mistake would show up as a
  // different cached frame here and in the two steps that follow.
  window->position = {0, 0};
  track_main_window_frame(app.handle, event("main", Kind::resized));
  window->minimized = false;
  window->fullscreen = true;
  track_main_window_frame(app.handle, event("main", Kind::resized));
  window->fullscreen = false;
  // 900 / 2 = 450 is below the minimum width of 480, so the bounds are checked on the logical size
  // and not on the physical one.
  window->outer = {900, 600};  // 450 logical pixels wide
  track_main_window_frame(app.handle, event("main", Kind::resized));
  EXPECT_EQ(cached(), (WindowFrame{200, 100, 1280, 800}));
  // Moves and resizes touch only the cache; a drag would otherwise write the file many times over.
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

// The window is moved before each event, so each comparison proves that this very event wrote the
// file and not an earlier one.
TEST_F(WindowStateTest, CloseDestructionAndExitSaveTheFrame) {
  using Kind = shell::WindowEvent::Kind;
  window->position = {-40, 30};
  window->outer = {1024, 768};
  track_main_window_frame(app.handle,
                          shell::run_event::Window{"main", {Kind::close_requested, {}, {}, false}});
  EXPECT_EQ(read_file(state_file()), serialize_window_state({-40, 30, 1024, 768}));
  window->position = {10, 10};
  track_main_window_frame(app.handle,
                          shell::run_event::Window{"main", {Kind::destroyed, {}, {}, false}});
  EXPECT_EQ(read_file(state_file()), serialize_window_state({10, 10, 1024, 768}));
  window->position = {20, 20};
  track_main_window_frame(app.handle, shell::run_event::Exit{});
  EXPECT_EQ(read_file(state_file()), serialize_window_state({20, 20, 1024, 768}));
  // The content goes to a file with this ending first and is then renamed over the target, so a
  // finished save leaves none behind.
  EXPECT_FALSE(std::filesystem::exists(state_file().string() + ".tmp"));
  // Other windows' closes and the exit request save nothing.
  std::filesystem::remove(state_file());
  track_main_window_frame(
      app.handle, shell::run_event::Window{"other", {Kind::close_requested, {}, {}, false}});
  track_main_window_frame(app.handle, shell::run_event::ExitRequested{0});
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(WindowStateTest, AMinimisedWindowSavesTheLastCachedFrame) {
  cache_main_window_frame(app.handle, {300, 200, 1100, 700});
  // A minimised window is not captured, so the save has to fall back on the frame cached just
  // before.
  window->minimized = true;
  save_main_window_frame(app.handle);
  EXPECT_EQ(read_file(state_file()), serialize_window_state({300, 200, 1100, 700}));
  // With neither a capture nor a cached frame nothing is written.
  std::filesystem::remove(state_file());
  // The window is still minimised, so emptying the cache takes away the last source of a frame.
  app.handle.state<MainWindowFrameCache>()->frame.reset();
  save_main_window_frame(app.handle);
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(WindowStateTest, SaveFailuresAreLoggedAndLeaveTheOldFile) {
  const LogCapture log;
  // The target is a folder that holds something: the rename cannot replace it.
  std::filesystem::create_directories(state_file() / "inside");
  // The frame itself can be captured here. The failure comes from the final rename, after the
  // temporary file was written, and that file must be removed while the target stays as it was.
  save_main_window_frame(app.handle);
  EXPECT_TRUE(std::filesystem::is_directory(state_file() / "inside"));
  EXPECT_FALSE(std::filesystem::exists(state_file().string() + ".tmp"));
  ASSERT_EQ(log.texts().size(), 1U);
  EXPECT_TRUE(
      log.texts()[0].starts_with("[app_lib::window_state] Failed to save the main window "
                                 "frame: failed to replace the window state: "))
      << log.texts()[0];
}

TEST_F(WindowStateTest, NoConfigurationFolderIsLoggedOncePerAttempt) {
  const testing::ScopedEnv no_home({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  const LogCapture log;
  // The save needs the folder to write and the restore needs it to read, so each logs its own
  // line. The restore then goes on as if no frame had been saved, and the window is still shown.
  save_main_window_frame(app.handle);
  restore_main_window_frame(app.handle, false);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"[app_lib::window_state] No app config directory for the "
                                      "window state: could not determine the home directory",
                                      "[app_lib::window_state] No app config directory for the "
                                      "window state: could not determine the home directory"}));
  EXPECT_EQ(window->calls_made(), std::vector<std::string>{"show"});
}

}  // namespace
}  // namespace tevra::desktop
