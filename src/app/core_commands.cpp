#include "app/core_commands.h"

#include "app/open_files.h"
#include "shell/single_instance_plugin.h"

namespace tevra::app {

void register_core_commands(command::CommandTable& table) {
  table.add_direct("take_pending_open_files",
                   [](const command::Host& host, command::InvokeRequest& request) {
                     const auto& app = shell::AppHandle::of(host);
                     command::respond(request.responder,
                                      command::answer(command::Json(take_pending_open_files(app))));
                   });
  table.add_direct("restart_for_update", [](const command::Host& host, command::InvokeRequest&) {
    const auto& app = shell::AppHandle::of(host);
    // The copy about to start must become the first copy, not forward to this one.
    shell::release_single_instance(app);
    app.restart();  // never returns on the event-loop thread
  });
}

}  // namespace tevra::app
