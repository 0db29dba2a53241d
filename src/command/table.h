// The table the subsystems register their commands in: each name with its arm, which answers
// on the event-loop thread or decodes its arguments into a job for the blocking pool; and how
// a job that ended without an outcome is answered.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/args.h"
#include "command/host.h"
#include "command/invoke.h"
#include "command/outcome.h"
#include "util/result.h"
#include "util/unique_function.h"

namespace tevra::command {

// The work of a task, moved to the blocking pool with its decoded arguments.
using Job = util::UniqueFunction<Outcome()>;

struct TaskPlan {
  Job job;
  bool on_blocking_pool = true;  // false: the work is quick and runs in the task itself
};

// How a job that ended without an outcome (it threw, or was cancelled) is answered.
struct JobFailure {
  enum class Kind { runtime_text, command_error, fixed_message, fixed_answer };
  Kind kind = Kind::runtime_text;
  std::string text;  // the error_type, or the fixed message
  Json answer;

  static JobFailure runtime_text() { return {}; }
  static JobFailure code(std::string error_type) {
    return {Kind::command_error, std::move(error_type), {}};
  }
  static JobFailure message(std::string text) { return {Kind::fixed_message, std::move(text), {}}; }
  static JobFailure fixed(Json value) { return {Kind::fixed_answer, {}, std::move(value)}; }

  Outcome outcome_for(const std::string& runtime_text) const;
};

// Reads the arguments (and may refuse before any work) and answers the work to run. The request
// is the decoder's to take from: a raw byte body can move into the job instead of being copied.
using TaskDecoder = std::function<Result<TaskPlan, Rejection>(const Host&, InvokeRequest&, Args&)>;
// Decodes, runs and answers on the event-loop thread.
using DirectArm = std::function<void(const Host&, InvokeRequest&)>;

// The commands by name. The registrations are the one list of names: a name is a command when
// it was registered, byte for byte.
class CommandTable {
 public:
  enum class Handling { direct, task };

  struct Entry {
    Handling handling;
    DirectArm direct;
    TaskDecoder decode;
    JobFailure on_failure;
  };

  // A command answered on the event-loop thread.
  void add_direct(std::string_view name, DirectArm arm);
  // A command run as a task: decoded on a worker, its job then run on the blocking pool.
  void add_task(std::string_view name, JobFailure on_failure, TaskDecoder decode);

  // The arm of every name the table does not list (a plugin whose commands all answer alike).
  void add_fallback(DirectArm arm);

  // The entry of `name`, or the fallback, or null.
  const Entry* find(std::string_view name) const;
  // The registered names in byte order.
  std::vector<std::string> names() const;

 private:
  void add(std::string_view name, Entry entry);
  std::map<std::string, Entry, std::less<>> entries_;
  std::optional<Entry> fallback_;
};

// Answers whether the table has the command; the request is then answered or handed to a
// task. Unknown names are left to the caller, which rejects them.
bool dispatch_command(const Host& host, const CommandTable& table, InvokeRequest& request);

}  // namespace tevra::command
