#include "search/scan.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace tevra::search {
namespace {

bool is_html_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name such as ".html" is all stem: it has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return extension == "html" || extension == "htm";
}

struct SharedScan {
  const SearchRegistry& registry;
  const ScanRequest& request;
  const SearchQuery& query;
  const std::vector<EntryCopy>& entries;
  std::atomic<std::size_t> next{0};
  std::mutex results_mutex;
  std::vector<ScanHit> results;

  bool overtaken() const {
    return registry.scan_generation() != request.generation ||
           registry.reset_generation() != request.captured_reset;
  }
};

void search_worker(SharedScan& scan) {
  const DocumentSource& source = scan.registry.source();
  std::string bytes;    // reused from document to document
  std::string decoded;  // the text of a document that is not valid UTF-8
  while (true) {
    if (scan.overtaken()) return;
    const std::size_t index = scan.next.fetch_add(1);
    if (index >= scan.entries.size()) return;
    const EntryCopy& entry = scan.entries[index];
    if (is_html_path(entry.path)) continue;
    // The search-mode read refuses a file over the limit by the size of what it opened, so
    // a huge file costs no read and every other file no second path lookup.
    if (!source.read_search_bytes(entry.path, bytes)) continue;
    if (scan.overtaken()) return;
    // Most documents hold no hit: that is told on their bytes, and only the others are decoded
    // and matched for their snippet. A document that does not hit needs no registration check
    // either: it answers nothing whether it is still registered or not.
    if (!may_hit_bytes(scan.query, bytes)) continue;
    auto hit = match_document_content(scan.query, source.decode_text(bytes, decoded));
    if (!hit) continue;
    if (!scan.registry.is_registered_with_path(entry.id, entry.path)) continue;
    std::lock_guard lock(scan.results_mutex);
    scan.results.push_back(ScanHit{entry.id, std::move(*hit)});
  }
}

}  // namespace

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

Result<std::vector<ScanHit>> run_scan(const SearchRegistry& registry, const ScanRequest& request) {
  const auto overtaken = [&] {
    return registry.scan_generation() != request.generation ||
           registry.reset_generation() != request.captured_reset;
  };
  const std::size_t chars = term_char_count(request.needle);
  if (chars < kMinNeedleChars || overtaken()) return std::vector<ScanHit>{};

  auto query = compile_query(request.needle, request.fallback_length);
  if (!query) return Err{std::move(query).error()};

  const std::vector<EntryCopy> entries = registry.snapshot_search_entries();
  SharedScan scan{registry, request, *query, entries};
  const std::size_t workers =
      std::min({available_processors(), std::max<std::size_t>(request.max_workers, 1),
                kMaxScanWorkers, entries.size()});
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(workers);
  threads.reserve(workers);
  try {
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&scan, &failures, w] {
        try {
          search_worker(scan);
        } catch (...) {
          failures[w] = std::current_exception();
        }
      });
    }
  } catch (...) {
    // A worker that cannot be started fails the search once the others have ended.
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  if (overtaken()) return std::vector<ScanHit>{};
  return std::move(scan.results);
}

}  // namespace tevra::search
