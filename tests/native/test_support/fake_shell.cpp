#include "test_support/fake_shell.h"

#include <cstdlib>
#include <random>

#include "config/app_context.h"

namespace tevra::testing {

bool FakeShell::post_to_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  return true;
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
}

std::size_t FakeShell::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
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

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("tevra-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

TestApp::TestApp(const std::filesystem::path& home_dir)
    : shell(std::make_shared<FakeShell>()), home(home_dir) {
  if (!home.empty()) {
    for (const auto& [variable, folder] :
         std::map<std::string, std::string>{{"XDG_CONFIG_HOME", "config"},
                                            {"XDG_DATA_HOME", "data"},
                                            {"XDG_CACHE_HOME", "cache"},
                                            {"XDG_STATE_HOME", "state"}}) {
      const char* old = std::getenv(variable.c_str());
      saved_env_[variable] = old ? old : "";
      ::setenv(variable.c_str(), (home / folder).c_str(), 1);
    }
  }
  auto context = config::build_app_context(
      std::make_shared<const config::EmbeddedAssets>(config::compiled_asset_tables()));
  if (!context) throw std::runtime_error(context.error());
  auto core =
      shell::make_core(std::make_shared<const shell::ApplicationContext>(std::move(*context)),
                       {"tevra"}, shell.get());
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

shell::InvokeResponse TestApp::invoke(const std::string& command, nlohmann::json args) {
  return invoke_raw(command, std::move(args));
}

shell::InvokeResponse TestApp::invoke_raw(const std::string& command, shell::InvokeBody body) {
  auto promise = std::make_shared<std::promise<shell::InvokeResponse>>();
  auto answer = promise->get_future();
  shell::InvokeRequest request;
  request.command = command;
  request.body = std::move(body);
  request.responder = shell::Responder(
      [promise](shell::InvokeResponse response) { promise->set_value(std::move(response)); });
  last_handled = app::dispatch_command(handle, table, request);
  if (!last_handled) {
    shell::InvokeResponse refused;
    refused.kind = shell::InvokeResponse::Kind::rejection;
    refused.value = "Command " + command + " not found";
    return refused;
  }
  // Tasks may post to the main thread while they work; keep draining until they answer.
  while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) shell->drain();
  return answer.get();
}

}  // namespace tevra::testing
