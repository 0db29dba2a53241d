#include "app/core_commands.h"

#include "app/command_decls.h"
#include "app/open_files.h"
#include "command/declared.h"
#include "plugins/single_instance/single_instance_plugin.h"

namespace tevra::app {

void register_core_commands(command::CommandTable& table) {
  command::add_direct<decl::TakePendingOpenFiles>(
      table,
      [](const command::Host& host, command::InvokeRequest&, decl::TakePendingOpenFiles::Args) {
        return command::answer(command::Json(take_pending_open_files(shell::AppHandle::of(host))));
      });
  command::add_direct<decl::TakeRefusedOpenFiles>(
      table,
      [](const command::Host& host, command::InvokeRequest&, decl::TakeRefusedOpenFiles::Args) {
        return command::answer(command::Json(take_refused_open_files(shell::AppHandle::of(host))));
      });
  command::add_direct_arm<decl::RestartForUpdate>(
      table, [](const command::Host& host, command::InvokeRequest&) {
        const auto& app = shell::AppHandle::of(host);
        // The copy about to start must become the first copy, not forward to this one.
        plugins::release_single_instance(app);
        app.restart();  // never returns on the event-loop thread
      });
}

}  // namespace tevra::app
