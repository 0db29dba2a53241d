// The quit and close handshake: generations, the page's acknowledgement, the close guard and
// the two watchdogs (run here with short timings), and its three commands.
#include "desktop/quit.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support/fake_shell.h"

namespace tevra::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;
using testing::TestApp;
using Kind = command::InvokeResponse::Kind;

constexpr QuitTimings kShort{60ms, 30ms};
// For a test that must act before the watchdogs wake, even on a busy machine.
constexpr QuitTimings kPatient{350ms, 250ms};
// Long enough for every watchdog started by a test to have done its work.
constexpr auto kSettle = 500ms;

class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.shell->window_list["main"] = window;
    app.handle.manage(state);
    register_quit_commands(app.table);
  }
  void TearDown() override {
    // The detached watchdogs hold the application; let them finish before it goes.
    std::this_thread::sleep_for(kSettle);
    app.shell->drain();
  }

  std::vector<std::string> window_calls() const { return window->calls_made(); }
  bool destroyed() const {
    const auto calls = window_calls();
    return std::find(calls.begin(), calls.end(), "destroy") != calls.end();
  }
  // Waits for the close watchdogs that were started to post, then runs their step.
  void run_close_watchdogs(std::size_t started) {
    ASSERT_TRUE(app.shell->wait_for_posts(started, 5s));
    app.shell->drain();
  }

  TestApp app;
  std::shared_ptr<QuitState> state = std::make_shared<QuitState>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>("main");
};

TEST_F(QuitTest, CloseQuitAndCloseDrawGenerationsOneTwoThree) {
  begin_window_close(app.handle, kShort);
  EXPECT_EQ(state->close_pending, 1U);
  begin_app_quit(app.handle, kShort);
  EXPECT_EQ(state->quit_pending, 2U);
  // The quit asks window "main" to close as its close button would; that request comes back
  // as the next close.
  EXPECT_EQ(window_calls(), std::vector<std::string>{"close"});
  begin_window_close(app.handle, kShort);
  EXPECT_EQ(state->close_pending, 3U);
  EXPECT_EQ(state->generation, 3U);
  EXPECT_TRUE(acknowledge_quit(*state));
  EXPECT_EQ(state->quit_pending, std::nullopt);
  EXPECT_EQ(state->close_pending, std::nullopt);
  EXPECT_FALSE(acknowledge_quit(*state));
}

TEST_F(QuitTest, AnUnansweredCloseDestroysTheWindow) {
  begin_window_close(app.handle, kShort);
  run_close_watchdogs(1);
  EXPECT_TRUE(destroyed());
  EXPECT_EQ(app.shell->requested_exit(), std::nullopt);
}

TEST_F(QuitTest, OnlyTheLatestCloseCounts) {
  begin_window_close(app.handle, kShort);
  begin_window_close(app.handle, kShort);
  ASSERT_TRUE(app.shell->wait_for_posts(2, 5s));
  // The first watchdog finds generation 2 pending and stands down; the second destroys.
  ASSERT_TRUE(close_still_pending(*state, 2));
  EXPECT_FALSE(close_still_pending(*state, 1));
  app.shell->drain();
  const auto calls = window_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "destroy"), 1);
}

TEST_F(QuitTest, AnAcknowledgedQuitDisarmsBothWatchdogs) {
  begin_app_quit(app.handle, kPatient);
  begin_window_close(app.handle, kPatient);
  EXPECT_TRUE(app.invoke("quit_ack").value.get<bool>());
  run_close_watchdogs(1);
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(destroyed());
  EXPECT_EQ(app.shell->requested_exit(), std::nullopt);
}

TEST_F(QuitTest, TheGuardStopsOnlyTheCloseWatchdog) {
  ASSERT_EQ(app.invoke("set_window_close_guard", {{"active", true}}).value, nullptr);
  begin_app_quit(app.handle, kShort);
  begin_window_close(app.handle, kShort);
  ASSERT_TRUE(app.shell->wait_for_exit(5s));
  EXPECT_EQ(app.shell->requested_exit(), 0);
  run_close_watchdogs(1);
  EXPECT_FALSE(destroyed());
}

TEST_F(QuitTest, APageLoadClearsTheGuardSoTheCloseGoesAhead) {
  set_close_guard(*state, true);
  begin_window_close(app.handle, kShort);
  reset_close_guard(*state);
  run_close_watchdogs(1);
  EXPECT_TRUE(destroyed());
}

TEST_F(QuitTest, ASupersededQuitDoesNotEndTheApplication) {
  begin_app_quit(app.handle, {60ms, 30ms});
  begin_app_quit(app.handle, {60ms, 1500ms});
  std::this_thread::sleep_for(200ms);
  // The first quit's watchdog has woken and found generation 2 pending.
  EXPECT_EQ(app.shell->requested_exit(), std::nullopt);
  ASSERT_TRUE(app.shell->wait_for_exit(5s));
}

TEST_F(QuitTest, AMissingWindowLeavesTheQuitToItsWatchdog) {
  app.shell->window_list.clear();
  begin_app_quit(app.handle, kShort);
  ASSERT_TRUE(app.shell->wait_for_exit(5s));
  EXPECT_EQ(app.shell->requested_exit(), 0);
  begin_window_close(app.handle, kShort);
  run_close_watchdogs(1);  // nothing to destroy, and nothing fails
}

TEST_F(QuitTest, CommandsAnswerAndCheckTheirArguments) {
  EXPECT_EQ(app.invoke("quit_ack").value, false);
  struct Case {
    nlohmann::json args;
    const char* expected;
  };
  const Case refused[] = {
      {nlohmann::json::object(),
       "invalid args `active` for command `set_window_close_guard`: command "
       "set_window_close_guard missing required key active"},
      {{{"active", "yes"}},
       "invalid args `active` for command `set_window_close_guard`: invalid type: string "
       "\"yes\", expected a boolean"},
      {{{"active", nullptr}},
       "invalid args `active` for command `set_window_close_guard`: invalid type: null, expected "
       "a boolean"},
  };
  set_close_guard(*state, true);
  for (const Case& c : refused) {
    const auto r = app.invoke("set_window_close_guard", c.args);
    EXPECT_EQ(r.kind, Kind::rejection);
    EXPECT_EQ(r.value, c.expected);
    EXPECT_TRUE(state->close_guard) << "a refused call changes nothing";
  }
  EXPECT_EQ(app.invoke("set_window_close_guard", {{"active", false}}).value, nullptr);
  EXPECT_FALSE(state->close_guard);

  const auto r = app.invoke("quit_without_saving");
  EXPECT_EQ(r.kind, Kind::json);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(app.shell->requested_exit(), 0);
}

}  // namespace
}  // namespace tevra::desktop
