#include "fs/scan_commands.h"

#include <functional>
#include <utility>

#include "fs/scan.h"

namespace tevra::fs {
namespace {

using command::Json;
using Plan = Result<command::TaskPlan, command::Rejection>;

// Directories are listed on the runtime's blocking pool, beside the scan's own job.
ScanExecutor on_blocking_pool(const command::Host& host) {
  ScanExecutor executor;
  executor.post = [&runtime = host.runtime()](std::function<void()> job) {
    runtime.spawn_blocking(std::move(job));
  };
  return executor;
}

Plan decode_scan_tree(const command::Host& host, const command::InvokeRequest& request,
                      command::Args& args) {
  TEVRA_TRY(root, args.text("root"));
  TEVRA_TRY(config, args.read("config", read_scan_tree_config));
  return command::TaskPlan{command::Job([host = host.share(), root = std::move(root),
                                         config = std::move(config),
                                         responder = request.responder] {
    const ProgressSink emit = [&host](const ScanProgress& report) {
      host->emit(std::string(kScanProgressEvent), report.to_json());
    };
    // Without a fingerprint, which heads the answer and needs the whole walk, the answer is
    // answered as soon as the root is listed and travels while the walk goes on.
    if (!config.fingerprint) {
      auto stream = std::make_shared<util::ChunkStream>();
      const util::ChunkStreamCloser closer(*stream);
      auto streamed = stream_scan_tree(
          root, config, emit, on_blocking_pool(*host), [&] { responder.resolve_stream(stream); },
          *stream);
      // Once answered, what is returned here goes nowhere.
      return streamed ? command::answer(nullptr) : command::reject(std::move(streamed).error());
    }
    return command::answer_result(
        scan_tree(root, config, emit, on_blocking_pool(*host)),
        [](const ScanTreeResult& scanned) { return command::JsonText{scanned.to_json_text()}; });
  })};
}

Plan decode_scan_fingerprint(const command::Host& host, const command::InvokeRequest&,
                             command::Args& args) {
  TEVRA_TRY(root, args.text("root"));
  TEVRA_TRY(config, args.read("config", read_scan_tree_config));
  return command::TaskPlan{
      command::Job([host = host.share(), root = std::move(root), config = std::move(config)] {
        auto fingerprint = scan_fingerprint(root, config, on_blocking_pool(*host));
        // This command rejects with the message alone.
        if (!fingerprint) return command::reject(std::move(fingerprint).error().message);
        return command::answer(
            Json{{"fingerprint", *fingerprint ? Json(**fingerprint) : Json(nullptr)}});
      })};
}

}  // namespace

void register_scan_commands(command::CommandTable& table) {
  table.add_task("fs_scan_tree", command::JobFailure::code("scan_failed"), decode_scan_tree);
  table.add_task("fs_scan_fingerprint", command::JobFailure::runtime_text(),
                 decode_scan_fingerprint);
}

}  // namespace tevra::fs
