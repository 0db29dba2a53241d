/*
 * Runs git as a child process and collects what it prints. The calling thread builds the
 * environment, spawns git, starts two detached readers and then polls for the exit or the
 * deadline, while each reader moves one pipe into its own buffer. The flag, the counter and the
 * buffers sit behind shared pointers, because a reader can outlast the run when some other process
 * still holds a pipe open. After the exit the run waits briefly for both readers, tells them to
 * stop and copies what has arrived.
 */
#include "git/runner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "platform/child_process.h"

extern char** environ;

namespace tevra::git {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval(30);
// Comes on top of the caller's time-out: git that exits just before a 10 s limit can still make
// the run last about 12 s.
constexpr std::chrono::seconds kReaderGrace(2);
constexpr std::size_t kReadChunk = 64 * 1024;

// Variables that would point git at another repository, work tree or index than "-C" names.
constexpr std::string_view kLocationVariables[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_COMMON_DIR",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CEILING_DIRECTORIES",
    "GIT_DISCOVERY_ACROSS_FILESYSTEM",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_PREFIX",
    "GIT_SUPER_PREFIX",
};

// What the run and its readers share; readers may outlive the run.
struct RunShared {
  // Set on each way out of a run once the readers may exist; from then on they read and discard.
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable readers_done;
  // Guarded by the mutex; 2 means that both pipes have been read to their end.
  int finished = 0;
};

// The references point at copies that std::thread keeps for this thread, so both objects stay
// alive after run_git has returned. The descriptor belongs to this thread alone.
void read_pipe_thread(platform::UniqueFd pipe, const std::shared_ptr<RunShared>& shared,
                      const std::shared_ptr<PipeBuffer>& buffer) {
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::read(pipe.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that every write end is closed, git's and those its children inherited; a read
    // error ends the loop the same way.
    if (got <= 0) break;
    // After the run has stopped listening the pipe is still drained, so git never blocks.
    if (shared->stop.load()) continue;
    std::lock_guard lock(buffer->mutex);
    buffer->bytes.append(chunk, static_cast<std::size_t>(got));
  }
  pipe.reset();
  {
    // Counting under the mutex keeps the waiter from missing the wake-up between testing the count
    // and going to sleep.
    std::lock_guard lock(shared->mutex);
    shared->finished += 1;
  }
  shared->readers_done.notify_all();
}

std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// Replaces the first entry of that name where it stands, or appends a new one.
void set_variable(std::vector<std::string>& environment, std::string_view name,
                  std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (auto& existing : environment) {
    if (name_of(existing) == name) {
      existing = std::move(entry);
      return;
    }
  }
  environment.push_back(std::move(entry));
}

// The view points into the vector's strings, so use it before the environment changes again.
// Entries must contain "=": for a bare name the offset would lie past the end and substr would
// throw.
std::optional<std::string_view> get_variable(const std::vector<std::string>& environment,
                                             std::string_view name) {
  for (const auto& existing : environment) {
    if (name_of(existing) == name) return std::string_view(existing).substr(name.size() + 1);
  }
  return std::nullopt;
}

// Cuts fractions off: 1500 ms reads as "1".
std::string whole_seconds(const std::optional<std::chrono::nanoseconds>& timeout) {
  return std::to_string(timeout ? std::chrono::duration_cast<std::chrono::seconds>(*timeout).count()
                                : 0);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& neutral_git_config() {
  static const std::vector<std::pair<std::string, std::string>> config = {
      // A configured file-system monitor is a program that git starts on an index refresh.
      {"core.fsmonitor", "false"},
      // Verifying signatures while listing history would start the configured gpg program.
      {"log.showSignature", "false"},
  };
  return config;
}

// Order decides who wins: the caller's variables replace inherited ones, the fixed ones replace
// both, and the location variables are erased last, so a caller cannot bring them back through the
// options.
std::vector<std::string> git_environment(const std::vector<std::string>& inherited,
                                         const GitRunOptions& options) {
  std::vector<std::string> environment;
  // The 8 are three fixed variables, a key and a value for each of the two settings, and the
  // count.
  environment.reserve(inherited.size() + options.env.size() + 8);
  for (const auto& entry : inherited) {
    if (entry.find('=') != std::string::npos) environment.push_back(entry);
  }
  for (const auto& [name, value] : options.env) set_variable(environment, name, value);
  set_variable(environment, "LC_ALL", "C");
  set_variable(environment, "LANG", "C");
  set_variable(environment, "GIT_LITERAL_PATHSPECS", "1");
  std::erase_if(environment, [](const std::string& entry) {
    return std::ranges::find(kLocationVariables, name_of(entry)) != std::end(kLocationVariables);
  });
  // Appended after any configuration the environment already carries, so that ours wins.
  std::size_t count = 0;
  // An inherited count of 2 means that slots 0 and 1 are taken: ours become 2 and 3 and the new
  // count is 4. Text that is not a number leaves the count at 0.
  if (auto existing = get_variable(environment, "GIT_CONFIG_COUNT")) {
    std::from_chars(existing->data(), existing->data() + existing->size(), count);
  }
  for (const auto& [key, value] : neutral_git_config()) {
    set_variable(environment, "GIT_CONFIG_KEY_" + std::to_string(count), key);
    set_variable(environment, "GIT_CONFIG_VALUE_" + std::to_string(count), value);
    count += 1;
  }
  set_variable(environment, "GIT_CONFIG_COUNT", std::to_string(count));
  return environment;
}

// The lock matters even after the run, since a reader that outlived the grace period may still be
// appending.
std::string copy_pipe_output(PipeBuffer& buffer) {
  std::lock_guard lock(buffer.mutex);
  return buffer.bytes;
}

// A non-zero exit is not an error here: it comes back as an output with success false, and callers
// must check that.
GitResult<GitOutput> run_git(const std::vector<std::string>& args, const GitRunOptions& options) {
  std::vector<std::string> inherited;
  for (char** entry = environ; entry && *entry; ++entry) inherited.emplace_back(*entry);

  const char* search_path = std::getenv("PATH");
  auto program = platform::find_program("git", search_path ? search_path : "/usr/bin:/bin");
  if (!program) return fail("git_spawn_failed", "Could not run git: " + program.error());
  platform::ChildSpec spec{std::move(*program), "git", args, git_environment(inherited, options)};
  auto spawned = platform::spawn_in_own_group(spec);
  if (!spawned) return fail("git_spawn_failed", "Could not run git: " + spawned.error());
  platform::Child child = std::move(*spawned);

  auto shared = std::make_shared<RunShared>();
  auto out = std::make_shared<PipeBuffer>();
  auto error_out = std::make_shared<PipeBuffer>();
  // Starting a thread can throw, possibly with the first reader already running.
  try {
    std::thread(read_pipe_thread, std::move(child.standard_output), shared, out).detach();
    std::thread(read_pipe_thread, std::move(child.standard_error), shared, error_out).detach();
  } catch (...) {
    // The command's task fails; git and what it started go with it.
    shared->stop = true;
    platform::kill_group_and_reap(child.pid);
    throw;
  }

  const std::optional<Clock::time_point> deadline =
      options.timeout ? std::optional(Clock::now() + *options.timeout) : std::nullopt;
  platform::ChildExit exit;
  for (;;) {
    auto state = platform::try_reap(child.pid);
    if (!state) {
      shared->stop = true;
      return fail("git_spawn_failed", "Lost track of git: " + state.error());
    }
    // The child is reaped now and its pid may be reused, so nothing below may signal or wait for
    // it.
    if (*state) {
      exit = **state;
      break;
    }
    auto wait = kPollInterval;
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) {
        shared->stop = true;
        CommandError timed_out = command_error(
            "git_timeout", "git did not answer within " + whole_seconds(options.timeout) + "s");
        platform::kill_group_and_reap(child.pid);
        return Err{std::move(timed_out)};
      }
      // Rounded up because a wait of 0 ms returns at once: with 0.4 ms left, rounding down would
      // spin until the deadline, while this waits 1 ms.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
    // Wakes early when git exits, so a quick git is not held back by the polling step.
    platform::wait_for_exit_event(child, wait);
  }

  // A process that git started may hold a pipe open: wait a little for the readers only.
  {
    std::unique_lock lock(shared->mutex);
    // The result is ignored on purpose: if the grace runs out, the bytes read so far are the
    // output.
    shared->readers_done.wait_for(lock, kReaderGrace, [&] { return shared->finished == 2; });
  }
  shared->stop = true;
  GitOutput output;
  output.standard_output = copy_pipe_output(*out);
  if (options.keep_stderr) output.standard_error = copy_pipe_output(*error_out);
  output.code = exit.code;
  // An empty code, left by a signal, compares unequal to 0 and so counts as failure.
  output.success = exit.code == 0;
  return output;
}

}  // namespace tevra::git
