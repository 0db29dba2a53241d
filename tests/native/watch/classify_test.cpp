// Change classification and the empty-directory rules, with events injected by hand (sub-kind
// "any" as a notifier that cannot tell reports it, and the file and folder sub-kinds that
// inotify gives) over a small real folder, since some rules ask the disk.
#include "watch/classify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "filter/filter_cases.h"
#include "test_support/fake_shell.h"
#include "watch/empty_dirs.h"

namespace tevra::watch {
namespace {

namespace stdfs = std::filesystem;
using Paths = std::vector<std::string>;

struct Expected {
  std::string kind;
  Paths paths, asset_paths, directory_paths, content_parent_paths;  // relative to the root
};

struct ClassifyTest : ::testing::Test {
  ClassifyTest() {
    filter.tracked_extensions = {".md"};
    filter.asset_extensions = {".png"};
    filter.ignored_dirs = {"node_modules"};
    root = stdfs::canonical(dir.path()).string();
  }

  std::string abs(const std::string& relative) const {
    return relative.empty() ? root : root + "/" + relative;
  }

  void make_dir(const std::string& relative) const { stdfs::create_directories(abs(relative)); }
  void make_file(const std::string& relative) const {
    stdfs::create_directories(stdfs::path(abs(relative)).parent_path());
    std::ofstream(abs(relative)) << "x";
  }

  void set_empty_dirs(const Paths& entries) {
    auto members = collect_empty_dirs(entries, root);
    ASSERT_TRUE(members.ok()) << members.error();
    ASSERT_TRUE(replace_empty_dirs(*filter.empty_dir_set, *members).ok());
  }
  std::set<std::string> empty_dirs() const {
    std::lock_guard lock(filter.empty_dir_set->mutex);
    return filter.empty_dir_set->members;
  }

  NotifyEvent event(EventKind kind, const Paths& relative, SubKind sub_kind = SubKind::any,
                    bool rename = false) const {
    NotifyEvent out;
    out.kind = kind;
    out.sub_kind = sub_kind;
    out.rename = rename;
    for (const auto& path : relative) out.paths.push_back(abs(path));
    return out;
  }

  std::optional<FolderChange> classify(const NotifyEvent& e) {
    return convert_notify_event(e, root, filter, "f1");
  }

  FolderChange expected(const Expected& e) const {
    const auto absolute = [this](const Paths& list) {
      Paths out;
      for (const auto& p : list) out.push_back(abs(p));
      return out;
    };
    return {"f1",
            e.kind,
            absolute(e.paths),
            absolute(e.asset_paths),
            absolute(e.directory_paths),
            absolute(e.content_parent_paths)};
  }

  testing::TempDir dir;
  std::string root;
  WatchFilter filter;
};

TEST_F(ClassifyTest, SortsPathsOfOneEvent) {
  make_dir("notes/v1.2");
  make_file("notes/v2.0");
  const NotifyEvent rename = event(EventKind::modify, {"notes/a.md"}, SubKind::any, true);
  struct Case {
    std::string what;
    NotifyEvent event;
    std::optional<Expected> result;
  } cases[] = {
      {"a new note", event(EventKind::create, {"notes/a.md"}), Expected{"create", {"notes/a.md"}}},
      {"a new folder without a dot", event(EventKind::create, {"notes/sub"}),
       Expected{"create", {"notes/sub"}, {}, {"notes/sub"}}},
      {"a new dotted folder, asked of the disk", event(EventKind::create, {"notes/v1.2"}),
       Expected{"create", {"notes/v1.2"}, {}, {"notes/v1.2"}}},
      {"a new dotted file, asked of the disk", event(EventKind::create, {"notes/v2.0"}), {}},
      {"a new asset is also a subtree", event(EventKind::create, {"notes/img.png"}),
       Expected{"create", {}, {"notes/img.png"}, {"notes/img.png"}}},
      {"an edited note", event(EventKind::modify, {"notes/a.md"}),
       Expected{"modify", {"notes/a.md"}}},
      {"an edited asset", event(EventKind::modify, {"notes/IMG.PNG"}),
       Expected{"modify", {}, {"notes/IMG.PNG"}}},
      {"a name without a dot counts as a document", event(EventKind::modify, {"notes/LICENSE"}),
       Expected{"modify", {"notes/LICENSE"}}},
      {"an untracked file", event(EventKind::modify, {"notes/x.txt"}), {}},
      {"a renamed note may be a folder", rename,
       Expected{"modify", {"notes/a.md"}, {}, {"notes/a.md"}}},
      {"a renamed asset is not", event(EventKind::modify, {"img.png"}, SubKind::any, true),
       Expected{"modify", {}, {"img.png"}, {"img.png"}}},
      {"an event of kind any", event(EventKind::any, {"a.md"}),
       Expected{"other", {"a.md"}, {}, {"a.md"}}},
      {"an access", event(EventKind::access, {"a.md"}), Expected{"other", {"a.md"}}},
      {"inotify's folder sub-kind", event(EventKind::remove, {"notes/v3.1"}, SubKind::folder),
       Expected{"remove", {"notes/v3.1"}, {}, {"notes/v3.1"}}},
      {"inotify's file sub-kind", event(EventKind::create, {"notes/sub"}, SubKind::file),
       Expected{"create", {"notes/sub"}}},
      {"clutter and staging files",
       event(EventKind::create,
             {"Thumbs.db", "n/desktop.ini", "._a.md", ".tevrasyncd-tmp-tv-0123456789abcdef.tvtmp"}),
       {}},
      {"deep inside an ignored directory",
       event(EventKind::create, {"proj/node_modules/pkg/a.md"}),
       {}},
      {"a path without a last component", NotifyEvent{{"/"}, EventKind::remove}, {}},
      {"several paths keep their order",
       event(EventKind::modify, {"b.md", "a.md", "x.txt", "c.png"}),
       Expected{"modify", {"b.md", "a.md"}, {"c.png"}}},
  };
  for (const Case& c : cases) {
    const auto result = classify(c.event);
    if (!c.result) {
      EXPECT_FALSE(result.has_value()) << c.what << ": " << result->to_json().dump();
    } else {
      ASSERT_TRUE(result.has_value()) << c.what;
      EXPECT_EQ(*result, expected(*c.result)) << c.what << ": " << result->to_json().dump();
    }
  }
}

TEST_F(ClassifyTest, RescanCarriesNoPaths) {
  NotifyEvent e = event(EventKind::create, {"a.md"});
  e.rescan = true;
  EXPECT_EQ(classify(e), (FolderChange{"f1", "rescan", {}, {}, {}, {}}));
  EXPECT_EQ(classify(e)->to_json().dump(),
            R"({"folderId":"f1","kind":"rescan","paths":[],"assetPaths":[],)"
            R"("directoryPaths":[],"contentParentPaths":[]})");
}

TEST_F(ClassifyTest, WithoutTrackedExtensionsEveryPathIsADocument) {
  filter.tracked_extensions.clear();
  EXPECT_EQ(classify(event(EventKind::modify, {"img.png", "x.txt"})),
            expected({"modify", {"img.png", "x.txt"}}));
  EXPECT_FALSE(classify(event(EventKind::modify, {"node_modules/x.txt"})).has_value());
}

TEST_F(ClassifyTest, ANameThatIsNotUtf8IsEscapedAsTheScanListsIt) {
  const auto result = classify(event(EventKind::modify, {"bad\xff.md"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->paths, Paths{root + "/bad\xF4\x8F\xBF\xBF.md"});  // the byte 0xFF, escaped
}

// The watcher classifies with the same filter as the scan: a path the filter ignores or
// excludes yields nothing, any other path is a document.
TEST_F(ClassifyTest, AgreesWithTheSharedFilterCases) {
  namespace cases = testing::filter_cases;
  for (const auto& c : cases::kDirCases) {
    WatchFilter shared;
    shared.ignored_dirs = c.ignored_dirs;
    shared.ignored_dir_paths = c.ignored_dir_paths;
    const auto result =
        convert_notify_event(event(EventKind::modify, {c.path + "/x.md"}), root, shared, "f1");
    EXPECT_EQ(!result.has_value(), c.ignored) << c.path;
  }
  for (const auto& c : cases::kExclusionCases) {
    WatchFilter shared;
    shared.excluded_paths = {c.pattern};
    for (const auto& path : c.excluded) {
      EXPECT_FALSE(
          convert_notify_event(event(EventKind::modify, {path}), root, shared, "f1").has_value())
          << c.pattern << " " << path;
    }
    for (const auto& path : c.kept) {
      EXPECT_TRUE(
          convert_notify_event(event(EventKind::modify, {path}), root, shared, "f1").has_value())
          << c.pattern << " " << path;
    }
  }
  WatchFilter page;
  static_cast<PathFilter&>(page) = cases::page_filter();
  for (const auto& c : cases::kPageNames) {
    const auto result =
        convert_notify_event(event(EventKind::modify, {"n/" + c.name}), root, page, "f1");
    const bool dotless = c.name.find('.') == std::string::npos;
    EXPECT_EQ(result.has_value(), c.tracked || dotless) << c.name;
  }
}

TEST(EmptyDirs, CollectsRootRelativeEntries) {
  // A name such as "C:x" is no drive here: a folder may hold an empty directory of that name.
  auto members = collect_empty_dirs({"a", "a/b", "c\\d", "./e", "", "f//g/", "C:x"}, "/r/root");
  ASSERT_TRUE(members.ok());
  EXPECT_EQ(*members, (Paths{"/r/root/a", "/r/root/a/b", "/r/root/c/d", "/r/root/e", "/r/root",
                             "/r/root/f/g", "/r/root/C:x"}));
  struct Refusal {
    Paths entries;
    std::string message;
  } refusals[] = {
      {{"ok", "../x"}, "path rejected: '..' components are not allowed"},
      {{"a\\..\\b"}, "path rejected: '..' components are not allowed"},
      {{"/abs"}, "empty directory must be root relative"},
      {{"\\abs"}, "empty directory must be root relative"},
      {{"\\\\server\\share\\x"}, "empty directory must be root relative"},
  };
  for (const Refusal& r : refusals) {
    auto refused = collect_empty_dirs(r.entries, "/r/root");
    ASSERT_FALSE(refused.ok()) << r.entries.back();
    EXPECT_EQ(refused.error(), r.message);
  }
}

TEST_F(ClassifyTest, NewEntryInAKnownEmptyDirectoryReportsItOnce) {
  set_empty_dirs({"a", "keep"});
  EXPECT_EQ(classify(event(EventKind::create, {"a/x.txt"})),
            expected({"create", {}, {}, {}, {"a"}}));
  EXPECT_EQ(empty_dirs(), std::set<std::string>{abs("keep")});
  EXPECT_FALSE(classify(event(EventKind::create, {"a/y.txt"})).has_value());
  // A tracked note is a document of its own; its parent step does not run, but the closing
  // step still takes the parent out of the set.
  set_empty_dirs({"b"});
  EXPECT_EQ(classify(event(EventKind::create, {"b/n.md"})), expected({"create", {"b/n.md"}}));
  EXPECT_TRUE(empty_dirs().empty());
}

TEST_F(ClassifyTest, RemovalsReportTheParentWhoseListingChanged) {
  // An unspecified remove always reports the parent.
  EXPECT_EQ(classify(event(EventKind::remove, {"b/x.txt"})),
            expected({"remove", {}, {}, {}, {"b"}}));
  // A remove known to be a file reports it only when the parent now holds only clutter.
  make_file("b/Thumbs.db");
  make_file("c/other.txt");
  EXPECT_EQ(classify(event(EventKind::remove, {"b/x.txt"}, SubKind::file)),
            expected({"remove", {}, {}, {}, {"b"}}));
  EXPECT_FALSE(classify(event(EventKind::remove, {"c/x.txt"}, SubKind::file)).has_value());
  EXPECT_FALSE(classify(event(EventKind::remove, {"gone/x.txt"}, SubKind::file)).has_value());
  // Two paths with one parent give one entry.
  EXPECT_EQ(classify(event(EventKind::remove, {"b/x.txt", "b/y.txt"})),
            expected({"remove", {}, {}, {}, {"b"}}));
}

TEST_F(ClassifyTest, RemovingAKnownEmptyFolder) {
  set_empty_dirs({"a/v1.2", "a"});
  // A dotted name is not sorted by an unspecified remove: the parent step reports "a".
  EXPECT_EQ(classify(event(EventKind::remove, {"a/v1.2"})),
            expected({"remove", {}, {}, {}, {"a"}}));
  EXPECT_TRUE(empty_dirs().empty());

  set_empty_dirs({"a"});
  // Without a dot it is a document and a directory; the closing step only drops its parent
  // (the root), so "a" stays until the page sends its list again.
  EXPECT_EQ(classify(event(EventKind::remove, {"a"})), expected({"remove", {"a"}, {}, {"a"}}));
  EXPECT_EQ(empty_dirs(), std::set<std::string>{abs("a")});
}

TEST_F(ClassifyTest, IgnoredDirectoriesAndTheSet) {
  set_empty_dirs({"proj", "node_modules"});
  // The ignored folder itself is not reported; its parent only because it was a known empty
  // directory.
  EXPECT_EQ(classify(event(EventKind::create, {"proj/node_modules"})),
            expected({"create", {}, {}, {}, {"proj"}}));
  EXPECT_FALSE(classify(event(EventKind::create, {"other/node_modules"})).has_value());
  // Nothing inside an ignored directory is reported, yet the closing step drops its parent.
  EXPECT_FALSE(classify(event(EventKind::create, {"node_modules/x"})).has_value());
  EXPECT_TRUE(empty_dirs().empty());
}

TEST_F(ClassifyTest, FolderShapedEventsAlwaysReportTheParent) {
  // An ignored folder that appears (inotify says it is a folder) or is renamed changes its
  // parent's listing, known empty or not; an unspecified create only for a known one.
  const auto parent_d = expected({"create", {}, {}, {}, {"d"}});
  EXPECT_EQ(classify(event(EventKind::create, {"d/node_modules"}, SubKind::folder)), parent_d);
  EXPECT_FALSE(classify(event(EventKind::create, {"d/node_modules"})).has_value());
  auto renamed = parent_d;
  renamed.kind = "modify";
  EXPECT_EQ(classify(event(EventKind::modify, {"d/node_modules"}, SubKind::any, true)), renamed);
}

TEST_F(ClassifyTest, ExcludedParentsAreNotReported) {
  WatchFilter excluded;
  excluded.tracked_extensions = {".md"};
  excluded.excluded_paths = {"private"};
  excluded.compile_exclusions();
  const auto result = convert_notify_event(event(EventKind::remove, {"private/x.txt", "pub/y.txt"}),
                                           root, excluded, "f1");
  EXPECT_EQ(result, expected({"remove", {}, {}, {}, {"pub"}}));
}

TEST_F(ClassifyTest, PoisonedSetCountsAsEmpty) {
  set_empty_dirs({"a"});
  {
    std::lock_guard lock(filter.empty_dir_set->mutex);
    filter.empty_dir_set->poisoned = true;
  }
  EXPECT_FALSE(classify(event(EventKind::create, {"a/x.txt"})).has_value());
  {
    std::lock_guard lock(filter.empty_dir_set->mutex);
    filter.empty_dir_set->poisoned = false;
  }
  EXPECT_EQ(empty_dirs(), std::set<std::string>{abs("a")});  // the closing step did nothing
  {
    std::lock_guard lock(filter.empty_dir_set->mutex);
    filter.empty_dir_set->poisoned = true;
  }
  EXPECT_EQ(replace_empty_dirs(*filter.empty_dir_set, {}).error(),
            "empty directory state poisoned");
}

}  // namespace
}  // namespace tevra::watch
