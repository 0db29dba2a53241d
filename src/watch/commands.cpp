#include "watch/commands.h"

#include "watch/watcher.h"

namespace tevra::watch {
namespace {

using app::Args;
using app::Job;
using app::Rejection;
using app::TaskPlan;
using Decoded = Result<TaskPlan, Rejection>;

Result<PathFilter> read_filter(const nlohmann::json& value) {
  return read_watch_filter_config(value);
}

// Emits to every web view; the emitter holds the application weakly, so that a watch kept in
// the application's own states does not keep the application alive.
ChangeBatcher::Emitter page_emitter(const shell::AppHandle& app) {
  return [core = std::weak_ptr<shell::AppCore>(app.core())](const FolderChange& change) {
    if (auto alive = core.lock()) {
      shell::AppHandle(std::move(alive)).emit(std::string(kChangeEvent), change.to_json());
    }
  };
}

app::Outcome answer_status(const Status<>& status) {
  if (!status) return app::reject(status.error());
  return app::answer(nullptr);
}

}  // namespace

void register_commands(app::CommandTable& table) {
  table.add_task(
      "fs_watch_folder", app::JobFailure::runtime_text(),
      [](const shell::AppHandle& app, const shell::InvokeRequest&, Args& args) -> Decoded {
        auto folder_id = args.text("folderId");
        if (!folder_id) return Err{Rejection(std::move(folder_id).error())};
        auto path = args.text("path");
        if (!path) return Err{Rejection(std::move(path).error())};
        auto filter = args.read("filter", read_filter);
        if (!filter) return Err{Rejection(std::move(filter).error())};
        return TaskPlan{Job([registry = app.state<WatcherRegistry>(), emitter = page_emitter(app),
                             folder_id = std::move(*folder_id), path = std::move(*path),
                             filter = std::move(*filter)]() mutable {
          return answer_status(
              registry->watch_folder(folder_id, path, std::move(filter), std::move(emitter)));
        })};
      });

  table.add_task(
      "fs_unwatch_folder", app::JobFailure::runtime_text(),
      [](const shell::AppHandle& app, const shell::InvokeRequest&, Args& args) -> Decoded {
        auto folder_id = args.text("folderId");
        if (!folder_id) return Err{Rejection(std::move(folder_id).error())};
        return TaskPlan{
            Job([registry = app.state<WatcherRegistry>(), folder_id = std::move(*folder_id)] {
              return answer_status(registry->unwatch_folder(folder_id));
            })};
      });

  table.add_task(
      "fs_update_watch_empty_dirs", app::JobFailure::runtime_text(),
      [](const shell::AppHandle& app, const shell::InvokeRequest&, Args& args) -> Decoded {
        auto folder_id = args.text("folderId");
        if (!folder_id) return Err{Rejection(std::move(folder_id).error())};
        auto dirs = args.text_list("dirs");
        if (!dirs) return Err{Rejection(std::move(dirs).error())};
        return TaskPlan{Job([registry = app.state<WatcherRegistry>(),
                             folder_id = std::move(*folder_id), dirs = std::move(*dirs)] {
          return answer_status(registry->update_empty_dirs(folder_id, dirs));
        })};
      });
}

}  // namespace tevra::watch
