#include "desktop/platform_stubs.h"

#include "app/states.h"

namespace tevra::desktop {
namespace {

using shell::AppHandle;
using shell::InvokeRequest;

void refuse(const InvokeRequest& request) {
  app::respond(request.responder, app::reject(sync_unsupported()));
}

app::TaskDecoder refusing_task(std::function<Status<>(const app::Args&)> read_arguments) {
  return [read_arguments](const AppHandle&, const InvokeRequest&,
                          app::Args& args) -> Result<app::TaskPlan, app::Rejection> {
    if (read_arguments) {
      if (auto read = read_arguments(args); !read) return Err{app::Rejection(read.error())};
    }
    return app::TaskPlan{app::Job([] { return app::reject(sync_unsupported()); }), true};
  };
}

}  // namespace

app::CommandError sync_unsupported() {
  return {"platform_unsupported", "Tevra Sync is not available on this platform (" +
                                      std::string(kBuildOs) +
                                      "). The sync daemon ships for macOS only."};
}

void register_sync_commands(app::CommandTable& table) {
  table.add_inline("sync_start", [](const AppHandle& app, InvokeRequest& request) {
    (void)app.state<app::SidecarState>();
    refuse(request);
  });
  table.add_inline("sync_profiles",
                   [](const AppHandle&, InvokeRequest& request) { refuse(request); });
  table.add_inline("sync_setup_present",
                   [](const AppHandle&, InvokeRequest& request) { refuse(request); });
  table.add_sync("sync_stop", [](const AppHandle& app, InvokeRequest& request) {
    (void)app.state<app::SidecarState>();
    refuse(request);
  });
  table.add_sync("sync_enroll", [](const AppHandle& app, InvokeRequest& request) {
    const app::Args args(request.command, request);
    auto req = args.read("req", [](const nlohmann::json& v) -> Result<nlohmann::json> {
      // Anything but an object is refused, naming the record it should have been.
      if (!v.is_object()) return err(json_read::invalid_type(v, "struct EnrollRequest"));
      return v;
    });
    if (!req) return app::respond(request.responder, app::reject(req.error()));
    (void)app.state<app::SidecarState>();
    refuse(request);
  });
  // One arm for the four that read nothing at all.
  const app::DirectArm read_nothing = [](const AppHandle&, InvokeRequest& request) {
    refuse(request);
  };
  for (const char* name : {"sync_status", "sync_conflicts", "sync_diagnostics", "sync_uninstall"}) {
    table.add_sync(name, read_nothing);
  }
  const auto io_error = app::JobFailure::code("io_error");
  table.add_task("sync_remove_autostart", io_error, refusing_task(nullptr));
  table.add_task("sync_prepare_folders", io_error,
                 refusing_task([](const app::Args& args) -> Status<> {
                   auto req = args.value("req");
                   if (!req) return Err{req.error()};
                   return ok_status();
                 }));
  table.add_task("sync_finish_folder_preparation", io_error,
                 refusing_task([](const app::Args& args) -> Status<> {
                   auto receipt = args.text("receipt");
                   if (!receipt) return Err{receipt.error()};
                   auto rollback = args.boolean("rollback");
                   if (!rollback) return Err{rollback.error()};
                   return ok_status();
                 }));
}

void register_md_default_commands(app::CommandTable& table) {
  table.add_task("md_default_set", app::JobFailure::runtime_text(),
                 [](const AppHandle&, const InvokeRequest&,
                    app::Args& args) -> Result<app::TaskPlan, app::Rejection> {
                   auto id = args.text("id");
                   if (!id) return Err{app::Rejection(id.error())};
                   return app::TaskPlan{
                       app::Job([] { return app::reject(std::string("unsupported")); }), true};
                 });
  table.add_task("md_default_status", app::JobFailure::runtime_text(),
                 [](const AppHandle&, const InvokeRequest&,
                    app::Args&) -> Result<app::TaskPlan, app::Rejection> {
                   return app::TaskPlan{
                       app::Job([] { return app::reject(std::string("unsupported")); }), true};
                 });
}

}  // namespace tevra::desktop
