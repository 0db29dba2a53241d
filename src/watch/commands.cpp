#include "watch/commands.h"

#include "watch/watcher.h"

namespace tevra::watch {
namespace {

using command::Args;
using command::Job;
using command::Rejection;
using command::TaskPlan;
using Decoded = Result<TaskPlan, Rejection>;

Result<WatchFilter> read_filter(const nlohmann::json& value) {
  return read_watch_filter_config(value);
}

// Emits to every web view; the emitter holds the application weakly, so that a watch kept in
// the application's own states does not keep the application alive.
ChangeBatcher::Emitter page_emitter(const command::Host& host) {
  return [sink = host.weak_event_sink()](const FolderChange& change) {
    sink(std::string(kChangeEvent), change.to_json());
  };
}

}  // namespace

void register_commands(command::CommandTable& table) {
  table.add_task(
      "fs_watch_folder", command::JobFailure::runtime_text(),
      [](const command::Host& app, const command::InvokeRequest&, Args& args) -> Decoded {
        TEVRA_TRY(folder_id, args.text("folderId"));
        TEVRA_TRY(path, args.text("path"));
        TEVRA_TRY(filter, args.read("filter", read_filter));
        return TaskPlan{Job([registry = app.state<WatcherRegistry>(), emitter = page_emitter(app),
                             folder_id = std::move(folder_id), path = std::move(path),
                             filter = std::move(filter)]() mutable {
          return command::answer_status(
              registry->watch_folder(folder_id, path, std::move(filter), std::move(emitter)));
        })};
      });

  table.add_task(
      "fs_unwatch_folder", command::JobFailure::runtime_text(),
      [](const command::Host& app, const command::InvokeRequest&, Args& args) -> Decoded {
        TEVRA_TRY(folder_id, args.text("folderId"));
        return TaskPlan{
            Job([registry = app.state<WatcherRegistry>(), folder_id = std::move(folder_id)] {
              return command::answer_status(registry->unwatch_folder(folder_id));
            })};
      });

  table.add_task(
      "fs_update_watch_empty_dirs", command::JobFailure::runtime_text(),
      [](const command::Host& app, const command::InvokeRequest&, Args& args) -> Decoded {
        TEVRA_TRY(folder_id, args.text("folderId"));
        TEVRA_TRY(dirs, args.text_list("dirs"));
        return TaskPlan{Job([registry = app.state<WatcherRegistry>(),
                             folder_id = std::move(folder_id), dirs = std::move(dirs)] {
          return command::answer_status(registry->update_empty_dirs(folder_id, dirs));
        })};
      });
}

}  // namespace tevra::watch
