// Image grants: checked opening, the version, network-share paths, and fs_resolve_image_asset
// (the rule, the size limit, the grant).
#include "render/image_assets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fs/binary_files.h"
#include "render_app.h"
#include "test_support/files.h"

namespace tevra::render {
namespace {

using nlohmann::json;
using testing::RenderApp;
using tevra::testing::TempDir;
using tevra::testing::write_file;

// Counts from the Unix epoch; negative values give times before it.
std::chrono::system_clock::time_point at_seconds(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(ImageVersion, NanosecondsAndSizeInHexadecimal) {
  const auto now = at_seconds(1800000000);
  // 1700000000 seconds are 1700000000000000000 nanoseconds, or 17979cfe362a0000 in hexadecimal,
  // and 1024 bytes are 400. The next line adds 15 nanoseconds, which changes only the last digit
  // to f, so two writes within one second still get different versions.
  EXPECT_EQ(image_version({1700000000, 0}, 1024, now), "17979cfe362a0000-400");
  EXPECT_EQ(image_version({1700000000, 15}, 0, now), "17979cfe362a000f-0");
  EXPECT_EQ(image_version({0, 0}, 255, now), "0-ff");
  // Before the epoch the current time stands in; before that, nothing.
  EXPECT_EQ(image_version({-5, 0}, 1, now), image_version({1800000000, 0}, 1, now));
  // Here the current time lies before the epoch as well, so the time part falls back to 0 and only
  // the size of 1 is left to tell versions apart.
  EXPECT_EQ(image_version({-5, 0}, 1, at_seconds(-1)), "0-1");
}

// The path must already be canonical. "//a.png" names the same regular file as "/a.png" and is
// still refused, with the same message as a link. Callers therefore have to resolve a path before
// they open it here.
TEST(OpenAssetChecked, OpensExactlyTheRegularFileAsked) {
  TempDir dir;
  write_file(dir / "a.png", "png");
  std::filesystem::create_directory(dir / "folder.png");
  std::filesystem::create_symlink(dir / "a.png", dir / "link.png");
  // A pipe without a writer: an ordinary open for reading would block on it, so the type has to be
  // settled without waiting.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  using Kind = AssetOpenError::Kind;
  const std::string base = dir.path().string();
  // A missing file and a path that runs through a regular file are both not_found, though the
  // system reports different errors. The other refusals are permission_denied.
  const struct {
    std::string path;
    std::optional<Kind> kind;  // none: opened
    std::string message;
  } cases[] = {
      {base + "/a.png", std::nullopt, ""},
      {base + "/link.png", Kind::permission_denied, "asset target changed"},
      {base + "//a.png", Kind::permission_denied, "asset target changed"},
      {base + "/folder.png", Kind::permission_denied, "asset target is not a regular file"},
      {base + "/pipe.png", Kind::permission_denied, "asset target is not a regular file"},
      {base + "/missing.png", Kind::not_found, "No such file or directory (os error 2)"},
      {base + "/a.png/x.png", Kind::not_found, "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    // Opening at once opens the same files (the test folders are on a local disk or in memory,
    // and each was just made, so its folders are in the lookup cache), and refuses the rest.
    EXPECT_EQ(open_asset_checked_at_once(c.path).has_value(), !c.kind) << c.path;
    const auto opened = open_asset_checked(c.path);
    // Has to stop the test on a mismatch, because error() is read further down and an opened file
    // has none.
    ASSERT_EQ(opened.ok(), !c.kind) << c.path;
    if (!c.kind) continue;
    EXPECT_EQ(opened.error().kind, *c.kind) << c.path;
    EXPECT_EQ(opened.error().message, c.message) << c.path;
  }
}

TEST(ImageAssets, LocalPathsAreNotNetworkSharesAndGrantsKeepTheirLastFlag) {
  TempDir dir;
  EXPECT_FALSE(system_asset_file_source()->is_unc_verbatim(dir.path().string()));
  EXPECT_FALSE(system_asset_file_source()->is_unc_verbatim("/"));
  EXPECT_FALSE(system_asset_file_source()->is_unc_verbatim((dir / "missing/a.png").string()));

  // A source whose answer changes between two grants of one path.
  struct Flipping final : AssetFileSource {
    // Never needed for the grants below, which work although "/n/a.png" is not a file made by the
    // test.
    Result<platform::UniqueFd, AssetOpenError> open(const std::string& path) const override {
      return open_asset_checked(path);
    }
    // Answers true on the first call and false on the second. The test relies on grant() asking
    // once and on granted() reading the stored flag; a further question in between would shift the
    // sequence.
    bool is_unc_verbatim(const std::string&) const override { return (calls++ % 2) == 0; }
    // Mutable because the interface declares the question const.
    mutable int calls = 0;
  };
  ImageAssets assets(std::make_shared<Flipping>());
  assets.grant("/n/a.png");
  EXPECT_EQ(assets.granted("/n/a.png"), true);
  assets.grant("/n/a.png");
  EXPECT_EQ(assets.granted("/n/a.png"), false);
  // Three answers are possible: true or false for a granted path, according to its network-share
  // flag, and nullopt for one never granted. Paths are compared with case, so "A.png" is not
  // covered.
  EXPECT_EQ(assets.granted("/n/A.png"), std::nullopt);
}

TEST(ResolveImageAsset, AnswersTheVersionAndGrantsTheCanonicalPath) {
  TempDir dir;
  write_file(dir / "notes" / "pic.png", std::string(1024, 'x'));
  // Access time first, modification time second. Fixing them makes the version predictable:
  // 17979cfe362a0000 for the time and 400 for the 1024 bytes.
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "notes" / "pic.png").c_str(), times, 0), 0);
  write_file(dir / "notes" / "limit.png", "");
  // Grown without writing data. The content is not looked at in this command: even "pic.png" holds
  // nothing but the letter x, and the name is enough to count as an image.
  std::filesystem::resize_file(dir / "notes" / "limit.png", kMaxAssetBytes);
  write_file(dir / "notes" / "over.png", "");
  std::filesystem::resize_file(dir / "notes" / "over.png", kMaxAssetBytes + 1);
  write_file(dir / "notes" / "note.md", "# x");
  // Has to exist, as the system cannot resolve "sub/.." through a folder that is missing.
  std::filesystem::create_directory(dir / "notes" / "sub");

  RenderApp render;
  const std::string notes = (dir / "notes").string();
  const json resolved = json::parse(render.call(
      "fs_resolve_image_asset", {{"path", notes + "/sub/../pic.png"}, {"roots", {notes}}}));
  EXPECT_EQ(resolved, (json{{"path", notes + "/pic.png"}, {"version", "17979cfe362a0000-400"}}));
  // False is a grant here: the path is allowed and is not a network share.
  EXPECT_EQ(render.assets->granted(notes + "/pic.png"), false);
  // Only the canonical path is granted, not the spelling that was asked for. The page must use the
  // path from the answer.
  EXPECT_EQ(render.assets->granted(notes + "/sub/../pic.png"), std::nullopt);

  // Exactly at the limit is still accepted. Only the presence of a version is checked, since this
  // file's modification time was not fixed.
  EXPECT_NE(
      render.call("fs_resolve_image_asset", {{"path", notes + "/limit.png"}, {"roots", {notes}}})
          .find("\"version\""),
      std::string::npos);
  // Each case breaks a single rule and is otherwise valid, so the message shows which check
  // refused it. For roots, "pic.png" is an image that the call above accepted, now asked for with
  // another folder.
  const std::pair<json, std::string> refusals[] = {
      {{{"path", notes + "/over.png"}, {"roots", {notes}}},
       "image exceeds the maximum size: 52428800 bytes"},
      {{{"path", notes + "/note.md"}, {"roots", {notes}}},
       "only image files may be resolved as assets"},
      {{{"path", notes + "/pic.png"}, {"roots", {(dir / "elsewhere").string()}}},
       "path escapes the allowed image directories"},
      {{{"path", notes + "/pic.png"}},
       "invalid args `roots` for command `fs_resolve_image_asset`: "
       "command fs_resolve_image_asset missing required key roots"},
  };
  for (const auto& [args, message] : refusals) {
    EXPECT_EQ(render.call("fs_resolve_image_asset", args), message) << args.dump();
  }
  // A refusal must leave no grant behind, or the file could be loaded in spite of the error.
  EXPECT_EQ(render.assets->granted(notes + "/over.png"), std::nullopt);
}

}  // namespace
}  // namespace tevra::render
