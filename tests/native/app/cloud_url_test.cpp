// TEVRA_CLOUD_URL: which addresses the page is handed, the script that hands one over, and the
// log line of a refused one.
#include "app/cloud_url.h"

#include <gtest/gtest.h>

#include "test_support/fake_shell.h"

namespace tevra::app {
namespace {

using testing::LogCapture;
using testing::TestApp;

TEST(CloudUrlSetting, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    std::string value;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"https://cloud.example.com", "https://cloud.example.com"},
      {"https://cloud.example.com/tevra/", "https://cloud.example.com/tevra"},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http://localhost:8787/", "http://localhost:8787"},
      {"http://[::1]:8787", "http://[::1]:8787"},
      // The bearer token would cross the network in the clear.
      {"http://cloud.example.com", std::nullopt},
      {"http://127.0.0.1.example.com", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https://user:secret@cloud.example.com", std::nullopt},
      {"https://cloud.example.com/?next=1", std::nullopt},
      {"https://cloud.example.com/#x", std::nullopt},
      {"cloud.example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_cloud_url(c.value);
    EXPECT_EQ(read.url, c.url) << c.value;
    EXPECT_EQ(read.refusal.empty(), c.url.has_value()) << c.value;
  }
}

TEST(CloudUrlSetting, TheScriptDefinesAReadOnlyGlobalWithTheAddressEscaped) {
  EXPECT_EQ(cloud_url_script("http://127.0.0.1:8787"),
            "if (!('__TEVRA_CLOUD_URL__' in window)) { Object.defineProperty(window, "
            "'__TEVRA_CLOUD_URL__', { value: \"http://127.0.0.1:8787\", writable: false, "
            "configurable: false }); }");
  // Nothing the address holds can end the string early.
  EXPECT_NE(
      cloud_url_script("https://a.example/\"\\\u2028").find(R"("https://a.example/\"\\\u2028")"),
      std::string::npos);
}

TEST(CloudUrlSetting, ThePluginInjectsAnAcceptedAddressAndLogsARefusedOneOnce) {
  EXPECT_TRUE(cloud_url_plugin(nullptr)->init_scripts().empty());
  EXPECT_EQ(cloud_url_plugin("https://cloud.example.com/")->init_scripts(),
            std::vector<std::string>{cloud_url_script("https://cloud.example.com")});

  TestApp app;
  testing::FakeWebView view("main");
  const auto refused = cloud_url_plugin("http://cloud.example.com");
  EXPECT_TRUE(refused->init_scripts().empty());
  const LogCapture log;
  const shell::PageLoadPayload load{"app://tevra.localhost/",
                                    shell::PageLoadPayload::Event::started};
  refused->on_page_load(app.handle, view, load);
  refused->on_page_load(app.handle, view, load);
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "[app_lib] Ignoring TEVRA_CLOUD_URL: \"http://cloud.example.com\" "
                             "must use https unless it is on this machine"});
}

}  // namespace
}  // namespace tevra::app
