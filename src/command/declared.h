// Commands as their declarations describe them. Each folder declares its commands in
// commands.json (or <plugin>.commands.json); the build turns each file into a header,
// "<folder>/command_decls.h", whose `decl::<Command>` names the command, says how it runs and
// decodes its arguments by key, and into the catalogue below. A command is registered through
// its declaration only, so its name and keys are written nowhere else on this side.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "command/args.h"
#include "command/invoke.h"
#include "command/outcome.h"
#include "command/table.h"
#include "util/result.h"

namespace tevra::command {

// One declared command, for the permission table and for the test that holds the declarations
// against the registered tables.
struct Declaration {
  std::string_view plugin;  // empty for the application's own commands
  std::string_view name;    // as registered: for a plugin, the name after "plugin:<plugin>|"
  CommandTable::Handling handling;
  std::string_view manifest;  // the plugin's permission manifest ("dialog", "core:window")
  bool in_default_set;        // its allow-permission is in the manifest's default set
  std::span<const std::string_view> also_granted_by;  // further permission names that allow it
  std::string_view source;                            // the declaration file

  // "plugin:<plugin>|<name>", or the name of an application command.
  std::string full_name() const {
    return plugin.empty() ? std::string(name)
                          : "plugin:" + std::string(plugin) + "|" + std::string(name);
  }
};

// Every declaration of every folder, in the order of the files and of the commands in them.
std::span<const Declaration> declarations();

// The decoded arguments of `Decl`, or the rejection their first failing key gives.
template <class Decl>
Result<typename Decl::Args, Rejection> decode(InvokeRequest& request, const Args& args) {
  auto decoded = Decl::decode(request, args);
  if (!decoded) return Err{Rejection(std::move(decoded).error())};
  return std::move(*decoded);
}

// A task of `Decl`: its arguments are decoded in the task, then `plan(host, request, args)`
// answers the work to run (or refuses before any).
template <class Decl, class Plan>
void add_task(CommandTable& table, JobFailure on_failure, Plan plan) {
  static_assert(Decl::kHandling == CommandTable::Handling::task, "declared as a direct command");
  table.add_task(Decl::kName, std::move(on_failure),
                 [plan = std::move(plan)](const Host& host, InvokeRequest& request,
                                          Args& args) -> Result<TaskPlan, Rejection> {
                   auto decoded = decode<Decl>(request, args);
                   if (!decoded) return Err{std::move(decoded).error()};
                   return plan(host, request, std::move(*decoded));
                 });
}

// A task of `Decl` whose whole work is `body(args)`, run on the blocking pool.
template <class Decl, class Body>
void add_pool_task(CommandTable& table, JobFailure on_failure, Body body) {
  add_task<Decl>(
      table, std::move(on_failure),
      [body = std::move(body)](const Host&, InvokeRequest&,
                               typename Decl::Args args) -> Result<TaskPlan, Rejection> {
        return TaskPlan{
            Job([body, args = std::move(args)]() mutable { return body(std::move(args)); }), true};
      });
}

// A task of `Decl` that reads its arguments itself, through `Decl::read_<key>`, where the
// order of its checks and reads is part of its behaviour.
template <class Decl>
void add_task_reading(CommandTable& table, JobFailure on_failure, TaskDecoder decoder) {
  static_assert(Decl::kHandling == CommandTable::Handling::task, "declared as a direct command");
  table.add_task(Decl::kName, std::move(on_failure), std::move(decoder));
}

// A direct command of `Decl`: decoded and answered on the event-loop thread with what
// `body(host, request, args)` answers.
template <class Decl, class Body>
void add_direct(CommandTable& table, Body body) {
  static_assert(Decl::kHandling == CommandTable::Handling::direct, "declared as a task");
  table.add_direct(Decl::kName, [body = std::move(body)](const Host& host, InvokeRequest& request) {
    const Args args(request.command, request);
    auto decoded = decode<Decl>(request, args);
    if (!decoded) return respond(request.responder, Err{std::move(decoded).error()});
    respond(request.responder, body(host, request, std::move(*decoded)));
  });
}

// A direct command of `Decl` whose arm answers by itself (it may answer later, or never).
template <class Decl>
void add_direct_arm(CommandTable& table, DirectArm arm) {
  static_assert(Decl::kHandling == CommandTable::Handling::direct, "declared as a task");
  table.add_direct(Decl::kName, std::move(arm));
}

}  // namespace tevra::command
