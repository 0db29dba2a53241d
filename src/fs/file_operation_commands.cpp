/*
 * Registers the commands that move, rename, trash, copy, read and write files and folders. Each
 * handler first decodes its arguments in the task, so a malformed call is rejected before any file
 * is touched, then returns a job that owns the decoded values. The job calls one function of the
 * file service and turns its result into an answer or a rejection. The two commands that write
 * bytes go through read_byte_call, which accepts either a JSON object or a raw body with its paths
 * in percent-encoded headers.
 */
#include "fs/file_operation_commands.h"

#include <utility>
#include <vector>

#include "fs/binary_files.h"
#include "fs/export_file.h"
#include "fs/move.h"
#include "fs/rename.h"
#include "fs/trash.h"
#include "util/utf8.h"

namespace tevra::fs {
namespace {

using command::Host;
using command::InvokeRequest;
using command::Json;
using Plan = Result<command::TaskPlan, command::Rejection>;

const auto kTaskFailed = command::JobFailure::runtime_text();

// Reads the keys in order; the first that fails rejects the call before anything runs.
#define TEVRA_FS_ARG(name, expression)                                              \
  auto name##_read = (expression);                                                  \
  if (!name##_read) return Err{command::Rejection(std::move(name##_read).error())}; \
  auto name = std::move(*name##_read)

// The body runs after the handler has returned, so it must own what it uses: the handlers below
// move their strings into the capture and never capture args or request by reference.
template <class Body>
command::TaskPlan on_pool(Body body) {
  return command::TaskPlan{command::Job(std::move(body)), true};
}

// A failure's text becomes the rejection; success answers the time from move_file or rename_file
// as a JSON number.
command::Outcome answer_time(Result<double> time) {
  if (!time) return command::reject(std::move(time).error());
  return command::answer(Json(*time));
}

// For operations with nothing to report: success is JSON null, and the reason for a failure
// travels in the rejection.
command::Outcome answer_null(Status<> done) {
  if (!done) return command::reject(std::move(done).error());
  return command::answer(Json(nullptr));
}

// Takes either case: 'b' and 'B' both give 1 + 10 = 11. Callers must test for -1 before they
// combine digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a file and the texts beside them, from either form of the call.
struct ByteCall {
  std::string path;
  command::Bytes bytes;
  // Stays empty for a command that declares no root.
  std::string root;
};

// Reads one percent-encoded argument from a header: `header` is the key looked up in the request,
// `header_name` the spelling shown in messages, and `key` the argument the error text names.
Result<std::string> header_argument(const InvokeRequest& request, const command::Args& args,
                                    std::string_view key, std::string_view header,
                                    std::string_view header_name) {
  // Both failures share this prefix, so a header error names the argument and the command, as in
  // "invalid args `path` for command `fs_write_export_file`: " followed by the reason.
  const auto wrap = [&](const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + args.command() +
           "`: " + reason;
  };
  const auto found = request.headers.find(std::string(header));
  if (found == request.headers.end()) {
    return err(
        wrap("command " + args.command() + " missing required header " + std::string(header_name)));
  }
  auto decoded = percent_decode_header(found->second);
  if (!decoded) {
    return err(wrap("invalid value: header " + std::string(header_name) +
                    ", expected percent-encoded UTF-8 text"));
  }
  return std::move(*decoded);
}

// {path, bytes[, root]} from the JSON object, or path (and root) from the headers of a raw
// byte call, in the order the command declares them.
Result<ByteCall> read_byte_call(InvokeRequest& request, const command::Args& args, bool with_root) {
  ByteCall call;
  // The body's type picks the form: raw bytes leave no room for named arguments, so those come
  // from headers; any other body is read through args.
  if (auto* raw = std::get_if<command::Bytes>(&request.body)) {
    TEVRA_TRY(path, header_argument(request, args, "path", kPathHeader, "Tevra-Path"));
    call.path = std::move(path);
    if (with_root) {
      TEVRA_TRY(root, header_argument(request, args, "root", kRootHeader, "Tevra-Root"));
      call.root = std::move(root);
    }
    // The body is not read again once the path is known: the job takes the bytes as they are.
    call.bytes = std::move(*raw);
    return call;
  }
  // The order of these reads is also the order of errors: a call lacking all its arguments is told
  // about path first.
  TEVRA_TRY(path, args.text("path"));
  TEVRA_TRY(bytes, args.bytes("bytes"));
  call.path = std::move(path);
  call.bytes = std::move(bytes);
  if (with_root) {
    TEVRA_TRY(root, args.text("root"));
    call.root = std::move(root);
  }
  return call;
}

// A move passes a root for each end. Moving a file answers a time and moving a folder answers
// null, so the two need different answer helpers.
void register_moves(command::CommandTable& table) {
  table.add_task("fs_move_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_FS_ARG(from, args.text("from"));
                   TEVRA_FS_ARG(to, args.text("to"));
                   TEVRA_FS_ARG(from_root, args.text("fromRoot"));
                   TEVRA_FS_ARG(to_root, args.text("toRoot"));
                   return on_pool([from = std::move(from), to = std::move(to),
                                   from_root = std::move(from_root), to_root = std::move(to_root)] {
                     return answer_time(move_file(from, to, from_root, to_root));
                   });
                 });
  table.add_task("fs_move_dir", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_FS_ARG(from, args.text("from"));
                   TEVRA_FS_ARG(to, args.text("to"));
                   TEVRA_FS_ARG(from_root, args.text("fromRoot"));
                   TEVRA_FS_ARG(to_root, args.text("toRoot"));
                   return on_pool([from = std::move(from), to = std::move(to),
                                   from_root = std::move(from_root), to_root = std::move(to_root)] {
                     return answer_null(move_dir(from, to, from_root, to_root));
                   });
                 });
}

// Renaming a file passes no root, while renaming a folder passes a single one along with both
// names.
void register_renames(command::CommandTable& table) {
  table.add_task("fs_rename_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_FS_ARG(from, args.text("from"));
                   TEVRA_FS_ARG(to, args.text("to"));
                   return on_pool([from = std::move(from), to = std::move(to)] {
                     return answer_time(rename_file(from, to));
                   });
                 });
  table.add_task(
      "fs_rename_dir", kTaskFailed,
      [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_FS_ARG(from, args.text("from"));
        TEVRA_FS_ARG(to, args.text("to"));
        TEVRA_FS_ARG(root, args.text("root"));
        return on_pool([from = std::move(from), to = std::move(to), root = std::move(root)] {
          return answer_null(rename_dir(from, to, root));
        });
      });
}

// Only the folder form carries a root; both forms answer null on success.
void register_trash(command::CommandTable& table) {
  table.add_task(
      "fs_trash_file", kTaskFailed,
      [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_FS_ARG(path, args.text("path"));
        return on_pool([path = std::move(path)] { return answer_null(trash_file(path)); });
      });
  table.add_task("fs_trash_dir", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_FS_ARG(path, args.text("path"));
                   TEVRA_FS_ARG(root, args.text("root"));
                   return on_pool([path = std::move(path), root = std::move(root)] {
                     return answer_null(trash_dir(path, root));
                   });
                 });
}

void register_binary_files(command::CommandTable& table) {
  table.add_task("fs_read_binary_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_FS_ARG(path, args.text("path"));
                   TEVRA_FS_ARG(roots, args.text_list("roots"));
                   TEVRA_FS_ARG(max_bytes, args.u64("maxBytes"));
                   return on_pool([path = std::move(path), roots = std::move(roots),
                                   max_bytes]() -> command::Outcome {
                     // Success answers the bytes themselves rather than JSON, so neither answer
                     // helper fits, and the lambda names its return type for both branches.
                     auto bytes = read_binary_file(path, roots, max_bytes);
                     if (!bytes) return command::reject(std::move(bytes).error());
                     return command::answer_bytes(std::move(*bytes));
                   });
                 });
  table.add_task("fs_write_binary_file", kTaskFailed,
                 [](const Host&, InvokeRequest& request, command::Args& args) -> Plan {
                   // The request is taken non-const because read_byte_call moves a raw body out of
                   // it; nothing may rely on request.body after this.
                   TEVRA_FS_ARG(call, read_byte_call(request, args, true));
                   return on_pool([call = std::move(call)] {
                     return answer_null(write_binary_file(call.path, call.bytes, call.root));
                   });
                 });
  table.add_task(
      "fs_copy_file", kTaskFailed,
      [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_FS_ARG(src, args.text("src"));
        TEVRA_FS_ARG(dest, args.text("dest"));
        TEVRA_FS_ARG(root, args.text("root"));
        return on_pool([src = std::move(src), dest = std::move(dest), root = std::move(root)] {
          return answer_null(copy_file(src, dest, root));
        });
      });
  table.add_task("fs_write_export_file", kTaskFailed,
                 [](const Host&, InvokeRequest& request, command::Args& args) -> Plan {
                   // With false no root is asked for: call.root stays empty, and a root sent along
                   // is not read.
                   TEVRA_FS_ARG(call, read_byte_call(request, args, false));
                   return on_pool([call = std::move(call)] {
                     return answer_null(write_export_file(call.path, call.bytes));
                   });
                 });
}

}  // namespace

// Decodes %XX escapes and copies other bytes as they are, so "a%20b" becomes "a b" and '+' stays a
// plus. One cut or malformed escape refuses the whole value instead of being kept literally.
std::optional<std::string> percent_decode_header(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // An escape needs three bytes from i on. In "a%4" the percent sign is at 1 and only 3 - 1 = 2
    // bytes remain, so reading value[i + 2] would run past the end.
    if (value.size() - i < 3) return std::nullopt;
    const int high = hex_digit(value[i + 1]);
    const int low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%C3" this is 12 * 16 + 3 = 195, the first byte of a two-byte UTF-8 character.
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own ++i steps past the percent sign.
    i += 2;
  }
  // Checked on the finished bytes, because one character may be spread over several escapes:
  // "%C3%A9" is valid only as a pair. Bytes that came unescaped are covered too.
  if (!util::is_valid_utf8(out)) return std::nullopt;
  return out;
}

void register_file_operation_commands(command::CommandTable& table) {
  register_moves(table);
  register_renames(table);
  register_trash(table);
  register_binary_files(table);
}

}  // namespace tevra::fs
