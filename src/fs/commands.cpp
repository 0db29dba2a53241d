/*
 * Connects the text-file and folder operations to the command table and shapes their answers. Each
 * task body passes its arguments to one file function, then turns the result into JSON or a
 * rejection. Two helpers build the larger answers, a note's text and a folder listing; the other
 * answers are small enough to be made in place. The bodies capture nothing and share no state, so
 * concurrent calls meet only on the disk.
 */
#include "fs/commands.h"

#include "command/declared.h"
#include "fs/command_decls.h"
#include "fs/create_dir.h"
#include "fs/probes.h"
#include "fs/text_read.h"
#include "fs/text_save.h"
#include "util/json_writer.h"

namespace tevra::fs {
namespace {

using command::Json;

// Written as text: a note of many megabytes is not copied into a JSON value first, and its
// decoded content, known to be valid UTF-8, travels apart from the JSON as it stands.
command::JsonTextWithMember text_content_json(TextFileContent&& read) {
  util::JsonWriter out(128 + read.hash.size());
  out.begin_object().key("content");
  // Taken after the key and before its null, so that it marks where the value belongs. Writing
  // anything between the two calls would make the offset point at the wrong place.
  const std::size_t content_at = out.size();
  out.null()
      .key("mtime_ms")
      .number(read.mtime_ms)
      .key("stable")
      .boolean(read.stable)
      .key("hash")
      .string(read.hash)
      .key("lossy")
      .boolean(read.lossy)
      .end_object();
  // The hash is already in the text by now, so moving the content out of the result last loses
  // nothing.
  return {out.take(), {"content", content_at, std::move(read.content)}};
}

// A missing time, size or inode becomes null, which keeps "not known" apart from a real 0. As a
// number, inode 9007199254740993 (2^53 + 1) would reach a page that counts in doubles as
// 9007199254740992.
Json dir_entries_json(std::vector<DirEntryInfo>&& entries) {
  // Started as an array so that an empty folder answers [] and not null.
  Json list = Json::array();
  for (DirEntryInfo& entry : entries) {
    // The inode as decimal text: it may exceed what the page's numbers hold exactly.
    list.push_back(
        Json{{"name", std::move(entry.name)},
             {"is_dir", entry.is_dir},
             {"is_file", entry.is_file},
             {"mtime_ms", entry.mtime_ms ? Json(*entry.mtime_ms) : Json(nullptr)},
             {"size", entry.size ? Json(*entry.size) : Json(nullptr)},
             {"inode", entry.inode ? Json(std::to_string(*entry.inode)) : Json(nullptr)}});
  }
  return list;
}

}  // namespace

void register_commands(command::CommandTable& table) {
  using command::add_pool_task;
  const auto runtime_text = command::JobFailure::runtime_text();

  add_pool_task<decl::FsFileExists>(table, runtime_text, [](const decl::FsFileExists::Args& args) {
    return command::answer_result(file_exists(args.path));
  });
  add_pool_task<decl::FsDirExists>(table, runtime_text, [](const decl::FsDirExists::Args& args) {
    return command::answer_result(dir_exists(args.path));
  });
  // Never fails: a job that ends without an answer counts as "something is there".
  add_pool_task<decl::FsPathExists>(table, command::JobFailure::fixed(true),
                                    [](const decl::FsPathExists::Args& args) {
                                      // The result is a plain value with no error to unwrap, hence
                                      // the direct answer.
                                      return command::answer(Json(path_exists(args.path)));
                                    });
  add_pool_task<decl::FsReadTextFile>(
      table, runtime_text, [](const decl::FsReadTextFile::Args& args) {
        return command::answer_result(read_text_file(args.path, false), text_content_json);
      });
  add_pool_task<decl::FsReadDir>(table, runtime_text, [](const decl::FsReadDir::Args& args) {
    return command::answer_result(read_dir(args.path), dir_entries_json);
  });
  add_pool_task<decl::FsCanonicalize>(
      table, runtime_text, [](const decl::FsCanonicalize::Args& args) {
        return command::answer_result(canonical_path_text(args.path),
                                      [](std::string text) { return Json(std::move(text)); });
      });
  add_pool_task<decl::FsWriteTextFile>(
      table, runtime_text, [](const decl::FsWriteTextFile::Args& args) {
        return command::answer_result(write_text_file(args.path, args.content));
      });
  add_pool_task<decl::FsCreateTextFile>(
      table, runtime_text, [](const decl::FsCreateTextFile::Args& args) {
        // Creation also passes the root, which the write above does not take.
        return command::answer_result(create_text_file(args.path, args.content, args.root));
      });
  add_pool_task<decl::FsCreateDirAll>(table, runtime_text,
                                      [](const decl::FsCreateDirAll::Args& args) {
                                        // Success carries no value: the page gets null, and only a
                                        // refusal has a text.
                                        auto made = create_dir_all(args.path, args.root);
                                        if (!made) return command::reject(std::move(made).error());
                                        return command::answer(nullptr);
                                      });
  add_pool_task<decl::FsCanonicalFilesPresent>(
      table, runtime_text, [](const decl::FsCanonicalFilesPresent::Args& args) {
        return command::answer_result(canonical_files_present(args.paths),
                                      [](const std::vector<bool>& present) {
                                        // The list holds bare booleans in the order of the result,
                                        // without their paths, so a caller can tell them apart by
                                        // position alone; skipping or sorting entries here would
                                        // break that.
                                        Json list = Json::array();
                                        for (const bool p : present) list.push_back(p);
                                        return list;
                                      });
      });
}

}  // namespace tevra::fs
