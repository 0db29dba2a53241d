// Payloads nested deeper than the JSON depth limit, through the real transport and the
// program's command table: a direct arm, a task arm and the event plugin refuse them with the
// usual invalid-args text and run nothing, without a crash; payloads up to the limit work, and
// a normal save works afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "headless_app.h"
#include "test_support/fake_shell.h"
#include "test_support/files.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// `levels` nested arrays: "[[...]]".
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

class DeepPayloadTest : public ::testing::Test {
 protected:
  DeepPayloadTest()
      : backend_(
            [this](std::string event, nlohmann::ordered_json) {
              std::lock_guard lock(mutex_);
              events_.push_back(std::move(event));
            },
            {}) {
    auto made = headless::make_headless_app(backend_, {"tevra"});
    if (!made) throw std::runtime_error(made.error());
    app_ = std::move(*made);
  }

  // Status and body of one call with the body text as the page would send it.
  std::pair<int, json> call(const std::string& command, std::string body) {
    auto response = headless::call_and_wait(
        app_, headless::ipc_request(command, std::move(body), webview_), std::chrono::seconds(60));
    if (!response) return {0, "no answer"};
    return {response->status, json::parse(response->body)};
  }

  std::size_t events_named(const std::string& name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), name));
  }

  testing::TempDir dir_;
  headless::HeadlessShell backend_;
  shell::AppHandle app_;
  std::shared_ptr<headless::HeadlessWebView> webview_ =
      std::make_shared<headless::HeadlessWebView>();
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(DeepPayloadTest, DeeperThanTheLimitIsRefusedAndRunsNothing) {
  const json unsupported = {
      {"error_type", "platform_unsupported"},
      {"message",
       "Tevra Sync is not available on this platform (linux). The sync daemon ships for macOS "
       "only."}};
  // The depth counts every level of the payload, its outer object included.
  const std::size_t depths[] = {10, 511, 512, 513, 100000, 1000000};
  for (const std::size_t depth : depths) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const bool within = depth <= 512;
    const std::string too_deep = "JSON nested deeper than 512 levels";

    // A direct arm whose argument is a record of anything.
    const auto enroll = call("sync_enroll", R"({"req":{"folder":)" + nested(depth - 2) + "}}");
    EXPECT_EQ(enroll.first, 400);
    EXPECT_EQ(
        enroll.second,
        within ? unsupported : json("invalid args `req` for command `sync_enroll`: " + too_deep));

    // A task arm whose argument is any value.
    const auto prepare = call("sync_prepare_folders", R"({"req":)" + nested(depth - 1) + "}");
    EXPECT_EQ(prepare.first, 400);
    EXPECT_EQ(prepare.second,
              within ? unsupported
                     : json("invalid args `req` for command `sync_prepare_folders`: " + too_deep));

    // An event whose payload the program passes on to every page.
    const std::string event = "deep-" + std::to_string(depth);
    const auto emitted = call(
        "plugin:event|emit", R"({"event":")" + event + R"(","payload":)" + nested(depth - 1) + "}");
    EXPECT_EQ(emitted.first, within ? 200 : 400);
    EXPECT_EQ(
        emitted.second,
        within ? json(nullptr) : json("invalid args for command `plugin:event|emit`: " + too_deep));
    EXPECT_EQ(events_named(event), within ? 1u : 0u);
  }

  // The program goes on as before.
  const std::string note = (dir_ / "note.md").string();
  const auto saved =
      call("fs_write_text_file", json{{"path", note}, {"content", "# still here\n"}}.dump());
  EXPECT_EQ(saved.first, 200) << saved.second;
  EXPECT_EQ(testing::read_file(note), "# still here\n");
  EXPECT_EQ(call("plugin:event|emit", R"({"event":"after","payload":[1]})").first, 200);
  EXPECT_EQ(events_named("after"), 1u);
}

TEST_F(DeepPayloadTest, EventPayloadsArePassedOnWithoutTheParsersBookkeeping) {
  nlohmann::ordered_json seen;
  headless::HeadlessShell backend(
      [&seen](std::string, nlohmann::ordered_json payload) { seen = std::move(payload); }, {});
  auto app = headless::make_headless_app(backend, {"tevra"});
  ASSERT_TRUE(app.ok());
  const auto response = headless::call_and_wait(
      *app,
      headless::ipc_request("plugin:event|emit",
                            R"({"event":"e","payload":{"a":1,"a":[2,{"b":"x","b":"y"}],"n":-1.5}})",
                            webview_),
      std::chrono::seconds(10));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(seen.dump(), R"({"a":[2,{"b":"y"}],"n":-1.5})");
}

}  // namespace
}  // namespace tevra::app
