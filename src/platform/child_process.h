// Child processes started in a process group of their own, so that the whole tree they start
// can be ended together. Standard input is the null device; standard output and standard error
// are pipes that the caller reads. The child dies with the thread that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "util/result.h"

namespace tevra::platform {

struct ChildSpec {
  std::filesystem::path program;         // an executable file (see find_program)
  std::string argv0;                     // the name the child sees as its own
  std::vector<std::string> args;         // the arguments after the program name
  std::vector<std::string> environment;  // the child's whole environment, "NAME=value" each
};

struct Child {
  pid_t pid = -1;  // also the id of its process group
  UniqueFd standard_output;
  UniqueFd standard_error;
  UniqueFd exit_watch;  // readable once the child has exited; invalid where the kernel has none
};

// How a child ended: its exit code, or none when a signal ended it.
struct ChildExit {
  std::optional<int> code;
};

// Resolves a bare program name through `search_path` (PATH's form: folders separated by ":",
// an empty entry meaning the working folder) as the shell does; a name with a "/" is taken as
// it stands. Errors are the system's text of why nothing could be run.
Result<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

// Starts the child in a new process group. Errors are the system's text.
Result<Child> spawn_in_own_group(const ChildSpec& spec);

// Whether the child has exited, without waiting; reaps it when it has.
Result<std::optional<ChildExit>> try_reap(pid_t pid);

// Returns when the child may have exited or after `limit`, whichever comes first.
void wait_for_exit_event(const Child& child, std::chrono::milliseconds limit);

// Kills every process of the group with SIGKILL, then reaps the child itself.
void kill_group_and_reap(pid_t pid);

}  // namespace tevra::platform
