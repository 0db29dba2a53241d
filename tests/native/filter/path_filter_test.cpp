// The path filter: tracked names, ignored directories, excluded-path patterns and their globs,
// the comparison form and clutter names.
#include "filter/path_filter.h"

#include <gtest/gtest.h>

#include "filter/filter_cases.h"

namespace tevra::filter {
namespace {

namespace cases = testing::filter_cases;

// Builds a filter whose only filled list is the excluded patterns, so a match in the tests that
// use it can come from no other list.
PathFilter excluding(std::vector<std::string> patterns) {
  PathFilter filter;
  filter.excluded_paths = std::move(patterns);
  return filter;
}

TEST(PathFilterTest, TracksNamesUnderThePageLists) {
  const PathFilter filter = cases::page_filter();
  // The lists work together here: "package-lock.json" ends in the tracked ".json" but also in
  // "-lock.json", and the refusal wins.
  for (const auto& [name, tracked] : cases::kPageNames) {
    EXPECT_EQ(is_tracked_file_name(name, filter), tracked) << name;
  }
}

TEST(PathFilterTest, TracksNamesByTheirConfiguredEndings) {
  for (const auto& c : cases::kTrackedCases) {
    // A fresh filter for each row keeps one row's lists out of the next. In the sigma row, "ΟΔΟΣ"
    // lower-cases to "οδος" and ends in "ος", while "ΟΔΟΣ.md" becomes "οδοσ.md" and ends in
    // "σ.md", so each name needs its own entry.
    PathFilter filter;
    filter.tracked_extensions = c.tracked_extensions;
    filter.excluded_suffixes = c.excluded_suffixes;
    filter.dotted_excluded_extensions = c.dotted_excluded_extensions;
    for (const auto& [name, tracked] : c.names) {
      EXPECT_EQ(is_tracked_file_name(name, filter), tracked) << c.what << ": " << name;
    }
  }
}

TEST(PathFilterTest, FindsIgnoredDirectories) {
  for (const auto& c : cases::kDirCases) {
    PathFilter filter;
    filter.ignored_dirs = c.ignored_dirs;
    filter.ignored_dir_paths = c.ignored_dir_paths;
    // Entries are held against whole path components with their case kept, and a match on a parent
    // covers what lies below it: "a/b" ignores "x/a/b/c" but not "a/bc". The lists go through
    // PrintToString because std::vector has no stream operator.
    EXPECT_EQ(is_in_ignored_dir(c.path, filter), c.ignored)
        << c.path << " with " << ::testing::PrintToString(c.ignored_dirs)
        << ::testing::PrintToString(c.ignored_dir_paths);
  }
}

TEST(PathFilterTest, MatchesExcludedPatternsAgainstRelativePaths) {
  for (const auto& c : cases::kExclusionCases) {
    // One pattern per filter, so a failure names its culprit. The empty base passed below means
    // the paths are already relative, and the closing check on the empty path also covers "***",
    // whose row excludes both "anything" and "a/b".
    const PathFilter filter = excluding({c.pattern});
    for (const std::string& path : c.excluded) {
      EXPECT_TRUE(matches_excluded_path(path, "", filter))
          << c.pattern << " should exclude " << path;
    }
    for (const std::string& path : c.kept) {
      EXPECT_FALSE(matches_excluded_path(path, "", filter)) << c.pattern << " should keep " << path;
    }
    // The root itself is never excluded.
    EXPECT_FALSE(matches_excluded_path("", "", filter)) << c.pattern;
  }
}

TEST(PathFilterTest, TakesPathsRelativeToTheBase) {
  const PathFilter filter = excluding({"notes", "*.tmp"});
  struct Case {
    std::string path, base;
    bool excluded;
  };
  const std::vector<Case> table = {
      {"/root/notes/a.md", "/root", true},
      {"/root//notes/./a.md", "/root/", true},
      {"/root/x/b.tmp", "/root", true},
      {"/root/x/b.md", "/root", false},
      {"/other/notes/a.md", "/root", false},  // outside the base
      {"/rootnotes/a.md", "/root", false},    // a sibling that shares the prefix
      {"notes/a.md", "/root", false},         // relative against absolute
      {"/root", "/root", false},              // the root itself
  };
  for (const auto& c : table) {
    // The base is removed by components, not by characters. "/root//notes/./a.md" in "/root/"
    // loses its empty and "." pieces and leaves "notes/a.md", which the pattern "notes" excludes.
    EXPECT_EQ(matches_excluded_path(c.path, c.base, filter), c.excluded)
        << c.path << " in " << c.base;
  }
  // The same path is excluded in the table's first row, so this shows that an empty pattern list
  // excludes nothing.
  EXPECT_FALSE(matches_excluded_path("/root/notes/a.md", "/root", PathFilter()));
}

TEST(PathFilterTest, CompilesPatternsIntoTokens) {
  using Kind = GlobToken::Kind;
  // Renders the tokens as text so that a whole sequence can be compared at once. Wildcards become
  // bracketed marks; literals are narrowed to char, which suits only ASCII patterns like those
  // below.
  const auto kinds = [](std::string_view pattern) {
    std::string out;
    for (const GlobToken& token : compile_excluded_path_pattern(pattern).tokens) {
      switch (token.kind) {
        case Kind::literal:
          out += static_cast<char>(token.ch);
          break;
        case Kind::question:
          out += "<?>";
          break;
        case Kind::star:
          out += "<*>";
          break;
        case Kind::recursive:
          out += "<**>";
          break;
        case Kind::prefix:
          out += "<**/>";
          break;
      }
    }
    return out;
  };
  EXPECT_EQ(kinds("a***b"), "a<*>b");
  EXPECT_EQ(kinds("x**y"), "x<*>y");
  EXPECT_EQ(kinds("**"), "<**>");
  // Outer slashes are trimmed before the stars are read, so this compiles just like "**".
  EXPECT_EQ(kinds("/**/"), "<**>");
  EXPECT_EQ(kinds("**/a"), "<**/>a");
  EXPECT_EQ(kinds("a/**/b"), "a/<**/>b");
  EXPECT_EQ(kinds("a/**"), "a/<**>");
  // Stars that share a component with other characters count as a single star, and the slash after
  // them stays a literal.
  EXPECT_EQ(kinds("a**/b"), "a<*>/b");
  EXPECT_EQ(kinds("a?"), "a<?>");
  // A pattern without wildcards yields no tokens; its text is kept in the plain and prefix fields
  // instead.
  EXPECT_EQ(kinds("plain/path"), "");

  const ExcludedPattern journal = compile_excluded_path_pattern("//Journal\\2024//");
  EXPECT_EQ(journal.plain, "journal/2024");
  // The added slash keeps a sibling out: "journal/2024/x" starts with this prefix, "journal/2024x"
  // does not.
  EXPECT_EQ(journal.prefix, "journal/2024/");
  EXPECT_FALSE(journal.slashless);
  EXPECT_TRUE(compile_excluded_path_pattern("*.md").slashless);
  // Without separator conversion a "\" stays a name character.
  EXPECT_EQ(compile_excluded_path_pattern("a\\b", false).plain, "a\\b");
}

TEST(PathFilterTest, NormalisesKeysToComposedLowerCase) {
  EXPECT_EQ(normalize_path_key("Docs\\Old/A.MD", true), "docs/old/a.md");
  EXPECT_EQ(normalize_path_key("Docs\\Old", false), "docs\\old");
  EXPECT_EQ(normalize_path_key("Cafe\u0301", true), "caf\u00e9");
  EXPECT_EQ(normalize_path_key("\u00c9T\u00c9", true), "\u00e9t\u00e9");
  // Unicode has no composed character for "i" with a dot above, so composing leaves two code
  // points.
  EXPECT_EQ(normalize_path_key("\u0130", true), "i\u0307");
  // The first word ends at a space and gets "ς". In the second, the full stop is skipped when
  // looking for a following letter, "m" is found, and the sigma becomes "σ".
  EXPECT_EQ(normalize_path_key("ΟΔΟΣ ΟΔΟΣ.md", true), "οδος οδοσ.md");
  EXPECT_EQ(normalize_path_key("Stra\u00dfe", true), "stra\u00dfe");  // lower-casing never folds
  // Invalid UTF-8 reads as U+FFFD rather than failing.
  EXPECT_EQ(normalize_path_key("A\xff", true), "a\xef\xbf\xbd");
}

TEST(PathFilterTest, RecognisesClutterNames) {
  const std::vector<std::pair<std::string, bool>> table = {
      {"._foo.md", true},
      {"._", true},
      {"DESKTOP.INI", true},
      {"desktop.ini", true},
      {"thumbs.DB", true},
      {".ds_store", true},
      {".localized", true},
      {"Icon\r", true},
      {"ICON\r", true},
      {"Icon", false},
      {"_.", false},
      {".", false},
      {"Thumbs.db.md", false},
      {"a._b", false},
      {"", false},
      {".tevrasyncd-tmp-tv-0123456789abcdef.tvtmp", true},
      {".tevrasyncd-tmp-tv-0123456789ABCDEF.tvtmp", true},
      {".tevrasyncd-tmp-tv-0123456789abcdeg.tvtmp", false},
  };
  for (const auto& [name, clutter] : table) {
    // Names are judged whole and without regard to case: "Thumbs.db.md" is kept, and "Icon" counts
    // only with its carriage return, which PrintToString makes visible. The temporary name needs
    // hex digits throughout, so the final "g" disqualifies it.
    EXPECT_EQ(is_os_junk_name(name), clutter) << ::testing::PrintToString(name);
  }
}

TEST(PathFilterTest, NamesAssetsAndLastComponents) {
  PathFilter filter;
  filter.asset_extensions = {".png", ".gz", "."};
  EXPECT_TRUE(has_asset_extension("photo.PNG", filter));
  // The only dot comes first, so the name has no stem and therefore no extension.
  EXPECT_FALSE(has_asset_extension(".png", filter));
  EXPECT_TRUE(has_asset_extension("x.", filter));
  // Only the part from the last dot counts: ".gz" here, ".md" in the next check.
  EXPECT_TRUE(has_asset_extension("a.tar.gz", filter));
  EXPECT_FALSE(has_asset_extension("a.gz.md", filter));
  EXPECT_FALSE(has_asset_extension("png", filter));

  EXPECT_EQ(last_path_component("a/b/"), "b");
  EXPECT_EQ(last_path_component("a\\b"), "b");
  EXPECT_EQ(last_path_component("/x//y.md"), "y.md");
  // A path made of separators alone has no component, and the answer is nullopt rather than an
  // empty string.
  EXPECT_EQ(last_path_component("\\"), std::nullopt);
  EXPECT_EQ(last_path_component(""), std::nullopt);
}
}  // namespace
}  // namespace tevra::filter
