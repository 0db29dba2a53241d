#include "fs/scan_commands.h"

#include <functional>
#include <utility>

#include "command/declared.h"
#include "fs/command_decls.h"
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

Plan plan_scan_tree(const command::Host& host, const command::InvokeRequest& request,
                    decl::FsScanTree::Args args) {
  return command::TaskPlan{command::Job([host = host.share(), root = std::move(args.root),
                                         config = std::move(args.config),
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

Plan plan_scan_fingerprint(const command::Host& host, const command::InvokeRequest&,
                           decl::FsScanFingerprint::Args args) {
  return command::TaskPlan{command::Job(
      [host = host.share(), root = std::move(args.root), config = std::move(args.config)] {
        auto fingerprint = scan_fingerprint(root, config, on_blocking_pool(*host));
        // This command rejects with the message alone.
        if (!fingerprint) return command::reject(std::move(fingerprint).error().message);
        return command::answer(
            Json{{"fingerprint", *fingerprint ? Json(**fingerprint) : Json(nullptr)}});
      })};
}

}  // namespace

void register_scan_commands(command::CommandTable& table) {
  command::add_task<decl::FsScanTree>(table, command::JobFailure::code("scan_failed"),
                                      plan_scan_tree);
  command::add_task<decl::FsScanFingerprint>(table, command::JobFailure::runtime_text(),
                                             plan_scan_fingerprint);
}

}  // namespace tevra::fs
