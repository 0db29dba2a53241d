/*
 * Test doubles and fixtures that run commands without a display and put process-wide state back
 * afterwards. Work posted to the fake shell waits in a queue until a test drains it, so the
 * draining thread plays the main thread. One mutex guards the queue, the recorded events and the
 * exit code, and one condition variable wakes those waiting for posts or for an exit. The
 * application fixture redirects the per-user folders first, builds its context and core over that
 * shell, and then drains the queue itself while a command is being answered.
 */
#include "test_support/fake_shell.h"

#include <spdlog/sinks/base_sink.h>

#include <cstdlib>
#include <random>

#include "config/app_context.h"

namespace tevra::testing {

bool FakeShell::post_to_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  posted_total_ += 1;
  // Waiters for posts and for an exit share this condition variable with different predicates, so
  // waking just one could wake the wrong one.
  changed_.notify_all();
  return true;
}

bool FakeShell::wait_for_posts(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Compares the running total, which draining never lowers: after three posts and a full drain,
  // waiting for 3 returns true at once. On timeout the result is the predicate's last value.
  return changed_.wait_for(lock, timeout, [&] { return posted_total_ >= count; });
}

bool FakeShell::wait_for_exit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return exit_code.has_value(); });
}

std::size_t FakeShell::posted_count() const {
  std::lock_guard lock(mutex_);
  return posted_total_;
}

std::optional<int> FakeShell::requested_exit() const {
  std::lock_guard lock(mutex_);
  return exit_code;
}

std::shared_ptr<shell::Window> FakeShell::window(std::string_view label) const {
  const auto it = window_list.find(label);
  return it == window_list.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<shell::Window>> FakeShell::windows() const {
  std::vector<std::shared_ptr<shell::Window>> out;
  for (const auto& [label, window] : window_list) out.push_back(window);
  return out;
}

void FakeShell::emit(std::string event, nlohmann::ordered_json payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::move(event), std::move(payload)});
}

void FakeShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code = code;
  changed_.notify_all();
}

// Runs tasks oldest first until the queue is empty, including those that running tasks add: one
// queued task that posts another gives a result of 2.
std::size_t FakeShell::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers just the removal. The task runs after it is released, because a task may
      // post or emit, and locking this non-recursive mutex again on the same thread would
      // deadlock.
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++ran;
  }
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  std::vector<Line> lines;
  // The base class locks its own mutex around sink_it_, but the capture reads the lines from
  // outside that call, so they need a lock both sides take.
  mutable std::mutex read_mutex;

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    // Levels without a case below, such as critical, stay recorded as error.
    log::Level level = log::Level::error;
    switch (message.level) {
      case spdlog::level::trace:
        level = log::Level::trace;
        break;
      case spdlog::level::debug:
        level = log::Level::debug;
        break;
      case spdlog::level::info:
        level = log::Level::info;
        break;
      case spdlog::level::warn:
        level = log::Level::warn;
        break;
      default:
        break;
    }
    std::lock_guard lock(read_mutex);
    // Copies the raw payload, without the sink's formatter, because the view is not valid once the
    // logging call ends.
    lines.push_back({level, std::string(message.payload.data(), message.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture(log::Level level) : sink_(std::make_shared<Sink>()) {
  log::install_sinks({sink_}, level);
}

LogCapture::~LogCapture() {
  log::uninstall();
}

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard lock(sink_->read_mutex);
  return sink_->lines;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  // Iterates over a copy, so the sink is not locked while the texts are gathered.
  for (const auto& line : lines()) out.push_back(line.text);
  return out;
}

ScopedEnv::ScopedEnv(std::map<std::string, std::optional<std::string>> values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // Copied at once, since the setenv below may invalidate the pointer. An empty optional means
    // the variable was unset, which differs from set to empty text.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("tevra-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away rights on the folder, which would block its removal. The error code
  // keeps this destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

TestApp::TestApp(const std::filesystem::path& home_dir, std::vector<std::string> args)
    : shell(std::make_shared<FakeShell>()), home(home_dir) {
  if (!home.empty()) {
    for (const auto& [variable, folder] :
         std::map<std::string, std::string>{{"XDG_CONFIG_HOME", "config"},
                                            {"XDG_DATA_HOME", "data"},
                                            {"XDG_CACHE_HOME", "cache"},
                                            {"XDG_STATE_HOME", "state"}}) {
      const char* old = std::getenv(variable.c_str());
      // An unset variable is saved as empty text, which the destructor takes as the sign to unset
      // it.
      saved_env_[variable] = old ? old : "";
      ::setenv(variable.c_str(), (home / folder).c_str(), 1);
    }
  }
  auto context = config::build_app_context(
      std::make_shared<const config::EmbeddedAssets>(config::compiled_asset_tables()));
  if (!context) throw std::runtime_error(context.error());
  auto core =
      shell::make_core(std::make_shared<const shell::ApplicationContext>(std::move(*context)),
                       std::move(args), shell.get());
  handle = shell::AppHandle(core);
}

TestApp::~TestApp() {
  for (const auto& [variable, value] : saved_env_) {
    if (value.empty()) {
      ::unsetenv(variable.c_str());
    } else {
      ::setenv(variable.c_str(), value.c_str(), 1);
    }
  }
}

command::InvokeResponse TestApp::invoke(const std::string& command, nlohmann::json args) {
  return invoke_raw(command, std::move(args));
}

// Dispatches, then alternates waits of up to 5 ms with draining on the calling thread. Call it
// from the thread that created the shell, or posted tasks will find they are not on the main
// thread.
command::InvokeResponse TestApp::invoke_raw(const std::string& command, command::InvokeBody body) {
  // Shared with the responder's callback, so the promise outlives an early return from here. It
  // can be set just once.
  auto promise = std::make_shared<std::promise<command::InvokeResponse>>();
  auto answer = promise->get_future();
  command::InvokeRequest request;
  request.command = command;
  request.body = std::move(body);
  request.webview = caller;
  request.responder = command::Responder(
      [promise](command::InvokeResponse response) { promise->set_value(std::move(response)); });
  last_handled = command::dispatch_command(handle, table, request);
  // With no handler to answer, waiting would never end, so a rejection is built here. last_handled
  // tells it apart from a rejection by the command itself.
  if (!last_handled) {
    command::InvokeResponse refused;
    refused.kind = command::InvokeResponse::Kind::rejection;
    refused.value = "Command " + command + " not found";
    return refused;
  }
  // Tasks may post to the main thread while they work; keep draining until they answer.
  while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) shell->drain();
  command::InvokeResponse response = answer.get();
  // An answer written as text reads as the value the page would parse from it.
  if (response.kind == command::InvokeResponse::Kind::json_stream) {
    response.text = response.stream->read_all();
    response.stream.reset();
    // Relabelled as text so that the next step parses it too; streamed and textual answers both
    // end as parsed JSON, and other kinds pass through unchanged.
    response.kind = command::InvokeResponse::Kind::json_text;
  }
  if (response.kind == command::InvokeResponse::Kind::json_text) {
    response.value = command::AnswerJson::parse(
        response.member ? command::joined_json_text(response.text, *response.member)
                        : response.text);
    response.member.reset();
    response.kind = command::InvokeResponse::Kind::json;
  }
  return response;
}

}  // namespace tevra::testing
