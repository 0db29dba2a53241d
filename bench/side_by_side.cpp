/*
 * Times two callables round by round, keeps the figures in one process-wide list and prints them
 * as ratios. compare fills a record and appends it only when every round succeeded; print_ratios
 * reads that list, so it has to run after the benchmarks. Processor time comes from getrusage,
 * whose child figures cover only children already waited for, so a side that starts a program must
 * reap it before returning, as run_program does.
 */
#include "side_by_side.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace tevra::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The four vectors run in parallel: index i is the same round in each, which ratios_of relies on.
struct Recorded {
  Comparison comparison;
  std::vector<double> ours;      // wall seconds per round
  std::vector<double> baseline;  // wall seconds per round
  std::vector<double> our_cpu;   // processor seconds per round, of every thread and child
  std::vector<double> their_cpu;
  std::string note;
};

std::vector<Recorded>& recorded() {
  static std::vector<Recorded> all;
  return all;
}

// Takes a copy because it sorts. It needs at least one value; 9 values give the fifth, 8 give the
// mean of the fourth and fifth.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double cpu_seconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage {};
    getrusage(who, &usage);
    for (const timeval& time : {usage.ru_utime, usage.ru_stime}) {
      total += static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    }
  }
  return total;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// The processor time is read before the clock starts and, since a braced list is evaluated left to
// right, after it stops, so those calls stay out of the wall time. ok is overwritten, not
// combined, so each side needs its own flag.
Timing time_of(const std::function<bool()>& side, bool& ok) {
  const double cpu_start = cpu_seconds();
  const Clock::time_point start = Clock::now();
  ok = side();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu_start};
}

// Divides within a round, so load that slows both sides cancels: 0.05 s against 0.10 s and 0.09 s
// against 0.18 s both give 0.5.
std::vector<double> ratios_of(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
  return ratios;
}

}  // namespace

int rounds() {
  static const int count = [] {
    const char* text = std::getenv("TEVRA_BENCH_ROUNDS");
    // atoi gives 0 for text that is not a number, so such a setting ends up as 7, as does "3";
    // "15" stays 15.
    return std::max(7, text ? std::atoi(text) : 9);
  }();
  return count;
}

void compare(benchmark::State& state, const Comparison& comparison,
             const std::function<bool()>& ours, const std::function<bool()>& baseline,
             const std::function<std::string()>& note) {
  Recorded record{comparison, {}, {}, {}, {}, {}};
  bool ok = true;
  time_of(ours, ok);
  if (ok) time_of(baseline, ok);
  if (!ok) {
    state.SkipWithError("a side failed before the rounds");
    return;
  }
  std::size_t round = 0;
  for (auto _ : state) {
    Timing our_time;
    Timing their_time;
    bool ours_ok = true;
    bool theirs_ok = true;
    if (round++ % 2 == 0) {
      our_time = time_of(ours, ours_ok);
      their_time = time_of(baseline, theirs_ok);
    } else {
      their_time = time_of(baseline, theirs_ok);
      our_time = time_of(ours, ours_ok);
    }
    // One failed round drops the whole comparison: returning here skips the push below, so no
    // ratio is printed for it.
    if (!ours_ok || !theirs_ok) {
      state.SkipWithError(ours_ok ? "the baseline failed" : "ours failed");
      return;
    }
    state.SetIterationTime(our_time.wall);
    record.ours.push_back(our_time.wall);
    record.baseline.push_back(their_time.wall);
    record.our_cpu.push_back(our_time.cpu);
    record.their_cpu.push_back(their_time.cpu);
  }
  state.counters["ratio"] = median(ratios_of(record.ours, record.baseline));
  state.counters["cpu_ratio"] = median(ratios_of(record.our_cpu, record.their_cpu));
  state.counters["baseline_ms"] = median(record.baseline) * 1000;
  // Calling an empty std::function would throw, and the default argument is empty.
  if (note) record.note = note();
  recorded().push_back(std::move(record));
}

void print_ratios() {
  if (recorded().empty()) return;
  std::printf(
      "\nRatios: our wall time over the baseline's, each round timing both in turn; the "
      "median and [range] of the per-round ratios over %d rounds, then the median ratio "
      "of processor time (all threads and child processes), which a busy machine "
      "disturbs less\n",
      rounds());
  for (const Recorded& record : recorded()) {
    const std::vector<double> ratios = ratios_of(record.ours, record.baseline);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::string verdict;
    if (record.comparison.target) {
      char text[64];
      // The verdict uses the unrounded median: with a target of 1.0, a ratio of 1.004 prints as
      // 1.00 and still says NOT MET.
      std::snprintf(text, sizeof text, "  target <= %.2f: %s", *record.comparison.target,
                    median(ratios) <= *record.comparison.target ? "met" : "NOT MET");
      verdict = text;
    }
    std::printf("  %-52s %5.2f  [%.2f .. %.2f]  cpu %.2f  ours %.1f ms, %s %.1f ms%s%s%s\n",
                record.comparison.name.c_str(), median(ratios), *low, *high,
                median(ratios_of(record.our_cpu, record.their_cpu)), median(record.ours) * 1000,
                record.comparison.baseline.c_str(), median(record.baseline) * 1000, verdict.c_str(),
                record.note.empty() ? "" : "; ", record.note.c_str());
  }
  std::fflush(stdout);
}

std::optional<std::string> run_program(const std::vector<std::string>& args) {
  // The pointers borrow from args, which outlives the call; the list must end in a null pointer.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made by dup2 as descriptor 1
  // does not inherit the flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string output;
  char chunk[65536];
  ssize_t got;
  // End of file comes only when every write end is closed, hence the parent closes its own first.
  // Reading comes before waitpid because a child with more output than the pipe holds would block,
  // and both would wait forever.
  while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
    output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // grep-like tools answer 1 when nothing matched: still a run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return output;
}

}  // namespace tevra::bench
