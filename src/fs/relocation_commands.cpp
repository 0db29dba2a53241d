/*
 * Binds the move, rename and trash commands to the functions that do the work. Each lambda only
 * unpacks its declared arguments and wraps the outcome; it tests no path and takes no lock itself.
 */
#include "fs/relocation_commands.h"

#include "command/declared.h"
#include "fs/command_decls.h"
#include "fs/move.h"
#include "fs/rename.h"
#include "fs/trash.h"

namespace tevra::fs {
namespace {

const auto kTaskFailed = command::JobFailure::runtime_text();

using command::add_pool_task;

void register_moves(command::CommandTable& table) {
  add_pool_task<decl::FsMoveFile>(table, kTaskFailed, [](const decl::FsMoveFile::Args& args) {
    return command::answer_result(move_file(args.from, args.to, args.from_root, args.to_root));
  });
  add_pool_task<decl::FsMoveDir>(table, kTaskFailed, [](const decl::FsMoveDir::Args& args) {
    return command::answer_status(move_dir(args.from, args.to, args.from_root, args.to_root));
  });
}

void register_renames(command::CommandTable& table) {
  add_pool_task<decl::FsRenameFile>(table, kTaskFailed, [](const decl::FsRenameFile::Args& args) {
    // No root is needed, since rename_file refuses folders and so cannot rename the tracked one.
    // Success carries the file's modification time in milliseconds, hence answer_result.
    return command::answer_result(rename_file(args.from, args.to));
  });
  add_pool_task<decl::FsRenameDir>(table, kTaskFailed, [](const decl::FsRenameDir::Args& args) {
    // The root lets rename_dir refuse the tracked folder itself and a target outside it.
    return command::answer_status(rename_dir(args.from, args.to, args.root));
  });
}

void register_trash(command::CommandTable& table) {
  add_pool_task<decl::FsTrashFile>(table, kTaskFailed, [](const decl::FsTrashFile::Args& args) {
    return command::answer_status(trash_file(args.path));
  });
  // As with renames, only the folder form takes a root.
  add_pool_task<decl::FsTrashDir>(table, kTaskFailed, [](const decl::FsTrashDir::Args& args) {
    return command::answer_status(trash_dir(args.path, args.root));
  });
}

}  // namespace

void register_relocation_commands(command::CommandTable& table) {
  register_moves(table);
  register_renames(table);
  register_trash(table);
}

}  // namespace tevra::fs
