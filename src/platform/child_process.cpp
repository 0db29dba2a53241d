#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "util/os_error.h"

namespace tevra::platform {
namespace {

constexpr unsigned kCloseRangeCloexec = 4;  // CLOSE_RANGE_CLOEXEC
constexpr std::size_t kChildStack = 64 * 1024;
constexpr int kRoomyPipeBytes = 1024 * 1024;

bool is_executable_file(const std::filesystem::path& path, int* reason) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *reason = errno;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *reason = EACCES;
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    *reason = errno;
    return false;
  }
  return true;
}

struct PipePair {
  UniqueFd read;
  UniqueFd write;
};

Result<PipePair> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(util::last_os_error_text());
  return PipePair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct ChildStart {
  pid_t parent;
  int null_input, out, error_out, report;
  const char* program;
  char* const* argv;
  char* const* envp;
};

void report_and_exit(int report) {
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Runs in the child on a stack of its own while the parent waits (CLONE_VFORK), sharing the
// parent's memory: only system calls from here to execve, and nothing is written outside this
// frame.
int child_main(void* data) {
  const auto* start = static_cast<const ChildStart*>(data);
  // A handler of the parent must never run in here: every handled signal goes back to its
  // default before the mask is lifted.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN && signal_number != SIGPIPE) continue;
    if (current.sa_handler == SIG_DFL) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &fallback, nullptr);
  }
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != start->parent) ::_exit(127);  // the starting process is already gone
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(start->null_input, 0) < 0 || ::dup2(start->out, 1) < 0 ||
      ::dup2(start->error_out, 2) < 0) {
    report_and_exit(start->report);
  }
  // Descriptors that other threads opened without close-on-exec stay out of the child.
  ::syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec);
  ::execve(start->program, start->argv, start->envp);
  report_and_exit(start->report);
  return 127;
}

}  // namespace

Result<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty()) return err(util::os_error_text(ENOENT));
  int reason = ENOENT;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    if (is_executable_file(path, &reason)) return path;
    return err(util::os_error_text(reason));
  }
  bool denied = false;
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view folder = search_path.substr(start, end - start);
    const std::filesystem::path candidate =
        (folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)) / name;
    if (is_executable_file(candidate, &reason)) return candidate;
    if (reason == EACCES) denied = true;
    start = end + 1;
  }
  return err(util::os_error_text(denied ? EACCES : ENOENT));
}

Result<Child> spawn_in_own_group(const ChildSpec& spec) {
  // Everything the child needs is prepared here: it may not allocate after the fork.
  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(spec.argv0.c_str()));
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(spec.environment.size() + 1);
  for (const auto& entry : spec.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_input) return err(util::last_os_error_text());
  auto out = make_pipe();
  if (!out) return Err{out.error()};
  // A log of thousands of commits is hundreds of kilobytes: a roomy pipe lets the child write it
  // without stopping for the reader every 64 KiB. Where the system allows less, the default stays.
  ::fcntl(out->read.get(), F_SETPIPE_SZ, kRoomyPipeBytes);
  auto error_out = make_pipe();
  if (!error_out) return Err{error_out.error()};
  auto report = make_pipe();
  if (!report) return Err{report.error()};

  const std::string program = spec.program.string();
  const ChildStart start{
      ::getpid(),          null_input.get(), out->write.get(), error_out->write.get(),
      report->write.get(), program.c_str(),  argv.data(),      envp.data()};
  // Like posix_spawn: the child borrows the address space until it execs, so starting git
  // costs the same however large this process is.
  std::vector<char> stack(kChildStack);
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::clone(child_main, stack.data() + stack.size(),
                            CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildStart*>(&start));
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return err(util::os_error_text(fork_error));

  // Also from this side, so that the group exists whichever process runs first.
  ::setpgid(pid, pid);
  out->write.reset();
  error_out->write.reset();
  report->write.reset();
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report->read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return err(util::os_error_text(child_error));
  }

  Child child;
  child.pid = pid;
  child.standard_output = std::move(out->read);
  child.standard_error = std::move(error_out->read);
  child.exit_watch = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return child;
}

Result<std::optional<ChildExit>> try_reap(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return err(util::last_os_error_text());
  if (done == 0) return std::optional<ChildExit>();
  ChildExit exit;
  if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  return std::optional<ChildExit>(exit);
}

void wait_for_exit_event(const Child& child, std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return;
  if (!child.exit_watch) {
    std::this_thread::sleep_for(limit);
    return;
  }
  pollfd watch{child.exit_watch.get(), POLLIN, 0};
  ::poll(&watch, 1, static_cast<int>(limit.count()));
}

void kill_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tevra::platform
