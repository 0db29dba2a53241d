// The folder scan against find, side by side in the same run (side_by_side.h): the scan with
// its fingerprint against `find ROOT -type f -printf '%T@ %s\n'`, which reads the same metadata
// (target: at most 0.7 times its time), and the scan alone against `find ROOT -type f`. The
// scans list directories on a blocking pool as the program does (as many at once as there are
// idle processors); one case lists four at once whatever the load.
//
// Two trees: the real-shaped folder of real_folder.h, and a uniform tree of 100,000 files in
// 10,000 directories (ten files each, half of them notes), the shape this benchmark used first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/scan.h"
#include "real_folder.h"
#include "side_by_side.h"
#include "util/runtime.h"

namespace {

namespace stdfs = std::filesystem;
using tevra::bench::Comparison;

class UniformTree {
 public:
  static const UniformTree& get() {
    static const UniformTree tree;
    return tree;
  }
  const stdfs::path& root() const { return root_; }
  ~UniformTree() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

 private:
  UniformTree() : root_(tevra::bench::fresh_bench_folder("uniform")) {
    // Mostly notes, with the data files, images and clutter a real folder holds.
    const char* names[] = {"a.md",   "b.md",   "c.md",      "d.md",      "e.md",
                           "f.yaml", "g.json", "image.png", "notes.txt", "package-lock.json"};
    for (int top = 0; top < 100; ++top) {
      const stdfs::path top_dir = root_ / ("area-" + std::to_string(top));
      std::vector<stdfs::path> dirs = {top_dir};
      for (int sub = 0; sub < 99; ++sub) dirs.push_back(top_dir / ("topic-" + std::to_string(sub)));
      for (const stdfs::path& dir : dirs) {
        stdfs::create_directories(dir);
        for (const char* name : names) std::ofstream(dir / name) << "# note\n";
      }
    }
    tevra::bench::warm_page_cache(root_);
  }
  stdfs::path root_;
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

// Directories listed on a blocking pool as the program's command lists them: as many at once as
// there are idle processors, or `threads` at once.
tevra::fs::ScanExecutor blocking_pool(std::optional<std::size_t> threads = std::nullopt) {
  static const auto runtime = tevra::util::Runtime::for_this_machine();
  return {[](std::function<void()> job) { runtime->spawn_blocking(std::move(job)); }, threads};
}

void scan_against_find(benchmark::State& state, const std::string& shape, const stdfs::path& root,
                       bool fingerprint,
                       const tevra::fs::ScanExecutor& executor = blocking_pool()) {
  const tevra::fs::ScanTreeConfig config = page_config(fingerprint);
  const std::string root_text = root.string();
  std::size_t listed = 0;
  std::size_t found = 0;
  const auto ours = [&] {
    auto result = tevra::fs::scan_tree(root_text, config, {}, executor);
    if (!result || result->truncated || (fingerprint && !result->fingerprint)) return false;
    listed = result->files.size();
    benchmark::DoNotOptimize(result);
    return true;
  };
  std::vector<std::string> find = {"find", root_text, "-type", "f"};
  if (fingerprint) find.insert(find.end(), {"-printf", "%T@ %s\n"});
  const auto baseline = [&] {
    auto output = tevra::bench::run_program(find);
    if (!output) return false;
    found = static_cast<std::size_t>(std::count(output->begin(), output->end(), '\n'));
    return true;
  };
  const Comparison comparison{
      std::string(fingerprint ? "scan + fingerprint" : "scan") +
          (executor.threads ? ", " + std::to_string(*executor.threads) + " listing threads" : "") +
          ", " + shape,
      fingerprint ? "find -printf '%T@ %s'" : "find -type f",
      fingerprint ? std::optional<double>(0.7) : std::nullopt};
  tevra::bench::compare(state, comparison, ours, baseline, [&] {
    return std::to_string(listed) + " files listed, " + std::to_string(found) + " found by find";
  });
}

const std::string& real_shape() {
  static const std::string text = "real-shaped " + tevra::bench::RealFolder::shared().summary();
  return text;
}

void BM_ScanFingerprintVsFindPrintf(benchmark::State& state) {
  scan_against_find(state, real_shape(), tevra::bench::RealFolder::shared().root(), true);
}
void BM_ScanVsFind(benchmark::State& state) {
  scan_against_find(state, real_shape(), tevra::bench::RealFolder::shared().root(), false);
}
// The same with four directories listed at once whatever the machine's load.
void BM_ScanFingerprintFourThreadsVsFindPrintf(benchmark::State& state) {
  scan_against_find(state, real_shape(), tevra::bench::RealFolder::shared().root(), true,
                    blocking_pool(4));
}
void BM_UniformScanFingerprintVsFindPrintf(benchmark::State& state) {
  scan_against_find(state, "uniform 100000 files in 10000 folders", UniformTree::get().root(),
                    true);
}
void BM_UniformScanVsFind(benchmark::State& state) {
  scan_against_find(state, "uniform 100000 files in 10000 folders", UniformTree::get().root(),
                    false);
}

}  // namespace

TEVRA_SIDE_BY_SIDE(BM_ScanFingerprintVsFindPrintf);
TEVRA_SIDE_BY_SIDE(BM_ScanVsFind);
TEVRA_SIDE_BY_SIDE(BM_ScanFingerprintFourThreadsVsFindPrintf);
TEVRA_SIDE_BY_SIDE(BM_UniformScanFingerprintVsFindPrintf);
TEVRA_SIDE_BY_SIDE(BM_UniformScanVsFind);
