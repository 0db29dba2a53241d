// The folder scan over a generated tree of 100,000 files in 10,000 directories: the walk alone,
// the walk with its fingerprint, and `find ROOT -type f` over the same tree in the same run, so
// that each scan also reports its time as a multiple of find's ("x_find").
//
// The tree is built once per run under $TMPDIR (or TEVRA_BENCH_DIR) and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fs/scan.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopDirs = 100;
constexpr int kSubDirsPerTop = 99;  // 100 + 100 * 99 = 10,000 directories
constexpr int kFilesPerDir = 10;    // 100,000 files

class GeneratedTree {
 public:
  static GeneratedTree& get() {
    static GeneratedTree tree;
    return tree;
  }
  const stdfs::path& root() const { return root_; }
  // The median wall time of `find ROOT -type f`, measured once the tree is warm.
  double find_seconds() const { return find_seconds_; }

  ~GeneratedTree() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

 private:
  GeneratedTree() {
    const char* base = std::getenv("TEVRA_BENCH_DIR");
    std::random_device random;
    root_ = stdfs::path(base ? base : stdfs::temp_directory_path().string()) /
            ("tevra-scan-bench-" + std::to_string(random()));
    // Mostly notes, with the data files, images and clutter a real folder holds.
    const char* names[kFilesPerDir] = {
        "a.md",   "b.md",   "c.md",      "d.md",      "e.md",
        "f.yaml", "g.json", "image.png", "notes.txt", "package-lock.json"};
    for (int top = 0; top < kTopDirs; ++top) {
      const stdfs::path top_dir = root_ / ("area-" + std::to_string(top));
      std::vector<stdfs::path> dirs = {top_dir};
      for (int sub = 0; sub < kSubDirsPerTop; ++sub) {
        dirs.push_back(top_dir / ("topic-" + std::to_string(sub)));
      }
      for (const stdfs::path& dir : dirs) {
        stdfs::create_directories(dir);
        for (const char* name : names) std::ofstream(dir / name) << "# note\n";
      }
    }
    for (int i = 0; i < 2; ++i) run_find();  // warm the caches as the scans will find them
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) times.push_back(run_find());
    std::sort(times.begin(), times.end());
    find_seconds_ = times[times.size() / 2];
  }

 public:
  // One run of `find ROOT -type f` with its output discarded; answers its wall time.
  double run_find() const {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string root = root_.string();
    const char* argv[] = {"find", root.c_str(), "-type", "f", nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
      throw std::runtime_error("cannot start find");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  stdfs::path root_;
  double find_seconds_ = 0;
};

tevra::fs::ScanTreeConfig page_config(bool fingerprint) {
  tevra::fs::ScanTreeConfig config;
  config.ignored_dirs = {".git", "node_modules", "dist", "build", ".venv", "target"};
  config.ignored_dir_paths = {".claude/worktrees"};
  config.tracked_extensions = {".md", ".yaml", ".yml", ".json", ".html", ".htm"};
  config.excluded_suffixes = {"-lock.json", ".tsbuildinfo"};
  config.dotted_excluded_extensions = {".json"};
  config.excluded_paths = {"drafts", "**/archive"};
  config.dir_budget = 50000;
  config.scan_id = "bench";
  config.fingerprint = fingerprint;
  config.check_gitignore = fingerprint;
  return config;
}

void run_scan(benchmark::State& state, bool fingerprint) {
  const GeneratedTree& tree = GeneratedTree::get();
  const tevra::fs::ScanTreeConfig config = page_config(fingerprint);
  const std::string root = tree.root().string();
  std::size_t files = 0;
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto result = tevra::fs::scan_tree(root, config);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!result || result->dirs_visited != 10001 || (fingerprint && !result->fingerprint)) {
      state.SkipWithError("the scan did not walk the whole tree");
      return;
    }
    files = result->files.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["x_find"] =
      seconds / static_cast<double>(state.iterations()) / tree.find_seconds();
}

void BM_ScanTree(benchmark::State& state) {
  run_scan(state, false);
}
void BM_ScanTreeWithFingerprint(benchmark::State& state) {
  run_scan(state, true);
}
void BM_FindTypeF(benchmark::State& state) {
  const GeneratedTree& tree = GeneratedTree::get();
  for (auto _ : state) benchmark::DoNotOptimize(tree.run_find());
}

}  // namespace

BENCHMARK(BM_ScanTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanTreeWithFingerprint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
