// The content search over a generated corpus of 20,000 markdown files (about 200 MB; one in
// eight holds CJK text, twenty are over 1 MB): a one-term, a three-term and a phrase needle,
// each with 2 and with 8 workers, against `rg -i -F -l` over the same files in the same run
// with as many threads. Each search reports its wall time as a multiple of ripgrep's ("x_rg";
// below 1 is faster), the same for the processor time of all threads ("cpu_x_rg", which a busy
// machine disturbs less), and the number of hits.
//
// The corpus is built once per run under $TMPDIR (or TEVRA_BENCH_DIR), read once so that every
// search and every ripgrep run finds the page cache warm, and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/scan.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tevra::search::Utf16;

constexpr int kFiles = 20000;
constexpr int kLargeEvery = 1000;  // 20 files of 1 to 2.5 MB
constexpr int kCjkEvery = 8;

// A small deterministic generator, so that every run searches the same corpus.
class Words {
 public:
  explicit Words(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {
    const char* syllables[] = {"ka",  "lo", "mi", "ren", "ta",  "vo", "sel", "dor", "an",  "ti",
                               "gra", "pu", "ne", "os",  "hal", "ru", "bel", "cy",  "fen", "wi"};
    for (const char* a : syllables) {
      for (const char* b : syllables) {
        vocabulary_.push_back(std::string(a) + b);
        vocabulary_.push_back(std::string(a) + b + "s");
      }
    }
    for (const char* common : {"the", "and", "of", "to", "in", "a", "is", "for", "river", "stone",
                               "note", "plan", "with", "that", "from", "into"}) {
      for (int i = 0; i < 12; ++i) vocabulary_.push_back(common);
    }
  }
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  const std::string& word() { return vocabulary_[next() % vocabulary_.size()]; }

 private:
  std::uint64_t state_;
  std::vector<std::string> vocabulary_;
};

const char* const kCjkLines[] = {
    "東京タワーに行って、夜景を見ました。", "今日は川の石を拾った。",
    "会議のメモ：来週の計画を確認する。",   "北京的秋天很美，天空很蓝。",
    "서울에서 친구를 만났습니다.",
};

std::string note_text(int index, std::size_t target, Words& words) {
  std::string text = "# Note " + std::to_string(index) + "\n\n";
  const bool cjk = index % kCjkEvery == 0;
  while (text.size() < target) {
    const std::uint64_t kind = words.next() % 10;
    if (kind == 0) {
      text += "## " + words.word() + " " + words.word() + "\n\n";
    } else if (kind == 1) {
      text += "- [" + words.word() + "](" + words.word() + ".md) " + words.word() + "\n";
    } else if (cjk && kind < 5) {
      text += kCjkLines[words.next() % 5];
      text += "\n";
    } else {
      for (int w = 0; w < 14; ++w) {
        text += words.word();
        text += w == 13 ? ".\n\n" : " ";
      }
    }
  }
  // The needles: "lantern" in one file of twenty, "quiet harbor" in one of a hundred.
  if (index % 20 == 7) text.insert(text.size() / 2, " the old Lantern ");
  if (index % 100 == 31) text.insert(text.size() / 3, " a quiet harbor ");
  return text;
}

class Corpus {
 public:
  static Corpus& get() {
    static Corpus corpus;
    return corpus;
  }
  const stdfs::path& root() const { return root_; }
  const std::vector<std::string>& files() const { return files_; }
  std::uint64_t bytes() const { return bytes_; }

  ~Corpus() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  struct Times {
    double wall = 0;
    double cpu = 0;
  };

  // The median wall and processor times of `rg -i -F -l` with the patterns, over the corpus,
  // on `threads`.
  Times ripgrep_times(const std::vector<std::string>& patterns, int threads) {
    std::string key = std::to_string(threads);
    for (const auto& p : patterns) key += "\n" + p;
    if (auto known = ripgrep_.find(key); known != ripgrep_.end()) return known->second;
    std::vector<double> walls, cpus;
    for (int i = 0; i < 5; ++i) {
      const Times times = run_ripgrep(patterns, threads);
      walls.push_back(times.wall);
      cpus.push_back(times.cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return ripgrep_[key] = Times{walls[walls.size() / 2], cpus[cpus.size() / 2]};
  }

 private:
  Corpus() {
    const char* base = std::getenv("TEVRA_BENCH_DIR");
    std::random_device random;
    root_ = stdfs::path(base ? base : stdfs::temp_directory_path().string()) /
            ("tevra-search-bench-" + std::to_string(random()));
    Words words(42);
    for (int i = 0; i < kFiles; ++i) {
      const stdfs::path dir = root_ / ("area-" + std::to_string(i / 200));
      if (i % 200 == 0) stdfs::create_directories(dir);
      std::size_t target = 4000 + words.next() % 12000;  // 4 to 16 KB, 10 KB on average
      if (i % kLargeEvery == 500) target = 1000000 + words.next() % 1500000;
      const std::string text = note_text(i, target, words);
      const stdfs::path file = dir / ("note-" + std::to_string(i) + ".md");
      std::ofstream(file, std::ios::binary) << text;
      files_.push_back(file.string());
      bytes_ += text.size();
    }
    // Warm the page cache as the searches will find it.
    std::string buffer;
    for (const std::string& file : files_) {
      std::ifstream in(file, std::ios::binary);
      buffer.assign(std::istreambuf_iterator<char>(in), {});
      benchmark::DoNotOptimize(buffer);
    }
  }

  Times run_ripgrep(const std::vector<std::string>& patterns, int threads) const {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string root = root_.string();
    const std::string thread_count = std::to_string(threads);
    std::vector<const char*> argv = {"rg", "-i", "-F", "-l", "-j", thread_count.c_str()};
    for (const std::string& pattern : patterns) {
      argv.push_back("-e");
      argv.push_back(pattern.c_str());
    }
    argv.push_back(root.c_str());
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rg", &actions, nullptr, const_cast<char* const*>(argv.data()),
                     environ) != 0) {
      throw std::runtime_error("cannot start rg (Debian package ripgrep)");
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    return Times{std::chrono::duration<double>(Clock::now() - start).count(),
                 seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime)};
  }

 public:
  static double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  }

 private:
  stdfs::path root_;
  std::vector<std::string> files_;
  std::uint64_t bytes_ = 0;
  std::map<std::string, Times> ripgrep_;
};

// The registry over the corpus, as the page registers it (baselines deferred).
tevra::search::SearchRegistry& corpus_registry() {
  static tevra::search::SearchRegistry& registry = *[] {
    auto* built = new tevra::search::SearchRegistry(tevra::search::file_document_source());
    std::vector<tevra::search::Registration> entries;
    for (const std::string& file : Corpus::get().files()) {
      tevra::search::Registration entry;
      entry.id = file;
      entry.path = file;
      entry.defer_baseline = true;
      entries.push_back(std::move(entry));
    }
    if (!built->register_entries(entries, built->reset_generation())) {
      throw std::runtime_error("the corpus could not be registered");
    }
    return built;
  }();
  return registry;
}

void search(benchmark::State& state, const std::u16string& needle,
            const std::vector<std::string>& ripgrep_patterns) {
  const int workers = static_cast<int>(state.range(0));
  Corpus& corpus = Corpus::get();
  tevra::search::SearchRegistry& registry = corpus_registry();
  const Corpus::Times ripgrep = corpus.ripgrep_times(ripgrep_patterns, workers);
  static std::uint64_t generation = 0;
  std::size_t hits = 0;
  double seconds = 0;
  double cpu_seconds = 0;
  const auto process_cpu = [] {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return Corpus::seconds_of(usage.ru_utime) + Corpus::seconds_of(usage.ru_stime);
  };
  for (auto _ : state) {
    tevra::search::ScanRequest request;
    request.generation = ++generation;
    request.needle = needle;
    request.fallback_length = needle.size();
    request.captured_reset = registry.reset_generation();
    request.max_workers = static_cast<std::size_t>(workers);
    registry.raise_scan_generation(request.generation, request.captured_reset);
    const double cpu_start = process_cpu();
    const Clock::time_point start = Clock::now();
    auto result = tevra::search::run_scan(registry, request);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    cpu_seconds += process_cpu() - cpu_start;
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    hits = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["hits"] = static_cast<double>(hits);
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["rg_ms"] = ripgrep.wall * 1000;
  state.counters["x_rg"] = seconds / iterations / ripgrep.wall;
  state.counters["cpu_x_rg"] = cpu_seconds / iterations / ripgrep.cpu;
  state.counters["MB"] = static_cast<double>(corpus.bytes()) / 1e6;
}

void BM_SearchOneTerm(benchmark::State& state) {
  search(state, u"lantern", {"lantern"});
}
void BM_SearchThreeTerms(benchmark::State& state) {
  search(state, u"river stone lantern", {"river", "stone", "lantern"});
}
void BM_SearchPhrase(benchmark::State& state) {
  search(state, u"quiet harbor", {"quiet harbor"});
}

}  // namespace

BENCHMARK(BM_SearchOneTerm)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchThreeTerms)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchPhrase)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
