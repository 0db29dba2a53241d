// What every command arm shares: its outcome (an answer, raw bytes, or a rejection that is a
// plain message or a CommandError), the table the subsystems register their commands in, and
// how a blocking job's failure is reported.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "app/args.h"
#include "shell/app.h"
#include "shell/invoke.h"
#include "util/result.h"
#include "util/unique_function.h"

namespace tevra::app {

using Json = nlohmann::ordered_json;

// The rejection record of the git commands, the folder scan and the sync commands.
struct CommandError {
  std::string error_type;
  std::string message;
  Json to_json() const { return Json{{"error_type", error_type}, {"message", message}}; }
};

using Rejection = std::variant<std::string, CommandError>;
using Answer = std::variant<Json, shell::Bytes>;
using Outcome = Result<Answer, Rejection>;

inline Outcome answer(Json value) {
  return Answer(std::move(value));
}
inline Outcome answer_bytes(shell::Bytes bytes) {
  return Answer(std::move(bytes));
}
inline Outcome reject(std::string message) {
  return Err{Rejection(std::move(message))};
}
inline Outcome reject(CommandError error) {
  return Err{Rejection(std::move(error))};
}

// Answers or rejects through the responder.
void respond(const shell::Responder& responder, Outcome outcome);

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
using TaskDecoder = std::function<Result<TaskPlan, Rejection>(const shell::AppHandle&,
                                                              shell::InvokeRequest&, Args&)>;
// Decodes, runs and answers on the event-loop thread.
using DirectArm = std::function<void(const shell::AppHandle&, shell::InvokeRequest&)>;

class CommandTable {
 public:
  enum class Handling { inline_arm, sync_arm, task };

  struct Entry {
    Handling handling;
    DirectArm direct;
    TaskDecoder decode;
    JobFailure on_failure;
  };

  void add_inline(std::string_view name, DirectArm arm);
  void add_sync(std::string_view name, DirectArm arm);
  void add_task(std::string_view name, JobFailure on_failure, TaskDecoder decode);

  const Entry* find(std::string_view name) const;

 private:
  void add(std::string_view name, Entry entry);
  std::map<std::string, Entry, std::less<>> entries_;
};

// Runs a task arm: decodes in a worker task, runs the job on the blocking pool and answers.
void run_task(const shell::AppHandle& app, const CommandTable::Entry& entry,
              std::shared_ptr<shell::InvokeRequest> request);

}  // namespace tevra::app
