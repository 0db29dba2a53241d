// The path filter's cases, shared by the filter's own tests, the folder scan's and the
// watcher's, so that every side is held to the same classification.
#pragma once

#include <string>
#include <vector>

#include "filter/path_filter.h"

namespace tevra::testing::filter_cases {

// The page's default scan lists.
inline filter::PathFilter page_filter() {
  filter::PathFilter filter;
  filter.ignored_dirs = {".git",        "node_modules",  ".next",       ".nuxt",       "dist",
                         "build",       "coverage",      ".svelte-kit", ".venv",       "venv",
                         "__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache", ".idea",
                         ".vscode",     ".DS_Store",     "target",      ".cargo",      ".gradle"};
  filter.ignored_dir_paths = {".claude/worktrees"};
  filter.tracked_extensions = {".md", ".yaml", ".yml", ".json", ".html", ".htm"};
  filter.excluded_suffixes = {"-lock.json", ".tsbuildinfo"};
  filter.dotted_excluded_extensions = {".json"};
  return filter;
}

// File names under the page's lists.
struct NameCase {
  std::string name;
  bool tracked;
};
inline const std::vector<NameCase> kPageNames = {
    {"Note.MD", true},
    {"data.json", true},
    {"x.htm", true},
    {"y.YAML", true},
    {"config.json", true},
    {"page.html", true},
    {"package-lock.json", false},  // excluded suffix
    {".prettierrc.json", false},   // dotted excluded extension
    {".eslintrc.json", false},
    {"app.tsbuildinfo", false},
    {"Thumbs.db", false},
    {"notes.md.bak", false},
    {"README", false},
    {".md", true},     // a dotted name is only refused for its dotted extensions
    {"ÉTÉ.MD", true},  // non-ASCII names are lower-cased in full
};

// One set of lists with the names it does and does not track.
struct TrackedCase {
  std::string what;
  std::vector<std::string> tracked_extensions, excluded_suffixes, dotted_excluded_extensions;
  std::vector<NameCase> names;
};
inline const std::vector<TrackedCase> kTrackedCases = {
    {"entries are compared as configured", {".MD"}, {}, {}, {{"Note.MD", false}, {"n.md", false}}},
    {"suffix beats extension", {".json"}, {"-lock.json"}, {}, {{"package-lock.json", false}}},
    {"dotted names only",
     {".json"},
     {},
     {".json"},
     {{"config.json", true}, {".config.json", false}}},
    {"an empty entry matches every name", {""}, {}, {}, {{"anything", true}, {"", true}}},
    {"no tracked extensions tracks nothing", {}, {}, {}, {{"a.md", false}}},
    // Full lower-casing: U+0130 becomes "i" and a combining dot above, not just "i".
    {"full mapping of dotted capital I", {"i\u0307.md"}, {}, {}, {{"\u0130.md", true}}},
    // Final sigma: a capital sigma that ends a word becomes "ς", one followed by letters "σ".
    {"final sigma", {"ος", "σ.md"}, {}, {}, {{"ΟΔΟΣ", true}, {"ΟΔΟΣ.md", true}}},
};

// Directory paths against ignore lists.
struct DirCase {
  std::vector<std::string> ignored_dirs, ignored_dir_paths;
  std::string path;
  bool ignored;
};
inline const std::vector<DirCase> kDirCases = {
    {{"node_modules"}, {}, "a/node_modules", true},
    {{"node_modules"}, {}, "a/Node_Modules", false},
    {{"node_modules"}, {}, "node_modules/x", true},
    {{"build"}, {}, "docs/build", true},
    {{"build"}, {}, "docs\\build", true},  // "\" separates too
    {{"build"}, {}, "docs/Build", false},
    {{"build"}, {}, "docs/builds", false},
    {{}, {"a/b"}, "a/b", true},
    {{}, {"a/b"}, "x/a/b", true},
    {{}, {"a/b"}, "x/a/b/c", true},
    {{}, {"a/b"}, "a", false},
    {{}, {"a/b"}, "a/bc", false},
    {{}, {"a/b"}, "a//b", true},  // empty pieces of the path are dropped
    {{}, {"a//b"}, "a//b", false},
    {{}, {"a\\b"}, "a\\b", false},
    {{}, {"a/b/"}, "a/b/", false},
    {{}, {"/a"}, "a", false},
    {{}, {""}, "a", false},
    {{}, {".claude/worktrees"}, "x/.claude/worktrees", true},
    {{}, {".claude/worktrees"}, ".claude/worktrees2", false},
    {{}, {".claude/worktrees"}, ".claude", false},
};

// Excluded-path patterns with root-relative paths they do and do not exclude.
struct ExclusionCase {
  std::string pattern;
  std::vector<std::string> excluded;
  std::vector<std::string> kept;
};
inline const std::vector<ExclusionCase> kExclusionCases = {
    {"/Journal/", {"journal", "journal/x.md", "JOURNAL/y/z.md"}, {"notes/journal", "journal.md"}},
    {"/Drafts/", {"drafts", "drafts/x.md"}, {"old/drafts/x.md", "drafts2/x.md"}},
    {"*.tmp", {"a.tmp", "x/y/b.tmp", "c.tmp/d.md"}, {"a.tmp.md", "tmp"}},
    {"*.tmp.md", {"a.tmp.md", "x/y/a.tmp.md"}, {"a.md"}},
    {"**/archive", {"archive", "archive/a.md", "a/b/archive/c.md"}, {"archived", "a/xarchive"}},
    {"**/tmp", {"tmp", "x/tmp", "x/y/tmp/z"}, {"tmpx"}},
    {"notes/**", {"notes/a.md", "notes/x/y.md"}, {"notes", "notes2/a.md"}},
    {"docs/**", {"docs/a", "docs/a/b"}, {"docs"}},
    {"notes/*", {"notes/a.md", "notes/sub", "notes/sub/deep.md"}, {"notes"}},
    {"a/*.md", {"a/x.md", "a/x.md/y"}, {"a/b/x.md"}},
    {"a/**/b", {"a/b", "a/x/b", "a/x/y/b/c"}, {"a/xb", "b"}},
    {"a***b", {"ab", "axxb"}, {"a/b"}},
    {"x**y", {"xy", "xzzy"}, {"x/y"}},
    {"***", {"anything", "a/b"}, {}},
    {"a?c", {"abc"}, {"a/c", "ac"}},
    {"Old", {"old", "old/a.md", "OLD/B.MD"}, {"notes/old", "older"}},
    {"docs\\old", {"docs/old", "docs/old/x.md"}, {"docs"}},
    {"Cafe\u0301", {"caf\u00e9", "CAF\u00c9/x.md"}, {"cafe"}},  // decomposed pattern, composed name
    {"caf\u00e9", {"Cafe\u0301/x.md"}, {}},                     // and the other way round
    {"", {}, {"a", "b/c"}},
    {"/", {}, {"a", "b/c"}},
    {"//", {}, {"a"}},
};

}  // namespace tevra::testing::filter_cases
