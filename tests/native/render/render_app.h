// The rendering subsystem over the fake shell: its states, its commands, the navigation guard,
// window "main" and its web view; and requests to the two schemes, answered as the web view
// would receive them.
#pragma once

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/asset_scheme.h"
#include "render/commands.h"
#include "render/frame_scheme.h"
#include "render/html_frames.h"
#include "render/image_assets.h"
#include "render/navigation_guard.h"
#include "test_support/fake_shell.h"

namespace tevra::render::testing {

using tevra::testing::FakeWebView;

struct RenderApp {
  explicit RenderApp(std::vector<std::string> args = {"tevra"},
                     std::shared_ptr<const AssetFileSource> source = system_asset_file_source())
      : app({}, std::move(args)), assets(std::make_shared<ImageAssets>(std::move(source))) {
    app.shell->window_list["main"] = window;
    app.caller = webview;
    app.handle.manage(frames);
    app.handle.manage(assets);
    register_commands(app.table);
  }

  // Adds the navigation guard and lets it install itself on the web view (the main thread's
  // work is drained).
  shell::Plugin& install_guard() {
    if (auto added = app.handle.add_plugin(navigation_guard_plugin()); !added) {
      throw std::runtime_error(added.error());
    }
    shell::Plugin& guard = *app.handle.plugin("navigation-guard");
    guard.on_webview_ready(webview);
    app.shell->drain();
    return guard;
  }

  // The rejection text or the answer as JSON text.
  std::string call(const std::string& command, nlohmann::json args) {
    const auto response = app.invoke(command, std::move(args));
    if (response.kind == command::InvokeResponse::Kind::rejection) {
      return response.value.get<std::string>();
    }
    return response.value.dump();
  }

  // One request to a scheme handler; work posted to the main thread runs meanwhile.
  // `headers`: what the engine says of the requester; by default, a load by the page itself.
  shell::SchemeResponse request(const shell::SchemeHandler& handler, std::string uri,
                                std::string method = "GET",
                                std::map<std::string, std::string> headers = {
                                    {"referer", "app://tevra.localhost/edit/x"}}) {
    shell::SchemeRequest request;
    request.method = std::move(method);
    request.headers = std::move(headers);
    request.uri = std::move(uri);
    const std::size_t path_at = request.uri.find('/', request.uri.find("//") + 2);
    const std::size_t query_at = request.uri.find('?');
    request.path = request.uri.substr(path_at, query_at - path_at);
    if (query_at != std::string::npos) request.query = request.uri.substr(query_at + 1);
    request.webview = webview;
    auto promise = std::make_shared<std::promise<shell::SchemeResponse>>();
    auto answer = promise->get_future();
    handler(app.handle, std::move(request), shell::SchemeResponder([promise](auto response) {
              promise->set_value(std::move(response));
            }));
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      app.shell->drain();
    }
    return answer.get();
  }

  tevra::testing::TestApp app;
  std::shared_ptr<tevra::testing::FakeWindow> window =
      std::make_shared<tevra::testing::FakeWindow>("main");
  std::shared_ptr<FakeWebView> webview = std::make_shared<FakeWebView>("main");
  std::shared_ptr<HtmlFrames> frames = std::make_shared<HtmlFrames>();
  std::shared_ptr<ImageAssets> assets;
};

}  // namespace tevra::render::testing
