/*
 * Binds the three folder-watch commands to the WatcherRegistry state. Each handler only builds a
 * plan: it takes the registry from the host and moves the decoded arguments into a job, and the
 * registry call happens when that job runs. The registry's status is then turned into the
 * command's answer.
 */
#include "watch/commands.h"

#include "command/declared.h"
#include "watch/command_decls.h"
#include "watch/watcher.h"

namespace tevra::watch {
namespace {

using command::Job;
using command::TaskPlan;
using Plan = Result<TaskPlan, command::Rejection>;

// Emits to every web view; the emitter holds the application weakly, so that a watch kept in
// the application's own states does not keep the application alive.
ChangeBatcher::Emitter page_emitter(const command::Host& host) {
  // The sink is captured by value and the host is not, so the emitter can outlive the call that
  // made it.
  return [sink = host.weak_event_sink()](const FolderChange& change) {
    sink(std::string(kChangeEvent), change.to_json());
  };
}

}  // namespace

void register_commands(command::CommandTable& table) {
  const auto runtime_text = command::JobFailure::runtime_text();
  command::add_task<decl::FsWatchFolder>(
      table, runtime_text,
      [](const command::Host& app, const command::InvokeRequest&,
         decl::FsWatchFolder::Args args) -> Plan {
        // Registry and emitter are fetched while the plan is built, because app is only a
        // reference that the job must not keep. The job is mutable so that it can move the filter
        // and emitter out of its captures, which makes it good for one run.
        return TaskPlan{Job([registry = app.state<WatcherRegistry>(), emitter = page_emitter(app),
                             args = std::move(args)]() mutable {
          return command::answer_status(registry->watch_folder(
              args.folder_id, args.path, std::move(args.filter), std::move(emitter)));
        })};
      });
  command::add_task<decl::FsUnwatchFolder>(
      table, runtime_text,
      [](const command::Host& app, const command::InvokeRequest&,
         decl::FsUnwatchFolder::Args args) -> Plan {
        return TaskPlan{Job([registry = app.state<WatcherRegistry>(), args = std::move(args)] {
          return command::answer_status(registry->unwatch_folder(args.folder_id));
        })};
      });
  command::add_task<decl::FsUpdateWatchEmptyDirs>(
      table, runtime_text,
      [](const command::Host& app, const command::InvokeRequest&,
         decl::FsUpdateWatchEmptyDirs::Args args) -> Plan {
        return TaskPlan{Job([registry = app.state<WatcherRegistry>(), args = std::move(args)] {
          return command::answer_status(registry->update_empty_dirs(args.folder_id, args.dirs));
        })};
      });
}

}  // namespace tevra::watch
