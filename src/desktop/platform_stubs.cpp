/*
 * Registers the sync and markdown-default commands with handlers that do no work and answer with a
 * rejection. The sync handlers share one structured error; the markdown ones reject with a plain
 * string. Some are registered as direct commands and others as pool tasks, but the answer does not
 * depend on that.
 */
#include "desktop/platform_stubs.h"

#include "command/declared.h"
#include "desktop/command_decls.h"
#include "util/json_read.h"

namespace tevra::desktop {
namespace {

using command::Host;
using command::InvokeRequest;

command::Outcome refusal() {
  return command::reject(sync_unsupported());
}

}  // namespace

// The message names the platform from kBuildOs, here "(linux)", while the code stays the same for
// callers to test.
command::CommandError sync_unsupported() {
  return {"platform_unsupported", "Tevra Sync is not available on this platform (" +
                                      std::string(kBuildOs) +
                                      "). The sync daemon ships for macOS only."};
}

// Only the outer type is checked: {} passes and comes back unchanged, while null, a string or []
// is an error. No field is looked at.
Result<nlohmann::json> read_enroll_request(const nlohmann::json& value) {
  // Anything but an object is refused, naming the record it should have been.
  if (!value.is_object()) return err(json_read::invalid_type(value, "struct EnrollRequest"));
  return value;
}

void register_sync_commands(command::CommandTable& table) {
  using command::add_direct;
  // The sidecar state is asked for and the result dropped; start, stop and enroll do this, and the
  // refusal does not depend on it.
  add_direct<decl::SyncStart>(table, [](const Host& app, InvokeRequest&, decl::SyncStart::Args) {
    (void)app.state<SidecarState>();
    return refusal();
  });
  add_direct<decl::SyncProfiles>(
      table, [](const Host&, InvokeRequest&, decl::SyncProfiles::Args) { return refusal(); });
  add_direct<decl::SyncSetupPresent>(
      table, [](const Host&, InvokeRequest&, decl::SyncSetupPresent::Args) { return refusal(); });
  add_direct<decl::SyncStop>(table, [](const Host& app, InvokeRequest&, decl::SyncStop::Args) {
    (void)app.state<SidecarState>();
    return refusal();
  });
  add_direct<decl::SyncEnroll>(table,
                               [](const Host& app, InvokeRequest&, const decl::SyncEnroll::Args&) {
                                 (void)app.state<SidecarState>();
                                 return refusal();
                               });
  add_direct<decl::SyncStatus>(
      table, [](const Host&, InvokeRequest&, decl::SyncStatus::Args) { return refusal(); });
  add_direct<decl::SyncConflicts>(
      table, [](const Host&, InvokeRequest&, decl::SyncConflicts::Args) { return refusal(); });
  add_direct<decl::SyncDiagnostics>(
      table, [](const Host&, InvokeRequest&, decl::SyncDiagnostics::Args) { return refusal(); });
  add_direct<decl::SyncUninstall>(
      table, [](const Host&, InvokeRequest&, decl::SyncUninstall::Args) { return refusal(); });

  using command::add_pool_task;
  // Handed to the three registrations below; the tasks themselves do not use it, since their
  // refusal carries its own code.
  const auto io_error = command::JobFailure::code("io_error");
  add_pool_task<decl::SyncRemoveAutostart>(
      table, io_error, [](const decl::SyncRemoveAutostart::Args&) { return refusal(); });
  add_pool_task<decl::SyncPrepareFolders>(
      table, io_error, [](const decl::SyncPrepareFolders::Args&) { return refusal(); });
  add_pool_task<decl::SyncFinishFolderPreparation>(
      table, io_error, [](const decl::SyncFinishFolderPreparation::Args&) { return refusal(); });
}

void register_md_default_commands(command::CommandTable& table) {
  using command::add_pool_task;
  const auto runtime_text = command::JobFailure::runtime_text();
  add_pool_task<decl::MdDefaultSet>(table, runtime_text, [](const decl::MdDefaultSet::Args&) {
    // A plain string, not the code and message pair of the sync refusals, so a caller has to
    // expect both shapes. The arguments are ignored.
    return command::reject(std::string("unsupported"));
  });
  add_pool_task<decl::MdDefaultStatus>(table, runtime_text, [](const decl::MdDefaultStatus::Args&) {
    return command::reject(std::string("unsupported"));
  });
}

}  // namespace tevra::desktop
