// The frame registry: tokens, eviction of the oldest of eight, tokens in use, folders that
// cannot be used, and the two commands behind the guarded-view check.
#include "render/html_frames.h"

#include <gtest/gtest.h>

#include "render_app.h"
#include "test_support/files.h"

namespace tevra::render {
namespace {

using nlohmann::json;
using testing::RenderApp;
using tevra::testing::TempDir;

// Pads a decimal number with zeros to 32 characters, so token(10) is thirty zeros and "10".
// Decimal digits are valid hexadecimal ones, which makes the result well formed; n must not be
// negative, as a minus sign would not be.
std::string token(int n) {
  std::string text = std::to_string(n);
  return std::string(32 - text.size(), '0') + text;
}

TEST(HtmlFrames, Tokens) {
  const std::string good = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(is_frame_token(good));
  // One case for each rule: 31 and 33 characters, upper-case digits, the letter g, a slash as the
  // 32nd character, and the empty string.
  for (const std::string& bad : std::vector<std::string>{
           good.substr(1), good + "0", "0123456789ABCDEF0123456789abcdef",
           "0123456789abcdeg0123456789abcdef", std::string(31, 'a') + "/", std::string()}) {
    EXPECT_FALSE(is_frame_token(bad)) << bad;
    // A fresh registry for each case, so the error can come only from the token and never from one
    // already in use.
    HtmlFrames frames;
    EXPECT_EQ(frames.register_frame(bad, "<p>", std::nullopt).error(), kMalformedToken) << bad;
  }
}

TEST(HtmlFrames, TheNinthRegistrationEvictsTheOldestServedOrNot) {
  HtmlFrames frames;
  // Fills the registry to its limit of eight.
  for (int n = 1; n <= 8; ++n) ASSERT_TRUE(frames.register_frame(token(n), "<p>", std::nullopt));
  // Served or not, age alone decides.
  EXPECT_EQ(frames.take_html(token(1)).kind, TakenHtml::Kind::document);
  // Leaves seven entries, so token 9 fits without evicting anything. Token 10 is then one too many
  // and pushes out token 1, the oldest, which leaves 3 to 10.
  frames.remove(token(2));
  ASSERT_TRUE(frames.register_frame(token(9), "<p>", std::nullopt));
  EXPECT_TRUE(frames.contains(token(1)));  // the removal made room
  ASSERT_TRUE(frames.register_frame(token(10), "<p>", std::nullopt));
  EXPECT_FALSE(frames.contains(token(1)));
  for (int n = 3; n <= 10; ++n) EXPECT_TRUE(frames.contains(token(n))) << n;
  // Eviction forgets the served state as well: the answer is not_registered, where a served token
  // still in the registry would give spent.
  EXPECT_EQ(frames.take_html(token(1)).kind, TakenHtml::Kind::not_registered);
}

TEST(HtmlFrames, ATokenInUseIsRefusedEvenOnceServed) {
  HtmlFrames frames;
  ASSERT_EQ(*frames.register_frame(token(1), "<p>first</p>", std::nullopt),
            "tvframe://localhost/" + token(1));
  const TakenHtml first = frames.take_html(token(1));
  EXPECT_EQ(first.kind, TakenHtml::Kind::document);
  EXPECT_EQ(first.html, "<p>first</p>");
  EXPECT_EQ(frames.take_html(token(1)).kind, TakenHtml::Kind::spent);
  // A served entry keeps its token. Were it released, a second document could appear under a URL
  // that a frame already uses.
  EXPECT_EQ(frames.register_frame(token(1), "<p>again</p>", std::nullopt).error(), kTokenInUse);
  // The refused registration changed nothing: the new text did not take the place of the old, and
  // the entry is still spent.
  EXPECT_EQ(frames.take_html(token(1)).kind, TakenHtml::Kind::spent);
}

TEST(HtmlFrames, AFolderThatCannotBeUsedIsDroppedWithAWarning) {
  TempDir dir;
  tevra::testing::write_file(dir / "doc.html", "<p>");
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  tevra::testing::LogCapture log;
  HtmlFrames frames;
  // An unusable folder does not make registration fail; the frame opens without one. The third
  // path is built with an explicit length of 6 so that the zero byte stays inside it. Cut short
  // there, it would be "/tmp", which usually exists.
  const struct {
    std::string directory;
    std::optional<std::string> kept;
  } cases[] = {
      {(dir / "missing").string(), std::nullopt},
      {(dir / "doc.html").string(), std::nullopt},
      {std::string("/tmp\0x", 6), std::nullopt},
      {(dir / "link").string(), (dir / "real").string()},  // kept in canonical form
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto url = frames.register_frame(token(++n), "<p>", c.directory);
    ASSERT_TRUE(url) << c.directory;
    // The URL tells whether a folder was kept. With one it ends in /index.html, so a relative
    // "a.png" resolves to a path below the token; from the plain form it would resolve beside the
    // token and lose it.
    EXPECT_EQ(*url, frame_url(token(n), c.kept.has_value())) << c.directory;
    EXPECT_EQ(frames.get(token(n)), c.kept) << c.directory;
  }
  const std::string warning = "[app_lib::html_frame] " + std::string(kDirectoryUnavailable);
  // Three warnings for the three unusable paths. The link adds none, as it leads to a real folder.
  EXPECT_EQ(log.texts(), std::vector<std::string>(3, warning));
}

TEST(HtmlFrameCommands, OpenAndClose) {
  TempDir dir;
  RenderApp render;
  const json open = {{"token", token(1)}, {"html", "<p>doc</p>"}};
  // Refused before the token is looked at while the web view has no guard.
  EXPECT_EQ(render.call("html_frame_open", {{"token", "BAD"}, {"html", ""}}), kGuardUnavailable);
  EXPECT_EQ(render.call("html_frame_open", open), kGuardUnavailable);
  EXPECT_FALSE(render.frames->contains(token(1)));

  // The mark belongs to one web view, named by its label, and until it is set both calls above
  // were refused.
  render.frames->set_guarded("main", true);
  // The same bad token now gets its own error, which shows that the guard check comes first.
  EXPECT_EQ(render.call("html_frame_open", {{"token", "BAD"}, {"html", ""}}), kMalformedToken);
  // A success comes back as JSON, so the URL is in quotes, while refusals are compared as plain
  // text.
  EXPECT_EQ(render.call("html_frame_open", open), json(frame_url(token(1), false)).dump());
  EXPECT_EQ(render.call("html_frame_open", open), kTokenInUse);
  EXPECT_EQ(render.call("html_frame_open",
                        {{"token", token(2)}, {"html", "<p>"}, {"directory", dir.path().string()}}),
            json("tvframe://localhost/" + token(2) + "/index.html").dump());
  // An explicit null directory means the same as leaving it out: the plain URL without
  // /index.html.
  EXPECT_EQ(render.call("html_frame_open",
                        {{"token", token(3)}, {"html", "<p>"}, {"directory", nullptr}}),
            json(frame_url(token(3), false)).dump());
  EXPECT_EQ(render.call("html_frame_open", {{"token", token(4)}}),
            "invalid args `html` for command `html_frame_open`: command html_frame_open missing "
            "required key html");

  EXPECT_EQ(render.call("html_frame_close", {{"token", token(1)}}), "null");
  EXPECT_FALSE(render.frames->contains(token(1)));
  // Closing is idempotent. A token already closed, and even a malformed one, answers null, so a
  // page can close without tracking whether its frame still exists.
  EXPECT_EQ(render.call("html_frame_close", {{"token", token(1)}}), "null");
  EXPECT_EQ(render.call("html_frame_close", {{"token", "not a token"}}), "null");
}

}  // namespace
}  // namespace tevra::render
