// The folder scan: a breadth-first walk of a tracked folder, bounded by a depth limit and a
// directory budget, that lists the tracked files, the directories it read and the empty ones,
// and on request a fingerprint of everything the page cares about together with the root's
// ".gitignore" (see scan_commands.h for the commands that run it).
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/outcome.h"
#include "fs/scan_config.h"
#include "util/chunk_stream.h"
#include "util/result.h"

namespace tevra::fs {

struct ScannedFile {
  std::string name;           // the file's name as text
  std::string path;           // relative to the root, "/"-joined
  std::int64_t mtime_ms = 0;  // 0 before the epoch or when the metadata could not be read
  std::string abs_path;       // the listed directory joined with the name; the root as received
  // What tells the file again after a rename or a move on its disk: its size in bytes and its
  // inode, when its metadata could be read.
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> inode;
};

struct ScanTreeResult {
  std::optional<std::string> fingerprint;        // 16 lower-case hex digits
  std::optional<std::string> gitignore_content;  // "" when the root has no ".gitignore"
  std::vector<ScannedFile> files;
  std::vector<std::string> dirs;             // listed directories holding nothing but clutter
  std::vector<std::string> directory_paths;  // every directory below the root read to its end
  std::uint32_t dirs_visited = 0;            // directories opened for listing, the root included
  bool truncated = false;                    // the directory budget stopped the walk
  std::uint32_t unreadable_dirs = 0;

  nlohmann::ordered_json to_json() const;
  // The same JSON as text, written straight from the lists: a large folder's answer is not
  // built as a JSON value first.
  std::string to_json_text() const;
};

struct ScanProgress {
  std::string scan_id;
  std::uint32_t dirs_visited = 0;
  std::uint64_t files_found = 0;

  nlohmann::ordered_json to_json() const;
};

// Receives the progress reports of a scan whose configuration asks for them, on the scan's
// thread. A failure to deliver is the receiver's business; the scan goes on.
using ProgressSink = std::function<void(const ScanProgress&)>;

inline constexpr std::string_view kScanProgressEvent = "fs:scan-progress";

// Where a scan lists directories besides its own thread. Without it, the scan lists every
// directory itself.
struct ScanExecutor {
  // Runs a job later on another thread (the runtime's blocking pool, in the program).
  std::function<void(std::function<void()>)> post;
  // How many directories are listed at once; by default as many as there are idle processors,
  // at most eight, and none when fewer than two are idle.
  std::optional<std::size_t> threads;

  explicit operator bool() const { return static_cast<bool>(post); }
};

// Walks `root` (used exactly as received: no canonicalisation, no containment test), listing
// directories ahead on the executor's threads. Errors carry the codes "scan_failed",
// "root_not_found" and "root_unreadable".
Result<ScanTreeResult, command::CommandError> scan_tree(std::string_view root,
                                                        const ScanTreeConfig& config,
                                                        const ProgressSink& progress = {},
                                                        const ScanExecutor& executor = {});

// The same walk for a configuration that asks for no fingerprint, its answer (the text of
// `ScanTreeResult::to_json_text`) written into `out` while the walk goes on, so that it travels
// while the walk goes on too. `started` is called once the root has been listed, before the
// first byte; an error before then is answered as `scan_tree` answers it, and nothing is
// written. `out` is left open.
Status<command::CommandError> stream_scan_tree(std::string_view root, const ScanTreeConfig& config,
                                               const ProgressSink& progress,
                                               const ScanExecutor& executor,
                                               const std::function<void()>& started,
                                               util::ChunkStream& out);

// The same walk with progress off and the fingerprint on; null when none was computed.
Result<std::optional<std::string>, command::CommandError> scan_fingerprint(
    std::string_view root, ScanTreeConfig config, const ScanExecutor& executor = {});

}  // namespace tevra::fs
