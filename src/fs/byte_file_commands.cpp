/*
 * Binds the byte-level file operations to the command table as pool tasks. Each body hands its
 * arguments to one file function and turns that function's result into the command's outcome; the
 * bodies keep no state between calls.
 */
#include "fs/byte_file_commands.h"

#include "command/declared.h"
#include "fs/binary_files.h"
#include "fs/command_decls.h"
#include "fs/export_file.h"

namespace tevra::fs {
namespace {

const auto kTaskFailed = command::JobFailure::runtime_text();

}  // namespace

void register_byte_file_commands(command::CommandTable& table) {
  using command::add_pool_task;
  // The return type is spelled out because a lambda that deduces it needs all its returns to have
  // one type.
  add_pool_task<decl::FsReadBinaryFile>(
      table, kTaskFailed, [](const decl::FsReadBinaryFile::Args& args) -> command::Outcome {
        auto bytes = read_binary_file(args.path, args.roots, args.max_bytes);
        if (!bytes) return command::reject(std::move(bytes).error());
        // Raw bytes, not a JSON list of numbers.
        return command::answer_bytes(std::move(*bytes));
      });
  add_pool_task<decl::FsWriteBinaryFile>(
      table, kTaskFailed, [](const decl::FsWriteBinaryFile::Args& args) {
        return command::answer_status(write_binary_file(args.path, args.bytes, args.root));
      });
  add_pool_task<decl::FsCopyFile>(table, kTaskFailed, [](const decl::FsCopyFile::Args& args) {
    return command::answer_status(copy_file(args.src, args.dest, args.root));
  });
  // An export names no root, unlike the image write and copy above.
  add_pool_task<decl::FsWriteExportFile>(
      table, kTaskFailed, [](const decl::FsWriteExportFile::Args& args) {
        return command::answer_status(write_export_file(args.path, args.bytes));
      });
}

}  // namespace tevra::fs
