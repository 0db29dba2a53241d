// The asset scheme: every status with its headers, content types, the requesting window's
// origin, and the two permit pools (a seventeenth local read waits, a network-share read does
// not wait for local ones).
#include "render/asset_scheme.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "platform/file_range_stream.h"
#include "render_app.h"
#include "test_support/files.h"
#include "util/path_text.h"
#include "util/percent.h"

namespace tevra::render {
namespace {

using testing::RenderApp;
using tevra::testing::TempDir;
using tevra::testing::write_file;

// Sends requests for local pictures to the asset handler and checks status, headers, type and
// body. Most tests go through a fixture that writes files and grants them, then changes the disk
// or the request so that one condition at a time decides the answer. Smaller tests call the
// content-type and origin functions directly or destroy an unanswered responder. The last one
// holds reads open on purpose, counting them under a mutex, to show which wait for a permit; its
// steps depend on their order.
const std::string kOrigin = "app://tevra.localhost";

// The page's URL of a path: one percent-encoded component.
std::string asset_url(std::string_view path) {
  // These 18 characters are cut off again by the permit test when it builds a request path.
  std::string url = "asset://localhost/";
  for (const char c : path) {
    // isalnum is undefined for negative values, and a byte such as \xe9 may be negative as a char.
    // Slashes are escaped as well, so "/a.png" becomes "%2Fa.png".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      url += c;
    } else {
      url += fmt::format("%{:02X}", byte);
    }
  }
  return url;
}

// The body the engine would read: the answer's text, or its file read through its stream.
std::string body_of(const shell::SchemeResponse& answer) {
  if (!answer.file_body) return answer.body;
  // The descriptor is handed over to the stream, so call this once for an answer that carries a
  // file.
  auto stream =
      platform::file_range_stream(std::move(answer.file_body->fd), answer.file_body->length);
  // One byte more than the stated length, so a stream that ran past it would be seen as longer
  // text instead of being cut to fit.
  std::string out(answer.file_body->length + 1, '\0');
  gsize got = 0;
  g_input_stream_read_all(stream.get(), out.data(), out.size(), &got, nullptr, nullptr);
  // Trimmed to what was really read, so a short or failed read shows up as shorter text.
  out.resize(got);
  return out;
}

// The headers that every answer to the main window carries, whatever its status; tests add to this
// copy where a status needs more.
std::map<std::string, std::string> base_headers() {
  return {{"Access-Control-Allow-Origin", kOrigin}, {"X-Content-Type-Options", "nosniff"}};
}

class AssetScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.png", "gone.png", "dir.png", "swapped.png", "grows.png", "b.SVG"}) {
      write_file(dir / name, "bytes of " + std::string(name));
      // Granted while each name is still an ordinary file. Tests remove or replace some of them
      // afterwards, so those answers come from the state at the time of the request and not from a
      // missing grant.
      render.assets->grant((dir / name).string());
    }
    write_file(dir / "other.png", "other");
    // Two links pointing at each other: opening either can't end at a file. The first can be made
    // before its target exists.
    std::filesystem::create_symlink(dir / "loop-b.png", dir / "loop-a.png");
    std::filesystem::create_symlink(dir / "loop-a.png", dir / "loop-b.png");
    render.assets->grant((dir / "loop-a.png").string());
  }

  shell::SchemeResponse get(const std::string& path, std::string method = "GET") {
    return render.request(handle_asset_request, asset_url(path), std::move(method));
  }

  TempDir dir;
  RenderApp render;
};

TEST_F(AssetScheme, AnswersEveryStatusWithTheCorsAndNosniffHeaders) {
  const std::string a = (dir / "a.png").string();
  std::filesystem::remove(dir / "gone.png");
  std::filesystem::remove(dir / "dir.png");
  std::filesystem::create_directory(dir / "dir.png");
  std::filesystem::remove(dir / "swapped.png");
  std::filesystem::create_symlink(dir / "other.png", dir / "swapped.png");
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(dir / "grows.png", kMaxAssetBytes + 1);

  // The grant is checked before the method: POST gives 405 for the granted a.png but 403 for
  // other.png, so the method's answer doesn't reveal ungranted files.
  const struct {
    std::string path;
    std::string method;
    int status;
  } cases[] = {
      {a, "POST", 405},
      {a, "DELETE", 405},
      {(dir / "other.png").string(), "GET", 403},  // never granted
      {(dir / "other.png").string(), "POST", 403},
      {(dir / "A.png").string(), "GET", 403},  // another letter case
      {(dir / "sub/../a.png").string(), "GET", 403},
      {dir.path().string() + "/\xff.png", "GET", 403},  // not UTF-8
      {(dir / "gone.png").string(), "GET", 404},
      {(dir / "dir.png").string(), "GET", 403},
      {(dir / "swapped.png").string(), "GET", 403},  // a link swapped in after the grant
      {(dir / "grows.png").string(), "GET", 413},
      {(dir / "grows.png").string(), "HEAD", 413},
      {(dir / "loop-a.png").string(), "GET", 500},
  };
  for (const auto& c : cases) {
    const auto answer = get(c.path, c.method);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    auto expected = base_headers();
    // The only refusal with a further header; comparing the whole map also catches headers that
    // shouldn't be there.
    if (c.status == 405) expected["Allow"] = "GET, HEAD";
    EXPECT_EQ(answer.headers, expected) << c.path;
    EXPECT_EQ(body_of(answer), "") << c.path;
    EXPECT_TRUE(answer.content_type.empty()) << c.path;
  }

  const auto served = get(a);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(body_of(served), "bytes of a.png");
  EXPECT_EQ(served.content_type, "image/png");
  auto expected = base_headers();
  // "bytes of a.png" is 14 characters.
  expected["Content-Length"] = "14";
  EXPECT_EQ(served.headers, expected);

  const auto head = get(a, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(body_of(head), "");
  // HEAD states the length GET would send, 14, though its own body is empty.
  EXPECT_EQ(head.headers, expected);

  // The extension's letter case doesn't matter for the type, whereas "A.png" above was refused
  // because paths are compared exactly.
  EXPECT_EQ(get((dir / "b.SVG").string()).content_type, "image/svg+xml");
}

// A picture whose name is not UTF-8, beside the name U+FFFD would make of it: the page gets the
// name escaped, and that address serves this picture, never its neighbour.
TEST_F(AssetScheme, ServesAPictureNamedInBytesThatAreNotUtf8AndNotItsNeighbour) {
  // The single byte e9 is not valid UTF-8. A lossy conversion would replace it with ef bf bd,
  // which is exactly the second file's name, so such a mistake would serve "utf8".
  write_file(dir / "caf\xe9.png", "latin");
  write_file(dir / "caf\xef\xbf\xbd.png", "utf8");
  const std::string latin = util::path_to_text((dir / "caf\xe9.png").string());
  // The test grants nothing itself; the 200 below rests on this command having made the picture
  // available. It must return the escaped name unchanged.
  const auto resolved = nlohmann::json::parse(
      render.call("fs_resolve_image_asset", {{"path", latin}, {"roots", {dir.path().string()}}}));
  ASSERT_EQ(resolved["path"], latin) << resolved.dump();

  const auto served = get(resolved["path"].get<std::string>());
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(body_of(served), "latin");
  EXPECT_EQ(get((dir / "caf\xef\xbf\xbd.png").string()).status, 403);  // granted: none
}

TEST_F(AssetScheme, RefusesWhatAFrameAsksForWhateverItWasGranted) {
  // A picture the page was granted, asked for by the page and by anything else.
  const std::string granted = (dir / "a.png").string();
  // Origin outweighs Referer: with Origin "null" the page's own Referer doesn't help. Without an
  // Origin the Referer decides, and with neither the request is let through.
  const struct {
    const char* who;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"the page's image load, which names no requester", {}, 200},
      {"the page's read across origins",
       {{"origin", kOrigin}, {"referer", kOrigin + "/edit"}},
       200},
      {"the page by its Referer alone", {{"referer", kOrigin + "/edit/x"}}, 200},
      {"a sandboxed frame's read", {{"origin", "null"}}, 403},
      {"a frame naming the page as Referer with Origin null",
       {{"origin", "null"}, {"referer", kOrigin + "/"}},
       403},
      {"a frame's load by its Referer",
       {{"referer", "tvframe://localhost/0123456789abcdef0123456789abcdef/index.html"}},
       403},
      {"a frame of the frame scheme's origin", {{"origin", "tvframe://localhost"}}, 403},
      {"a web page", {{"referer", "https://example.com/"}}, 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render.request(handle_asset_request, asset_url(granted), "GET", c.headers).status,
              c.status)
        << c.who;
  }
}

TEST_F(AssetScheme, AnswersFiveHundredWhenTheWorkEndsWithoutAnAnswer) {
  std::optional<shell::SchemeResponse> answer;
  {
    // Nothing answers through the guard, so the end of this block destroys it and that sends the
    // 500. The answer is declared outside to outlive the block.
    AssetResponder guard(kOrigin,
                         shell::SchemeResponder([&](auto response) { answer = response; }));
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->headers, base_headers());
}

// Letter case is ignored and unknown extensions fall back to plain bytes. "/.png" is a file name
// that starts with a dot, not a name with an extension.
TEST(AssetContentType, ByExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a.png", "image/png"},
      {"/a.PNG", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.gif", "image/gif"},
      {"/a.webp", "image/webp"},
      {"/a.avif", "image/avif"},
      {"/a.bmp", "image/bmp"},
      {"/a.svg", "image/svg+xml"},
      {"/a.ico", "image/x-icon"},
      {"/a.tiff", "application/octet-stream"},
      {"/a", "application/octet-stream"},
      {"/.png", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(asset_content_type(path), type) << path;
}

TEST(AssetOrigin, IsTheRequestingWindowsOwn) {
  RenderApp render;
  EXPECT_EQ(allowed_cors_origin(render.app.handle, "main"), kOrigin);
  // No such window exists yet; below it exists but has no configuration. Both give an empty
  // origin.
  EXPECT_EQ(allowed_cors_origin(render.app.handle, "other"), "");
  // A window the configuration does not name.
  render.app.shell->window_list["other"] = std::make_shared<tevra::testing::FakeWindow>("other");
  EXPECT_EQ(allowed_cors_origin(render.app.handle, "other"), "");

  render.webview = std::make_shared<testing::FakeWebView>("other");
  const auto answer = render.request(handle_asset_request, "asset://localhost/x");
  EXPECT_EQ(answer.status, 403);
  // The header is still present, only empty; at() would throw if it were missing.
  EXPECT_EQ(answer.headers.at("Access-Control-Allow-Origin"), "");
}

// Local reads that wait until the test lets them go; paths under "/share/" count as a network
// share and are opened at once.
class HeldSource final : public AssetFileSource {
 public:
  explicit HeldSource(std::string file) : file_(std::move(file)) {}

  // The requested path only decides whether to wait. What gets opened is the one real file, so
  // paths like "/notes/3.png" need not exist.
  Result<platform::UniqueFd, AssetOpenError> open(const std::string& path) const override {
    if (!path.starts_with("/share/")) {
      std::unique_lock lock(mutex_);
      // Counted and announced before waiting, so the test can see how many reads have got this
      // far. Waiting gives up the mutex, which lets other reads arrive and block here too.
      opened_ += 1;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return open_asset_checked(file_);
  }
  bool is_unc_verbatim(const std::string& path) const override {
    return path.starts_with("/share/");
  }

  // Gives false if the count isn't reached within 30 seconds, so a stuck read fails the test
  // instead of hanging it.
  bool wait_for_opened(int count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return opened_ >= count; });
  }
  int opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Lasting, not a single wake-up: reads that arrive later pass straight through, as the
  // seventeenth does.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::string file_;
  // Mutable because open() is const in the interface and still has to lock and count.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int opened_ = 0;
  bool released_ = false;
};

TEST(AssetPermits, TheSeventeenthLocalReadWaitsWhileAShareReadProceeds) {
  TempDir dir;
  write_file(dir / "a.png", "png");
  auto source = std::make_shared<HeldSource>((dir / "a.png").string());
  RenderApp render({"tevra"}, source);
  std::vector<std::future<shell::SchemeResponse>> local;
  auto send = [&](const std::string& path) {
    render.assets->grant(path);
    // Shared because the callback has to keep the promise alive after this function has returned
    // its future.
    auto promise = std::make_shared<std::promise<shell::SchemeResponse>>();
    auto answer = promise->get_future();
    shell::SchemeRequest request;
    request.method = "GET";
    // Drops the scheme and host and puts the slash back: "/notes/0.png" is requested as
    // "/%2Fnotes%2F0.png".
    request.path = "/" + asset_url(path).substr(18);
    handle_asset_request(render.app.handle, request, shell::SchemeResponder([promise](auto r) {
                           promise->set_value(std::move(r));
                         }));
    return answer;
  };
  // One more than the 16 local reads that can be open at once.
  for (int i = 0; i < 17; ++i) local.push_back(send("/notes/" + std::to_string(i) + ".png"));
  ASSERT_TRUE(source->wait_for_opened(16));
  // The queue gives no signal here, so it is polled: at most 3000 pauses of 10 ms, about 30
  // seconds.
  for (int waited = 0; render.assets->local_permits()->waiting() < 1 && waited < 3000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(render.assets->local_permits()->waiting(), 1u);

  auto share = send("/share/pic.png");
  // Must be answered before release() is called, while all 16 local reads are blocked; that shows
  // it needs none of their permits.
  ASSERT_EQ(share.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(share.get().status, 200);
  // The share read isn't counted, so 16 means that no further local read got through.
  EXPECT_EQ(source->opened(), 16);  // the seventeenth still waits for a permit

  source->release();
  // Waits for each answer in turn and drops it at once. The seventeenth can be opened only after
  // an earlier read gives its permit back.
  for (auto& answer : local) EXPECT_EQ(answer.get().status, 200);
  EXPECT_EQ(source->opened(), 17);
  // Each permit goes back once its answer's body is done with (here: dropped).
  for (int waited = 0;
       render.assets->local_permits()->available() < kLocalAssetPermits && waited < 3000;
       ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(render.assets->local_permits()->available(), kLocalAssetPermits);
}

}  // namespace
}  // namespace tevra::render
