// The folder watcher's hot paths: classifying one notifier event with the page's filter,
// merging classified changes into a batch, and starting a watch over a tree of 2,000
// directories (one inotify watch each).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "watch/batcher.h"
#include "watch/classify.h"
#include "watch/inotify_notifier.h"

namespace {

namespace stdfs = std::filesystem;
using tevra::watch::EventKind;
using tevra::watch::NotifyEvent;

tevra::watch::WatchFilter page_filter() {
  tevra::watch::WatchFilter filter;
  filter.ignored_dirs = {".git", "node_modules", "dist", "build", ".venv", "target"};
  filter.ignored_dir_paths = {".claude/worktrees"};
  filter.tracked_extensions = {".md", ".yaml", ".yml", ".json", ".html", ".htm"};
  filter.excluded_suffixes = {"-lock.json", ".tsbuildinfo"};
  filter.dotted_excluded_extensions = {".json"};
  filter.excluded_paths = {"drafts", "**/archive"};
  filter.asset_extensions = {".png", ".jpg"};
  filter.compile_exclusions();
  return filter;
}

// Edits of notes, images and untracked files deep in a folder: the common stream while the
// user works.
void BM_ClassifyModify(benchmark::State& state) {
  const tevra::watch::WatchFilter filter = page_filter();
  const std::string root = "/home/user/notes";
  const std::vector<std::string> names = {"projects/2024/q3/plan.md", "assets/diagram.png",
                                          "journal/today.txt", "node_modules/x/readme.md"};
  std::vector<NotifyEvent> events;
  for (const auto& name : names) events.push_back({{root + "/" + name}, EventKind::modify});
  std::size_t i = 0;
  for (auto _ : state) {
    auto change =
        tevra::watch::convert_notify_event(events[i++ % events.size()], root, filter, "f1");
    benchmark::DoNotOptimize(change);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyModify);

// 1024 distinct paths merged one change at a time, until the cap emits them.
void BM_MergeFullBatch(benchmark::State& state) {
  std::vector<std::string> paths;
  for (int i = 0; i < 1024; ++i)
    paths.push_back("/home/user/notes/dir/" + std::to_string(i) + ".md");
  std::size_t emitted = 0;
  tevra::watch::ChangeBatcher batcher(
      [&emitted](const tevra::watch::FolderChange& change) { emitted += change.paths.size(); });
  for (auto _ : state) {
    for (const auto& path : paths) batcher.merge({"f1", "modify", {path}, {}, {}, {}});
  }
  if (emitted != 1024 * static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("the cap did not emit");
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MergeFullBatch);

// Starting (and stopping) a watch over 2,000 directories.
void BM_StartWatch(benchmark::State& state) {
  std::random_device random;
  const stdfs::path root =
      stdfs::temp_directory_path() / ("tevra-watch-bench-" + std::to_string(random()));
  for (int top = 0; top < 40; ++top) {
    for (int sub = 0; sub < 49; ++sub) {
      stdfs::create_directories(root / ("area-" + std::to_string(top)) /
                                ("topic-" + std::to_string(sub)));
    }
  }
  const auto factory = tevra::watch::inotify_notifier_factory();
  for (auto _ : state) {
    auto notifier = factory([](auto) {}, {});
    if (!notifier || !(*notifier)->watch(root.string())) {
      state.SkipWithError("the watch did not start");
      break;
    }
  }
  state.counters["dirs"] = 2001;
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_StartWatch)->Unit(benchmark::kMillisecond);

}  // namespace
