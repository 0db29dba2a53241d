#include "desktop/platform_stubs.h"

namespace tevra::desktop {
namespace {

using command::Host;
using command::InvokeRequest;

void refuse(const InvokeRequest& request) {
  command::respond(request.responder, command::reject(sync_unsupported()));
}

command::TaskDecoder refusing_task(std::function<Status<>(const command::Args&)> read_arguments) {
  return [read_arguments = std::move(read_arguments)](
             const Host&, const InvokeRequest&,
             command::Args& args) -> Result<command::TaskPlan, command::Rejection> {
    if (read_arguments) {
      if (auto read = read_arguments(args); !read) return Err{command::Rejection(read.error())};
    }
    return command::TaskPlan{command::Job([] { return command::reject(sync_unsupported()); }),
                             true};
  };
}

}  // namespace

command::CommandError sync_unsupported() {
  return {"platform_unsupported", "Tevra Sync is not available on this platform (" +
                                      std::string(kBuildOs) +
                                      "). The sync daemon ships for macOS only."};
}

void register_sync_commands(command::CommandTable& table) {
  table.add_direct("sync_start", [](const Host& app, InvokeRequest& request) {
    (void)app.state<SidecarState>();
    refuse(request);
  });
  table.add_direct("sync_profiles", [](const Host&, InvokeRequest& request) { refuse(request); });
  table.add_direct("sync_setup_present",
                   [](const Host&, InvokeRequest& request) { refuse(request); });
  table.add_direct("sync_stop", [](const Host& app, InvokeRequest& request) {
    (void)app.state<SidecarState>();
    refuse(request);
  });
  table.add_direct("sync_enroll", [](const Host& app, InvokeRequest& request) {
    const command::Args args(request.command, request);
    auto req = args.read("req", [](const nlohmann::json& v) -> Result<nlohmann::json> {
      // Anything but an object is refused, naming the record it should have been.
      if (!v.is_object()) return err(json_read::invalid_type(v, "struct EnrollRequest"));
      return v;
    });
    if (!req) return command::respond(request.responder, command::reject(req.error()));
    (void)app.state<SidecarState>();
    refuse(request);
  });
  // One arm for the four that read nothing at all.
  const command::DirectArm read_nothing = [](const Host&, InvokeRequest& request) {
    refuse(request);
  };
  for (const char* name : {"sync_status", "sync_conflicts", "sync_diagnostics", "sync_uninstall"}) {
    table.add_direct(name, read_nothing);
  }
  const auto io_error = command::JobFailure::code("io_error");
  table.add_task("sync_remove_autostart", io_error, refusing_task(nullptr));
  table.add_task("sync_prepare_folders", io_error,
                 refusing_task([](const command::Args& args) -> Status<> {
                   auto req = args.value("req");
                   if (!req) return Err{req.error()};
                   return ok_status();
                 }));
  table.add_task("sync_finish_folder_preparation", io_error,
                 refusing_task([](const command::Args& args) -> Status<> {
                   auto receipt = args.text("receipt");
                   if (!receipt) return Err{receipt.error()};
                   auto rollback = args.boolean("rollback");
                   if (!rollback) return Err{rollback.error()};
                   return ok_status();
                 }));
}

void register_md_default_commands(command::CommandTable& table) {
  table.add_task("md_default_set", command::JobFailure::runtime_text(),
                 [](const Host&, const InvokeRequest&,
                    command::Args& args) -> Result<command::TaskPlan, command::Rejection> {
                   TEVRA_TRY(id, args.text("id"));
                   return command::TaskPlan{
                       command::Job([] { return command::reject(std::string("unsupported")); }),
                       true};
                 });
  table.add_task("md_default_status", command::JobFailure::runtime_text(),
                 [](const Host&, const InvokeRequest&,
                    command::Args&) -> Result<command::TaskPlan, command::Rejection> {
                   return command::TaskPlan{
                       command::Job([] { return command::reject(std::string("unsupported")); }),
                       true};
                 });
}

}  // namespace tevra::desktop
