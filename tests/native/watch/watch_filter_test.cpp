// The watch filter's reader, in both forms, and its exclusions compiled once across threads.
#include "watch/watch_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "util/json_payload.h"

namespace tevra::watch {
namespace {

// An object names its fields and an array gives them by position, and both are read into the same
// config. Each refusal is checked by its exact text.
TEST(PathFilterTest, ReadsTheWatchFilterInBothForms) {
  const auto read = [](std::string_view text) {
    auto payload = util::parse_payload(text);
    EXPECT_TRUE(payload) << text;
    return read_watch_filter_config(*payload);
  };
  // `excludedPaths` and `assetExtensions` are left out here and read as empty lists, while the
  // unknown key `x` is passed over without an error.
  auto object = read(
      R"({"ignoredDirs":[".git"],"ignoredDirPaths":["a/b"],"trackedExtensions":[".md"],)"
      R"("excludedSuffixes":[],"dottedExcludedExtensions":[".json"],"emptyDirs":["e"],"x":1})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->ignored_dirs, std::vector<std::string>{".git"});
  EXPECT_EQ(object->dotted_excluded_extensions, std::vector<std::string>{".json"});
  EXPECT_TRUE(object->excluded_paths.empty());
  EXPECT_TRUE(object->asset_extensions.empty());
  EXPECT_EQ(object->empty_dirs, std::vector<std::string>{"e"});
  // Reading alone compiles no exclusion pattern.
  EXPECT_FALSE(object->exclusions_compiled());

  // Seven elements: index 5 holds the excluded paths and index 6 the asset extensions. The eighth,
  // the empty directories, may be left off and reads as an empty list.
  auto array = read(R"([[],[],[".md"],[],[],["drafts"],[".png"]])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->excluded_paths, std::vector<std::string>{"drafts"});
  EXPECT_EQ(array->asset_extensions, std::vector<std::string>{".png"});
  EXPECT_TRUE(array->empty_dirs.empty());

  // Every text here parses as a payload, which `read` checks first, so each reason comes from the
  // filter reader. The repeated `ignoredDirs` must therefore survive parsing for the reader to
  // report it.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {R"({"ignoredDirs":[],"ignoredDirPaths":[],"excludedSuffixes":[],"dottedExcludedExtensions":[]})",
       "missing field `trackedExtensions`"},
      {R"({"ignoredDirs":[],"ignoredDirs":[],"ignoredDirPaths":[],"trackedExtensions":[],)"
       R"("excludedSuffixes":[],"dottedExcludedExtensions":[]})",
       "duplicate field `ignoredDirs`"},
      {R"([[],[],[],[]])", "invalid length 4, expected struct WatchFilterConfig with 8 elements"},
      {R"([[],[],[],[],[],[],[],[],[]])", "invalid length 9, expected fewer elements in array"},
      {R"("filter")", "invalid type: string \"filter\", expected struct WatchFilterConfig"},
      {R"(null)", "invalid type: null, expected struct WatchFilterConfig"},
      {R"([[],[],[],[],[],null])", "invalid type: null, expected a sequence"},
      {R"([[],[],[1],[],[]])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [text, reason] : refusals) {
    auto refused = read(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), reason) << text;
  }
}

// Eight threads start matching against one shared config that has no compiled patterns yet, so the
// first calls compete to compile them.
TEST(PathFilterTest, CompilesAWatchFiltersPatternsOnceAcrossThreads) {
  auto filter = read_watch_filter_config(
      nlohmann::json::parse(R"([[],[],[".md"],[],[],["drafts","**/tmp","*.bak"]])"));
  ASSERT_TRUE(filter);
  EXPECT_FALSE(filter->exclusions_compiled());
  std::atomic<int> excluded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        excluded += matches_excluded_path("/w/drafts/a.md", "/w", *filter);
        excluded += matches_excluded_path("/w/x/tmp/b.md", "/w", *filter);
        excluded += matches_excluded_path("/w/x/c.md", "/w", *filter);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(excluded.load(), 8 * 200 * 2);
  EXPECT_TRUE(filter->exclusions_compiled());
  // One entry for each pattern, including `*.bak`, which matched nothing. Threads that each
  // appended their own results would leave more than three.
  EXPECT_EQ(filter->excluded_patterns().size(), 3u);
}

}  // namespace
}  // namespace tevra::watch
