/*
 * Takes a command from its registration to its answer. The add functions fill the table with
 * direct arms or task entries, and run_task carries a task through decoding, its job and the
 * reply. Each path through run_task ends in one call to respond, with JobFailure supplying the
 * outcome when a job ends without one.
 */
#include "app/commands.h"

#include "app/dispatcher.h"
#include "util/fatal.h"

namespace tevra::app {

void respond(const shell::Responder& responder, Outcome outcome) {
  if (!outcome) {
    std::visit(
        [&](auto& rejection) {
          using T = std::decay_t<decltype(rejection)>;
          // A CommandError reaches the page as an object with error_type and message, any other
          // rejection as a bare string.
          if constexpr (std::is_same_v<T, CommandError>) {
            responder.reject(rejection.to_json());
          } else {
            responder.reject(Json(std::move(rejection)));
          }
        },
        outcome.error());
    return;
  }
  std::visit(
      [&](auto& value) {
        using T = std::decay_t<decltype(value)>;
        // Raw bytes take their own route and are not turned into JSON.
        if constexpr (std::is_same_v<T, shell::Bytes>) {
          responder.resolve_bytes(std::move(value));
        } else {
          responder.resolve(std::move(value));
        }
      },
      *outcome);
}

// For runtime text "T", code("scan") gives the record {scan, T}, while the two fixed kinds drop T.
// A fixed_answer resolves the call even though the job failed.
Outcome JobFailure::outcome_for(const std::string& runtime_text) const {
  switch (kind) {
    case Kind::runtime_text:
      return reject(runtime_text);
    case Kind::command_error:
      return reject(CommandError{text, runtime_text});
    case Kind::fixed_message:
      return reject(text);
    case Kind::fixed_answer:
      return app::answer(answer);
  }
  return reject(runtime_text);
}

void CommandTable::add(std::string_view name, Entry entry) {
  // emplace keeps the first entry and reports false for a duplicate, so a clash is caught at
  // registration and not hidden.
  if (!entries_.emplace(std::string(name), std::move(entry)).second) {
    fatal("command " + std::string(name) + " is registered twice");
  }
}

void CommandTable::add_inline(std::string_view name, DirectArm arm) {
  add(name, Entry{Handling::inline_arm, std::move(arm), {}, {}});
}

void CommandTable::add_sync(std::string_view name, DirectArm arm) {
  add(name, Entry{Handling::sync_arm, std::move(arm), {}, {}});
}

void CommandTable::add_task(std::string_view name, JobFailure on_failure, TaskDecoder decode) {
  add(name, Entry{Handling::task, {}, std::move(decode), std::move(on_failure)});
}

// The map's transparent comparison finds a string_view without building a string. The pointer
// stays valid while entries are added, since map nodes do not move.
const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// The shared request keeps the responder alive until the last continuation has answered.
void run_task(const shell::AppHandle& app, const CommandTable::Entry& entry,
              std::shared_ptr<shell::InvokeRequest> request) {
  // The entry lives in the table for the whole run; the task shares nothing else.
  const CommandTable::Entry* task = &entry;
  app.runtime().spawn([app, task, request] {
    // A large payload is parsed here, off the event-loop thread. One that is not JSON fails
    // the first key the decoder reads.
    (void)shell::parse_body(request->body);
    Args args(request->command, *request);
    auto plan = task->decode(app, *request, args);
    // A decoder's refusal is answered before any job is started.
    if (!plan) {
      respond(request->responder, Err{std::move(plan).error()});
      return;
    }
    if (!plan->on_blocking_pool) {
      Outcome outcome = reject(std::string());
      try {
        outcome = plan->job();
      } catch (...) {
        // An exception is turned into text here, because this job runs outside the blocking pool
        // and its failure handling.
        outcome = task->on_failure.outcome_for(
            shell::describe_panic(app.runtime().next_task_id(), std::current_exception()));
      }
      respond(request->responder, std::move(outcome));
      return;
    }
    app.runtime()
        .spawn_blocking(std::move(plan->job))
        .then([task, request](shell::TaskOutcome<Outcome> done) {
          // Empty means the job gave no outcome. A rejection the job returned itself is a present
          // value and goes to respond unchanged.
          if (!done) {
            respond(request->responder, task->on_failure.outcome_for(done.error().text));
            return;
          }
          respond(request->responder, std::move(*done));
        });
  });
}

}  // namespace tevra::app
