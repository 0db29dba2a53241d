#include "fs/relocation_commands.h"

#include <utility>

#include "command/pool_task.h"
#include "fs/move.h"
#include "fs/rename.h"
#include "fs/trash.h"

namespace tevra::fs {
namespace {

using command::Host;
using command::InvokeRequest;
using Plan = Result<command::TaskPlan, command::Rejection>;

const auto kTaskFailed = command::JobFailure::runtime_text();

using command::on_pool;

void register_moves(command::CommandTable& table) {
  table.add_task("fs_move_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(from, args.text("from"));
                   TEVRA_TRY(to, args.text("to"));
                   TEVRA_TRY(from_root, args.text("fromRoot"));
                   TEVRA_TRY(to_root, args.text("toRoot"));
                   return on_pool([from = std::move(from), to = std::move(to),
                                   from_root = std::move(from_root), to_root = std::move(to_root)] {
                     return command::answer_result(move_file(from, to, from_root, to_root));
                   });
                 });
  table.add_task("fs_move_dir", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(from, args.text("from"));
                   TEVRA_TRY(to, args.text("to"));
                   TEVRA_TRY(from_root, args.text("fromRoot"));
                   TEVRA_TRY(to_root, args.text("toRoot"));
                   return on_pool([from = std::move(from), to = std::move(to),
                                   from_root = std::move(from_root), to_root = std::move(to_root)] {
                     return command::answer_status(move_dir(from, to, from_root, to_root));
                   });
                 });
}

void register_renames(command::CommandTable& table) {
  table.add_task("fs_rename_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(from, args.text("from"));
                   TEVRA_TRY(to, args.text("to"));
                   return on_pool([from = std::move(from), to = std::move(to)] {
                     return command::answer_result(rename_file(from, to));
                   });
                 });
  table.add_task(
      "fs_rename_dir", kTaskFailed,
      [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_TRY(from, args.text("from"));
        TEVRA_TRY(to, args.text("to"));
        TEVRA_TRY(root, args.text("root"));
        return on_pool([from = std::move(from), to = std::move(to), root = std::move(root)] {
          return command::answer_status(rename_dir(from, to, root));
        });
      });
}

void register_trash(command::CommandTable& table) {
  table.add_task("fs_trash_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(path, args.text("path"));
                   return on_pool([path = std::move(path)] {
                     return command::answer_status(trash_file(path));
                   });
                 });
  table.add_task("fs_trash_dir", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(path, args.text("path"));
                   TEVRA_TRY(root, args.text("root"));
                   return on_pool([path = std::move(path), root = std::move(root)] {
                     return command::answer_status(trash_dir(path, root));
                   });
                 });
}

}  // namespace

void register_relocation_commands(command::CommandTable& table) {
  register_moves(table);
  register_renames(table);
  register_trash(table);
}

}  // namespace tevra::fs
