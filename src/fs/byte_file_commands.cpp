#include "fs/byte_file_commands.h"

#include <utility>

#include "command/pool_task.h"
#include "fs/binary_files.h"
#include "fs/export_file.h"
#include "util/utf8.h"

namespace tevra::fs {
namespace {

using command::Host;
using command::InvokeRequest;
using Plan = Result<command::TaskPlan, command::Rejection>;

const auto kTaskFailed = command::JobFailure::runtime_text();

using command::on_pool;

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
  std::string root;
};

Result<std::string> header_argument(const InvokeRequest& request, const command::Args& args,
                                    std::string_view key, std::string_view header,
                                    std::string_view header_name) {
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

}  // namespace

std::optional<std::string> percent_decode_header(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (value.size() - i < 3) return std::nullopt;
    const int high = hex_digit(value[i + 1]);
    const int low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!util::is_valid_utf8(out)) return std::nullopt;
  return out;
}

void register_byte_file_commands(command::CommandTable& table) {
  table.add_task("fs_read_binary_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(path, args.text("path"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   TEVRA_TRY(max_bytes, args.u64("maxBytes"));
                   return on_pool([path = std::move(path), roots = std::move(roots),
                                   max_bytes]() -> command::Outcome {
                     auto bytes = read_binary_file(path, roots, max_bytes);
                     if (!bytes) return command::reject(std::move(bytes).error());
                     // Raw bytes, not a JSON list of numbers.
                     return command::answer_bytes(std::move(*bytes));
                   });
                 });
  table.add_task(
      "fs_write_binary_file", kTaskFailed,
      [](const Host&, InvokeRequest& request, command::Args& args) -> Plan {
        TEVRA_TRY(call, read_byte_call(request, args, true));
        return on_pool([call = std::move(call)] {
          return command::answer_status(write_binary_file(call.path, call.bytes, call.root));
        });
      });
  table.add_task(
      "fs_copy_file", kTaskFailed,
      [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_TRY(src, args.text("src"));
        TEVRA_TRY(dest, args.text("dest"));
        TEVRA_TRY(root, args.text("root"));
        return on_pool([src = std::move(src), dest = std::move(dest), root = std::move(root)] {
          return command::answer_status(copy_file(src, dest, root));
        });
      });
  table.add_task("fs_write_export_file", kTaskFailed,
                 [](const Host&, InvokeRequest& request, command::Args& args) -> Plan {
                   TEVRA_TRY(call, read_byte_call(request, args, false));
                   return on_pool([call = std::move(call)] {
                     return command::answer_status(write_export_file(call.path, call.bytes));
                   });
                 });
}

}  // namespace tevra::fs
