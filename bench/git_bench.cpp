// git_file_log of a note with 2,000 commits and several renames, against the same `git log`
// started directly, alone and side by side in the same run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "git/history.h"
#include "side_by_side.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp below, so that git
// runs with this process's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCommits = 2000;
constexpr int kRenameEvery = 400;  // four renames in the history

// A repository built once per run with git fast-import: one note edited by every commit and
// renamed every few hundred commits, plus a few unrelated files.
struct HistoryRepo {
  HistoryRepo() {
    std::random_device random;
    root = fs::temp_directory_path() / ("tevra-bench-git-" + std::to_string(random()));
    fs::create_directories(root);
    // canonical() needs an existing folder, hence the order. The stream file goes beside the
    // folder, not into it, so that it stays out of the work tree.
    root = fs::canonical(root);
    const fs::path stream_file = root.parent_path() / (root.filename().native() + ".stream");
    {
      // The inner block closes the stream, and so flushes it, before git reads the file.
      std::ofstream stream(stream_file, std::ios::binary);
      std::vector<std::string> lines(60);
      for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = "line " + std::to_string(i);
      std::string name = "notes/note-0.md";
      for (int commit = 1; commit <= kCommits; ++commit) {
        lines[static_cast<std::size_t>(commit) % lines.size()] = "edit " + std::to_string(commit);
        std::string content;
        for (const auto& line : lines) content += line + "\n";
        const std::string message = "commit " + std::to_string(commit) + "\n";
        // With no `from` line, fast-import takes the branch's current tip as the parent, which
        // gives one straight history. Each `data` count must be the exact byte length of what
        // follows it.
        stream << "commit refs/heads/main\n"
               << "committer Bench <b@example.com> " << 1700000000 + commit * 60 << " +0000\n"
               << "data " << message.size() << "\n"
               << message;
        // Commands apply in order: commit 400 first moves note-0.md to note-1.md, then writes the
        // new content under the new name, so rename and edit fall in one commit.
        if (commit % kRenameEvery == 0) {
          const std::string renamed = "notes/note-" + std::to_string(commit / kRenameEvery) + ".md";
          stream << "R " << name << " " << renamed << "\n";
          name = renamed;
        }
        stream << "M 100644 inline " << name << "\ndata " << content.size() << "\n" << content;
        if (commit % 50 == 0) {
          const std::string other = "other " + std::to_string(commit) + "\n";
          stream << "M 100644 inline misc/other-" << commit % 7 << ".md\ndata " << other.size()
                 << "\n"
                 << other;
        }
        stream << "\n";
      }
      note = name;
    }
    const std::string quiet_root = "'" + root.native() + "'";
    // fast-import writes objects and refs only, so the forced checkout is what fills the index and
    // the work tree.
    const std::string setup = "cd " + quiet_root +
                              " && git init -q -b main . && git fast-import --quiet < '" +
                              stream_file.native() + "' && git checkout -q -f main";
    if (std::system(setup.c_str()) != 0) std::fprintf(stderr, "could not build the repository\n");
    fs::remove(stream_file);
  }
  ~HistoryRepo() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::string note;
};

// Built at the first call, which each benchmark here makes before it times anything, and removed
// at exit.
HistoryRepo& repo() {
  static HistoryRepo instance;
  return instance;
}

// The same `git log` as git_file_log's first call, started directly and read to its end.
std::size_t git_log_directly(const HistoryRepo& history) {
  std::vector<std::string> args = {"git",       "-C", history.root.native(),           "log",
                                   "--follow",  "-z", "--format=%H%n%h%n%an%n%aI%n%s", "--",
                                   history.note};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::size_t total = 0;
  char chunk[8192];
  ssize_t got;
  // End of file comes only when no write end is left open, hence the parent's close above. Reading
  // comes before waitpid, because git would block on a full pipe that nobody empties.
  while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
    total += static_cast<std::size_t>(got);
  ::close(pipe_fds[0]);
  if (spawned == 0) {
    int status;
    ::waitpid(pid, &status, 0);
  }
  return total;
}

void BM_GitFileLog(benchmark::State& state) {
  const auto& history = repo();
  const std::vector<std::string> roots = {history.root.native()};
  for (auto _ : state) {
    auto log = tevra::git::git_file_log(history.root.native(), history.note, roots);
    // SkipWithError does not leave the loop by itself, hence the break.
    if (!log || log->size() != static_cast<std::size_t>(kCommits)) {
      state.SkipWithError("git_file_log did not list the whole history");
      break;
    }
    benchmark::DoNotOptimize(log);
  }
}
BENCHMARK(BM_GitFileLog)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_GitLogDirect(benchmark::State& state) {
  const auto& history = repo();
  for (auto _ : state) benchmark::DoNotOptimize(git_log_directly(history));
}
// Wall time, since git's work happens in a child process whose CPU time is not counted as this
// one's.
BENCHMARK(BM_GitLogDirect)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Both side by side (side_by_side.h): the file log's time over git's own, at most 1.2 times.
void BM_GitFileLogVsGitLog(benchmark::State& state) {
  const auto& history = repo();
  const std::vector<std::string> roots = {history.root.native()};
  tevra::bench::compare(
      state, {"git_file_log, 2000 commits, 4 renames", "the same git log", 1.2},
      [&] {
        // Each side reports whether it got its result: 2,000 entries here, at least one byte of
        // output for the plain git.
        auto log = tevra::git::git_file_log(history.root.native(), history.note, roots);
        return log && log->size() == static_cast<std::size_t>(kCommits);
      },
      [&] { return git_log_directly(history) > 0; });
}
TEVRA_SIDE_BY_SIDE(BM_GitFileLogVsGitLog);

}  // namespace
