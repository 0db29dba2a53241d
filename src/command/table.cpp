#include "command/table.h"

#include "util/fatal.h"

namespace tevra::command {

Outcome JobFailure::outcome_for(const std::string& runtime_text) const {
  switch (kind) {
    case Kind::runtime_text:
      return reject(runtime_text);
    case Kind::command_error:
      return reject(CommandError{text, runtime_text});
    case Kind::fixed_message:
      return reject(text);
    case Kind::fixed_answer:
      return command::answer(answer);
  }
  return reject(runtime_text);
}

void CommandTable::add(std::string_view name, Entry entry) {
  if (!entries_.emplace(std::string(name), std::move(entry)).second) {
    fatal("command " + std::string(name) + " is registered twice");
  }
}

void CommandTable::add_direct(std::string_view name, DirectArm arm) {
  add(name, Entry{Handling::direct, std::move(arm), {}, {}});
}

void CommandTable::add_task(std::string_view name, JobFailure on_failure, TaskDecoder decode) {
  add(name, Entry{Handling::task, {}, std::move(decode), std::move(on_failure)});
}

void CommandTable::add_fallback(DirectArm arm) {
  fallback_ = Entry{Handling::direct, std::move(arm), {}, {}};
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  const auto it = entries_.find(name);
  if (it != entries_.end()) return &it->second;
  return fallback_ ? &*fallback_ : nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

namespace {

// Runs a task arm: decodes in a worker task, runs the job on the blocking pool and answers.
void run_task(const Host& host, const CommandTable::Entry& entry,
              const std::shared_ptr<InvokeRequest>& request) {
  // The entry lives in the table for the whole run; the task shares nothing else.
  const CommandTable::Entry* task = &entry;
  util::Runtime& runtime = host.runtime();
  runtime.spawn([host = host.share(), task, request] {
    // A large payload is parsed here, off the event-loop thread. One that is not JSON fails
    // the first key the decoder reads.
    (void)parse_body(request->body);
    Args args(request->command, *request);
    auto plan = task->decode(*host, *request, args);
    if (!plan) {
      respond(request->responder, Err{std::move(plan).error()});
      return;
    }
    if (!plan->on_blocking_pool) {
      Outcome outcome = reject(std::string());
      try {
        outcome = plan->job();
      } catch (...) {
        outcome = task->on_failure.outcome_for(
            util::describe_panic(host->runtime().next_task_id(), std::current_exception()));
      }
      respond(request->responder, std::move(outcome));
      return;
    }
    host->runtime()
        .spawn_blocking(std::move(plan->job))
        .then([task, request](util::TaskOutcome<Outcome> done) {
          if (!done) {
            respond(request->responder, task->on_failure.outcome_for(done.error().text));
            return;
          }
          respond(request->responder, std::move(*done));
        });
  });
}

}  // namespace

bool dispatch_command(const Host& host, const CommandTable& table, InvokeRequest& request) {
  const CommandTable::Entry* entry = table.find(request.command);
  if (!entry) return false;
  switch (entry->handling) {
    case CommandTable::Handling::direct:
      // A payload that is not JSON fails the first key an arm reads (Args); an arm that reads
      // nothing answers as usual.
      (void)parse_body(request.body);
      entry->direct(host, request);
      break;
    case CommandTable::Handling::task:
      run_task(host, *entry, std::make_shared<InvokeRequest>(std::move(request)));
      break;
  }
  return true;
}

}  // namespace tevra::command
