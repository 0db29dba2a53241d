#include "app/core_commands.h"

#include "app/open_files.h"
#include "shell/single_instance_plugin.h"

namespace tevra::app {

void register_core_commands(CommandTable& table) {
  table.add_inline("take_pending_open_files",
                   [](const shell::AppHandle& app, shell::InvokeRequest& request) {
                     respond(request.responder, answer(Json(take_pending_open_files(app))));
                   });
  table.add_sync("restart_for_update", [](const shell::AppHandle& app, shell::InvokeRequest&) {
    // The copy about to start must become the first copy, not forward to this one.
    shell::release_single_instance(app);
    app.restart();  // never returns on the event-loop thread
  });
}

}  // namespace tevra::app
