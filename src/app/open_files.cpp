/*
 * Sorts command-line arguments into files to open and paths to refuse, and brings both lists to
 * the page. Arguments come from the program's own start or from a second start, and pass through
 * one rule that looks at the file system. Until the page takes its pending files, paths wait in
 * OpenFilesState; from then on they go out as events. The ready flag decides between the two ways,
 * so it is read and set under its mutex, which is locked before the queue mutex.
 */
#include "app/open_files.h"

#include <sys/stat.h>

#include "app/states.h"
#include "plugins/deep_link/deep_link_plugin.h"
#include "util/log.h"
#include "util/path_text.h"

namespace tevra::app {

// A flag gets no special treatment: it is joined and looked up like a path, and drops out when
// nothing by that name exists. With base "/home/u", "a.md" becomes "/home/u/a.md", while
// "/tmp/a.md" stays as it is.
FileArgument file_argument(const std::optional<std::filesystem::path>& base,
                           std::string_view argument) {
  // c_str() would end at an embedded NUL, so stat would check a different path from the one
  // returned.
  if (argument.empty() || argument.find('\0') != std::string_view::npos) return {};
  std::filesystem::path path(argument);
  if (base) path = *base / path;  // an absolute argument replaces the base
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {};
  const ArgumentKind kind = S_ISREG(info.st_mode) ? ArgumentKind::kFile : ArgumentKind::kNotAFile;
  return {kind, util::path_to_text(path.string())};
}

// Order and duplicates are kept. A `skip` of 1 passes over the program name; a `skip` beyond the
// end gives two empty lists.
ArgumentPaths collect_startup_paths(const std::vector<std::string>& args, std::size_t skip,
                                    const std::optional<std::filesystem::path>& base) {
  ArgumentPaths out;
  for (std::size_t i = skip; i < args.size(); ++i) {
    auto argument = file_argument(base, args[i]);
    if (argument.kind == ArgumentKind::kFile) out.open.push_back(std::move(argument.path));
    if (argument.kind == ArgumentKind::kNotAFile) out.refused.push_back(std::move(argument.path));
  }
  return out;
}

ArgumentPaths collect_second_instance_paths(const std::vector<std::string>& args_after_first,
                                            const std::filesystem::path& base) {
  return collect_startup_paths(args_after_first, 0, base);
}

namespace {

// Queues `paths` on `queue` until the page is ready, then emits them as one `event`.
void queue_or_emit(const shell::AppHandle& app, std::vector<std::string> paths,
                   std::vector<std::string> OpenFilesState::*queue, std::string_view event) {
  if (paths.empty()) return;
  const auto state = app.state<OpenFilesState>();
  // Held until the paths are queued. If it were released after the check, the page could take its
  // list in between, and these paths would stay in the queue with no event.
  std::unique_lock ready(state->ready_mutex);
  if (state->ready) {
    // Released first, so that the emit does not run under the lock.
    ready.unlock();
    app.emit(std::string(event), nlohmann::ordered_json(std::move(paths)));
    return;
  }
  std::lock_guard pending(state->pending_mutex);
  for (auto& path : paths) ((*state).*queue).push_back(std::move(path));
}

}  // namespace

void handle_open_paths(const shell::AppHandle& app, std::vector<std::string> paths) {
  queue_or_emit(app, std::move(paths), &OpenFilesState::pending, kFileOpenEvent);
}

void handle_refused_paths(const shell::AppHandle& app, std::vector<std::string> paths) {
  queue_or_emit(app, std::move(paths), &OpenFilesState::refused, kFileRefusedEvent);
}

void handle_argument_paths(const shell::AppHandle& app, ArgumentPaths paths) {
  handle_open_paths(app, std::move(paths.open));
  handle_refused_paths(app, std::move(paths.refused));
}

std::vector<std::string> take_pending_open_files(const shell::AppHandle& app) {
  const auto state = app.state<OpenFilesState>();
  // Setting the flag and emptying the queue under one hold of this mutex means a path is either in
  // the returned list or emitted later, not lost or delivered twice.
  std::lock_guard ready(state->ready_mutex);
  state->ready = true;
  std::lock_guard pending(state->pending_mutex);
  return std::exchange(state->pending, {});
}

// Leaves the ready flag alone, so only taking the pending files switches delivery to events.
std::vector<std::string> take_refused_open_files(const shell::AppHandle& app) {
  const auto state = app.state<OpenFilesState>();
  std::lock_guard pending(state->pending_mutex);
  return std::exchange(state->refused, {});
}

void focus_main_window(const shell::AppHandle& app) {
  const auto window = app.get_window("main");
  if (!window) {
    log::warn(kSingleInstanceTarget, "single-instance: no webview window labelled '{}' to focus",
              "main");
    return;
  }
  // A failed step is logged and the next one still runs.
  if (auto done = window->unminimize(); !done) {
    log::warn(kSingleInstanceTarget, "single-instance: unminimize failed: {}", done.error());
  }
  if (auto done = window->show(); !done) {
    log::warn(kSingleInstanceTarget, "single-instance: show failed: {}", done.error());
  }
  if (auto done = window->set_focus(); !done) {
    log::warn(kSingleInstanceTarget, "single-instance: set_focus failed: {}", done.error());
  }
}

}  // namespace tevra::app

namespace tevra::app {

void on_second_instance(const shell::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd) {
  plugins::forward_args_to_deep_links(app, args);
  focus_main_window(app);
  // Drops the program name. The check for an empty list keeps begin() + 1 from stepping past the
  // end.
  const std::vector<std::string> after_first(args.empty() ? args.begin() : args.begin() + 1,
                                             args.end());
  handle_argument_paths(app, collect_second_instance_paths(after_first, cwd));
}

}  // namespace tevra::app
