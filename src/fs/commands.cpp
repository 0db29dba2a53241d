#include "fs/commands.h"

#include "command/table.h"
#include "fs/create_dir.h"
#include "fs/probes.h"
#include "fs/text_read.h"
#include "fs/text_save.h"
#include "util/json_writer.h"

namespace tevra::fs {
namespace {

using command::Host;
using command::InvokeRequest;
using command::Json;
using command::Outcome;
using command::Rejection;
using command::TaskPlan;
using Plan = Result<TaskPlan, Rejection>;

// Written as text: a note of many megabytes is not copied into a JSON value first, and its
// decoded content, known to be valid UTF-8, travels apart from the JSON as it stands.
command::JsonTextWithMember text_content_json(TextFileContent&& read) {
  util::JsonWriter out(128 + read.hash.size());
  out.begin_object().key("content");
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
  return {out.take(), {"content", content_at, std::move(read.content)}};
}

Json dir_entries_json(std::vector<DirEntryInfo>&& entries) {
  Json list = Json::array();
  for (DirEntryInfo& entry : entries) {
    list.push_back(Json{{"name", std::move(entry.name)},
                        {"is_dir", entry.is_dir},
                        {"is_file", entry.is_file},
                        {"mtime_ms", entry.mtime_ms ? Json(*entry.mtime_ms) : Json(nullptr)}});
  }
  return list;
}

// A command whose only argument is `path`.
template <class Body>
command::TaskDecoder path_command(Body body) {
  return [body](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
    TEVRA_TRY(path, args.text("path"));
    return TaskPlan{command::Job([body, path = std::move(path)] { return body(path); })};
  };
}

}  // namespace

void register_commands(command::CommandTable& table) {
  const auto runtime_text = command::JobFailure::runtime_text();

  table.add_task("fs_file_exists", runtime_text, path_command([](const std::string& path) {
                   return command::answer_result(file_exists(path));
                 }));
  table.add_task("fs_dir_exists", runtime_text, path_command([](const std::string& path) {
                   return command::answer_result(dir_exists(path));
                 }));
  // Never fails: a job that ends without an answer counts as "something is there".
  table.add_task("fs_path_exists", command::JobFailure::fixed(true),
                 path_command([](const std::string& path) {
                   return command::answer(Json(path_exists(path)));
                 }));
  table.add_task("fs_read_text_file", runtime_text, path_command([](const std::string& path) {
                   return command::answer_result(read_text_file(path, false), text_content_json);
                 }));
  table.add_task("fs_read_dir", runtime_text, path_command([](const std::string& path) {
                   return command::answer_result(read_dir(path), dir_entries_json);
                 }));
  table.add_task("fs_canonicalize", runtime_text, path_command([](const std::string& path) {
                   return command::answer_result(canonical_path_text(path), [](std::string text) {
                     return Json(std::move(text));
                   });
                 }));

  table.add_task(
      "fs_write_text_file", runtime_text,
      [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_TRY(path, args.text("path"));
        TEVRA_TRY(content, args.text("content"));
        return TaskPlan{command::Job([path = std::move(path), content = std::move(content)] {
          return command::answer_result(write_text_file(path, content));
        })};
      });
  table.add_task(
      "fs_create_text_file", runtime_text,
      [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_TRY(path, args.text("path"));
        TEVRA_TRY(content, args.text("content"));
        TEVRA_TRY(root, args.optional_text("root"));
        return TaskPlan{command::Job(
            [path = std::move(path), content = std::move(content), root = std::move(root)] {
              return command::answer_result(create_text_file(path, content, root));
            })};
      });
  table.add_task("fs_create_dir_all", runtime_text,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(path, args.text("path"));
                   TEVRA_TRY(root, args.optional_text("root"));
                   return TaskPlan{command::Job([path = std::move(path), root = std::move(root)] {
                     auto made = create_dir_all(path, root);
                     if (!made) return command::reject(std::move(made).error());
                     return command::answer(nullptr);
                   })};
                 });
  table.add_task("fs_canonical_files_present", runtime_text,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(paths, args.text_list("paths"));
                   return TaskPlan{command::Job([paths = std::move(paths)] {
                     return command::answer_result(canonical_files_present(paths),
                                                   [](const std::vector<bool>& present) {
                                                     Json list = Json::array();
                                                     for (const bool p : present) list.push_back(p);
                                                     return list;
                                                   });
                   })};
                 });
}

}  // namespace tevra::fs
