// The scan with its directories listed on other threads answers exactly what the scan that
// lists them one by one answers: the walk's order, the budget, the depth limits, progress from
// the scan's own thread, and scans running at the same time on one pool.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fs/scan.h"
#include "test_support/fake_shell.h"
#include "util/runtime.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;

ScanTreeConfig config_with(std::uint32_t budget, std::optional<std::uint32_t> depth,
                           bool fingerprint) {
  ScanTreeConfig config;
  config.ignored_dirs = {".git", "node_modules"};
  config.tracked_extensions = {".md", ".json"};
  config.dotted_excluded_extensions = {".json"};
  config.excluded_paths = {"**/archive"};
  config.dir_budget = budget;
  config.max_depth = depth;
  config.fingerprint = fingerprint;
  config.check_gitignore = fingerprint;
  return config;
}

void write_file(const stdfs::path& path) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "# " << path.filename().string();
}

struct ParallelScanTest : ::testing::Test {
  ParallelScanTest() {
    // Folders wide and deep, with names that sort by their bytes, clutter-only and empty
    // folders, ignored and excluded ones, a link, and a few large folders among small ones.
    const char* names[] = {"Zeta",
                           "alpha",
                           "beta",
                           "é-accent",
                           "10",
                           "9",
                           "a b",
                           "\xFF"
                           "raw"};
    for (int top = 0; top < 8; ++top) {
      const stdfs::path area = dir / (std::string(names[top]) + "-" + std::to_string(top));
      for (int sub = 0; sub < 6; ++sub) {
        const stdfs::path topic = area / ("topic-" + std::to_string(sub));
        const int files = top == 3 && sub == 2 ? 300 : sub;
        for (int f = 0; f < files; ++f) write_file(topic / ("note-" + std::to_string(f) + ".md"));
        write_file(topic / "deep" / "er" / "deepest" / "d.md");
      }
      stdfs::create_directories(area / "empty");
      write_file(area / "clutter" / ".DS_Store");
      write_file(area / "node_modules" / "x.md");
      write_file(area / "archive" / "old.md");
      write_file(area / "data.json");
      write_file(area / "untracked.txt");
    }
    write_file(dir / "README.md");
    write_file(dir / ".gitignore");
    stdfs::create_directory_symlink(dir / "alpha-1", dir / "link");
  }

  ScanTreeResult scan(const ScanTreeConfig& config, const ScanExecutor& executor = {}) {
    auto scanned = scan_tree(dir.path().string(), config, {}, executor);
    EXPECT_TRUE(scanned) << (scanned ? "" : scanned.error().message);
    return scanned ? std::move(*scanned) : ScanTreeResult{};
  }

  static void expect_same(const ScanTreeResult& parallel, const ScanTreeResult& alone,
                          const std::string& what) {
    EXPECT_EQ(parallel.to_json().dump(), alone.to_json().dump()) << what;
    EXPECT_EQ(parallel.fingerprint, alone.fingerprint) << what;
  }

  util::Runtime runtime{2, 16};
  // Four listings at once, however busy the machine.
  const ScanExecutor on_pool{
      [this](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); }, 4};
  testing::TempDir dir;
};

TEST_F(ParallelScanTest, AnswersWhatTheWalkAloneAnswers) {
  for (const bool fingerprint : {false, true}) {
    const ScanTreeConfig config = config_with(50000, std::nullopt, fingerprint);
    const ScanTreeResult alone = scan(config);
    ASSERT_GT(alone.files.size(), 400u);
    EXPECT_EQ(alone.fingerprint.has_value(), fingerprint);
    for (int run = 0; run < 5; ++run) expect_same(scan(config, on_pool), alone, "whole tree");
    // The answer written as text straight from the lists is the JSON value's text.
    EXPECT_EQ(alone.to_json_text(),
              alone.to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

// The budget cuts the walk at the same directory, and the depth limits stop it at the same
// level, however far the listings ran ahead.
TEST_F(ParallelScanTest, KeepsTheBudgetAndTheDepthLimits) {
  const std::optional<std::uint32_t> depths[] = {std::nullopt, 0, 1, 2, 4};
  for (const std::uint32_t budget : {0u, 1u, 2u, 9u, 40u, 100u, 50000u}) {
    for (const auto depth : depths) {
      const ScanTreeConfig config = config_with(budget, depth, true);
      const std::string what =
          "budget " + std::to_string(budget) + ", depth " + (depth ? std::to_string(*depth) : "-");
      const ScanTreeResult alone = scan(config);
      expect_same(scan(config, on_pool), alone, what);
    }
  }
  ScanTreeConfig descend = config_with(50000, 2, false);
  descend.root_descend_only = std::vector<std::string>{"beta-2", "9-5"};
  const ScanTreeResult alone = scan(descend);
  EXPECT_EQ(alone.directory_paths.front(), "9-5");
  expect_same(scan(descend, on_pool), alone, "root descend only");

  EXPECT_TRUE(scan(config_with(40, std::nullopt, false), on_pool).truncated);
  EXPECT_EQ(scan(config_with(40, std::nullopt, false), on_pool).dirs_visited, 40u);
}

// The answer written while the walk goes on is, byte for byte, the answer written after it,
// under every budget and depth limit and whether or not listings run ahead; it begins after
// the root is listed, and a root that cannot be listed answers the scan's error unwritten.
TEST_F(ParallelScanTest, StreamsTheAnswerTheWalkWritesAfterwards) {
  const std::optional<std::uint32_t> depths[] = {std::nullopt, 0, 1, 3};
  for (const std::uint32_t budget : {0u, 1u, 9u, 50000u}) {
    for (const auto depth : depths) {
      const ScanTreeConfig config = config_with(budget, depth, false);
      const std::string what =
          "budget " + std::to_string(budget) + ", depth " + (depth ? std::to_string(*depth) : "-");
      const std::string expected = scan(config).to_json_text();
      for (const ScanExecutor* executor : {static_cast<const ScanExecutor*>(nullptr), &on_pool}) {
        util::ChunkStream stream;
        int started = 0;
        auto streamed = stream_scan_tree(
            dir.path().string(), config, {}, executor ? *executor : ScanExecutor{},
            [&] { started += 1; }, stream);
        ASSERT_TRUE(streamed) << what;
        stream.close();
        EXPECT_EQ(started, 1) << what;
        EXPECT_EQ(stream.read_all(), expected) << what;
      }
    }
  }
  util::ChunkStream stream;
  bool started = false;
  auto missing = stream_scan_tree((dir.path() / "missing").string(), config_with(50000, {}, false),
                                  {}, {}, [&] { started = true; }, stream);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_type, "root_not_found");
  EXPECT_FALSE(started);
}

// Scans started while others run share the pool and disturb none of the others.
TEST_F(ParallelScanTest, ScansAtTheSameTimeKeepToThemselves) {
  const ScanTreeConfig configs[] = {config_with(50000, std::nullopt, true),
                                    config_with(30, std::nullopt, false),
                                    config_with(50000, 3, true)};
  std::vector<ScanTreeResult> alone;
  for (const ScanTreeConfig& config : configs) alone.push_back(scan(config));
  std::vector<std::thread> scans;
  std::atomic<int> differing{0};
  for (int i = 0; i < 9; ++i) {
    scans.emplace_back([&, i] {
      const ScanTreeConfig& config = configs[i % 3];
      auto scanned = scan_tree(dir.path().string(), config, {}, on_pool);
      const ScanTreeResult& expected = alone[static_cast<std::size_t>(i % 3)];
      if (!scanned || scanned->to_json().dump() != expected.to_json().dump() ||
          scanned->fingerprint != expected.fingerprint) {
        differing += 1;
      }
    });
  }
  for (std::thread& scan_thread : scans) scan_thread.join();
  EXPECT_EQ(differing.load(), 0);
}

TEST_F(ParallelScanTest, ReportsProgressFromTheScansThreadInOrder) {
  // Over a thousand folders: a report comes after the first thousand, however fast they go.
  for (int i = 0; i < 1100; ++i)
    stdfs::create_directories(dir / "many" / ("d-" + std::to_string(i)));
  ScanTreeConfig config = config_with(50000, std::nullopt, false);
  config.emit_progress = true;
  config.scan_id = "s";
  std::vector<ScanProgress> reports;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  const ProgressSink sink = [&](const ScanProgress& report) {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    reports.push_back(report);
  };
  auto scanned = scan_tree(dir.path().string(), config, sink, on_pool);
  ASSERT_TRUE(scanned);
  EXPECT_FALSE(elsewhere);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().scan_id, "s");
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].dirs_visited, reports[i - 1].dirs_visited);
    EXPECT_GE(reports[i].files_found, reports[i - 1].files_found);
  }
  EXPECT_LE(reports.back().dirs_visited, scanned->dirs_visited);
}

}  // namespace
}  // namespace tevra::fs
