// The content search over every registered document: the needle is compiled once, the
// documents are read again from disk by a few worker threads, and each matching document
// answers one hit. A newer search or a clear of the registry stops it; it then answers nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/query.h"
#include "search/registry.h"
#include "util/result.h"

namespace tevra::search {

struct ScanHit {
  std::string id;
  HitFields fields;
};

// Files larger than this are skipped by their size before they are read.
inline constexpr std::uint64_t kScanByteLimit = 3145728;
inline constexpr std::size_t kMaxScanWorkers = 8;

// Needles of fewer characters than this are not searched.
inline constexpr std::size_t kMinNeedleChars = 3;

struct ScanRequest {
  std::uint64_t generation = 0;
  Utf16 needle;
  std::uint64_t fallback_length = 0;
  std::uint64_t captured_reset = 0;  // `reset_generation` when the request arrived
  std::size_t max_workers = kMaxScanWorkers;
};

// Runs the search on the calling thread and its workers. Fails only when the automaton cannot
// be built; a worker that fails is rethrown here.
Result<std::vector<ScanHit>> run_scan(const SearchRegistry& registry, const ScanRequest& request);

// The processors available to the process (1 when that cannot be found out).
std::size_t available_processors();

}  // namespace tevra::search
