// The git runner against stand-in `git` scripts on the PATH: the child's environment, the
// time-out that ends the whole process group, the grace period for a pipe held open, and the
// shape of its answers.
#include "git/runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "git/git_fixture.h"
#include "test_support/fake_shell.h"

namespace tevra::git {
namespace {

using namespace std::chrono_literals;
using testing::StandInGit;

// Signal 0 delivers nothing and only asks whether the process exists. One that has ended but is
// not yet reaped still counts as alive.
bool process_alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// Answers 0 when the file is missing or holds no number.
pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(GitRunner, ChildEnvironmentIsFixed) {
  StandInGit git("env");
  ::setenv("GIT_DIR", "/elsewhere", 1);
  ::setenv("GIT_WORK_TREE", "/elsewhere", 1);
  GitRunOptions options = kDefaultGitRunOptions;
  // The three entries meet different fates: GIT_INDEX_FILE is dropped, LANG is forced back to C,
  // and GIT_NO_LAZY_FETCH gets through.
  options.env = {{"GIT_INDEX_FILE", "/x"}, {"LANG", "de_DE.UTF-8"}, {"GIT_NO_LAZY_FETCH", "1"}};
  auto output = run_git({"-C", "/tmp"}, options);
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_WORK_TREE");
  // The variables are unset before this line because a failing ASSERT returns at once and would
  // leave them set for later tests.
  ASSERT_TRUE(output) << output.error().message;
  const std::string& env = output->standard_output;
  for (const char* expected :
       {"LC_ALL=C\n", "LANG=C\n", "GIT_LITERAL_PATHSPECS=1\n", "GIT_NO_LAZY_FETCH=1\n",
        "GIT_CONFIG_KEY_0=core.fsmonitor\n", "GIT_CONFIG_VALUE_0=false\n"}) {
    EXPECT_NE(env.find(expected), std::string::npos) << expected << " in\n" << env;
  }
  // The leading newline ties the match to the start of a variable's name. The first line of the
  // output has no newline before it, so starts_with covers that one.
  for (const char* removed : {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE="}) {
    EXPECT_EQ(env.find(std::string("\n") + removed), std::string::npos) << removed;
    EXPECT_FALSE(env.starts_with(removed)) << removed;
  }
}

TEST(GitRunner, NeutralConfigIsAppendedAfterTheUsersOwn) {
  // The user's list already fills index 0, so the neutral entries start at 1 and the count becomes
  // 1 plus their number. Starting at 0 again would replace the user's own setting.
  auto env = git_environment(
      {"PATH=/bin", "GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=user.name", "GIT_CONFIG_VALUE_0=Me"},
      kDefaultGitRunOptions);
  const auto has = [&](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  EXPECT_TRUE(has("GIT_CONFIG_KEY_0=user.name"));
  EXPECT_TRUE(has("GIT_CONFIG_KEY_1=core.fsmonitor"));
  EXPECT_TRUE(has("GIT_CONFIG_COUNT=" + std::to_string(1 + neutral_git_config().size())));
}

TEST(GitRunner, ArgumentsAndStandardInputReachTheChild) {
  // The script brackets each argument, copies standard input, then prints cat's exit status.
  // Spaces, quotes and the empty argument show that no shell splits or drops anything on the way.
  StandInGit git(R"(for a in "$@"; do printf '[%s]' "$a"; done; cat; echo "<$?>")");
  auto output = run_git({"-C", "a b", "it's", "", "--x=\"y\""}, kDefaultGitRunOptions);
  ASSERT_TRUE(output);
  // Standard input is the null device: cat reads nothing and git never waits for input.
  EXPECT_EQ(output->standard_output, "[-C][a b][it's][][--x=\"y\"]<0>\n");
}

TEST(GitRunner, ExitCodesAndStandardError) {
  StandInGit git("echo out; echo err >&2; exit \"$1\"");
  for (const auto& [code, keep] : {std::pair{0, true}, {1, false}, {2, true}}) {
    GitRunOptions options = kDefaultGitRunOptions;
    options.keep_stderr = keep;
    auto output = run_git({std::to_string(code)}, options);
    // A non-zero exit is still an answer, with the code inside it; the call itself does not fail.
    ASSERT_TRUE(output) << code;
    EXPECT_EQ(output->code, code);
    EXPECT_EQ(output->success, code == 0);
    EXPECT_EQ(output->standard_output, "out\n");
    EXPECT_EQ(output->standard_error, keep ? "err\n" : "");
  }
}

TEST(GitRunner, LargeOutputOnBothStreamsIsAnsweredWhole) {
  // 8 MiB on standard output while standard error, not kept, must still be drained.
  StandInGit git("head -c 8388608 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero >&2");
  // The script writes standard error last while its standard output is still open. A runner that
  // read standard output to its end first would wait forever once the 1 MiB filled the other pipe.
  auto output = run_git({}, kDefaultGitRunOptions);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->standard_output.size(), 8388608u);
  EXPECT_TRUE(output->standard_error.empty());
}

TEST(GitRunner, MissingGitIsASpawnFailure) {
  tevra::testing::TempDir empty;
  // Copied into a string because setenv may invalidate the pointer from getenv. PATH is restored
  // before the assertions, so a failure cannot affect later tests.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  auto output = run_git({"--version"}, kDefaultGitRunOptions);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().error_type, "git_spawn_failed");
  EXPECT_EQ(output.error().message, "Could not run git: No such file or directory (os error 2)");
}

TEST(GitRunner, TimeOutKillsTheWholeGroup) {
  // The script starts one sleep in the background and notes its pid, then its own, and stays in a
  // second sleep. Killing only the script would leave the sleeps running.
  StandInGit git(R"(sleep 60 & echo $! > "$1"; echo $$ > "$2"; sleep 60)");
  tevra::testing::TempDir pids;
  GitRunOptions options = kDefaultGitRunOptions;
  options.timeout = 1s;
  const auto started = std::chrono::steady_clock::now();
  auto output = run_git({(pids / "child").native(), (pids / "git").native()}, options);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().error_type, "git_timeout");
  EXPECT_EQ(output.error().message, "git did not answer within 1s");
  EXPECT_LT(took, 5s);
  const pid_t child = read_pid(pids / "child");
  const pid_t shell = read_pid(pids / "git");
  // A pid of 0 means the script never wrote it, and kill would then address the test's own process
  // group.
  ASSERT_GT(child, 0);
  // The grandchild is killed with the group; it is reaped by init shortly after.
  for (int i = 0; i < 100 && process_alive(child); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(process_alive(child));
  // The shell is the runner's direct child, so init does not reap it while the test runs. It
  // counts as gone only because the runner has waited for it.
  EXPECT_FALSE(process_alive(shell));
}

TEST(GitRunner, WithoutTimeOutItWaitsForGit) {
  StandInGit git("sleep 1.2; echo done");
  GitRunOptions options = kDefaultGitRunOptions;
  // An empty time-out means no limit at all.
  options.timeout.reset();
  auto output = run_git({}, options);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->standard_output, "done\n");
}

TEST(GitRunner, PipeHeldByABackgroundProcessDelaysTheAnswerAtMostTheGrace) {
  // git exits at once; a process it started keeps standard output open for 20 s.
  StandInGit git(R"(echo before; (sleep 20; echo late) & echo $! > "$1"; exit 0)");
  tevra::testing::TempDir pids;
  const auto started = std::chrono::steady_clock::now();
  auto output = run_git({(pids / "bg").native()}, kDefaultGitRunOptions);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(output);
  EXPECT_EQ(output->standard_output, "before\n");
  EXPECT_TRUE(output->success);
  // The lower bound shows that the runner does wait for the open pipe after git has exited; the
  // upper one shows that it gives up long before the 20 s are over.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 6s);
  // The background process outlives a successful run, so the test ends it. The check for 0
  // matters: kill(0, SIGKILL) would end the test's own process group.
  if (const pid_t bg = read_pid(pids / "bg"); bg > 0) ::kill(bg, SIGKILL);
}

TEST(GitRunner, CopyPipeOutputCopiesWhatWasCollected) {
  PipeBuffer buffer;
  // The explicit length keeps the bytes after the NUL; without it the string would end at "a".
  buffer.bytes = std::string("a\0b", 3);
  EXPECT_EQ(copy_pipe_output(buffer), std::string("a\0b", 3));
}

}  // namespace
}  // namespace tevra::git
