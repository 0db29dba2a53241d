// The content registry: the documents the page wants searched, by id, with the path of each
// file, the identity of its content as last known (the baseline) and the sequence number of
// its registration. No document text is kept: searches, heads and link checks read the files
// again. One lock guards the map; it is never held while a file is read.
//
// Two generations order the work of overlapping commands: `reset_generation` rises with every
// clear, and work captured before a clear changes nothing after it; `scan_generation` is the
// newest search asked for, and older searches stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/document_source.h"
#include "util/result.h"

namespace tevra::search {

struct SearchBaseline {
  std::string id;
  std::string hash;
  double mtime = 0;
  bool lossy = false;
};

struct SearchEntry {
  std::string path;
  std::optional<SearchBaseline> baseline;
  std::uint64_t sequence = 0;
};

// One file handed to the registry by the page.
struct Registration {
  std::string id;
  std::string path;
  std::optional<std::string> content;  // the text the page already holds
  std::optional<double> mtime;         // the modification time that goes with `content`
  bool defer_baseline = false;         // do not read the file now to learn its baseline
};

struct SearchHead {
  std::string id;
  std::string content;
  double mtime = 0;
  std::string hash;
  bool lossy = false;
  bool stable = false;
  bool truncated = false;
  std::uint64_t utf16_units = 0;
  // False when the file was read only as far as the head needed: `hash`, `lossy` and
  // `utf16_units` then say nothing of the whole text.
  bool whole = true;
};

// What a head holds: the text's beginning, or only its front matter ("" for a note without
// one). A front-matter head is `truncated` only when the byte limit cut its front matter short.
enum class HeadKind { text, front_matter };

// An entry as a search copies it.
struct EntryCopy {
  std::string id;
  std::string path;
};

// Heads keep at most this many bytes of text...
inline constexpr std::size_t kHeadByteLimit = 65536;
// ...and none when the whole text is longer than this many UTF-16 code units.
inline constexpr std::uint64_t kHeadUnitLimit = 1048576;

class SearchRegistry {
 public:
  explicit SearchRegistry(std::shared_ptr<const DocumentSource> source);

  const DocumentSource& source() const { return *source_; }

  std::uint64_t reset_generation() const { return reset_generation_.load(); }
  std::uint64_t scan_generation() const { return scan_generation_.load(); }
  std::size_t size() const;

  // Registers in order; a path with a ".." component ends the call with its refusal, leaving
  // the entries before it registered. Answers the registry size.
  Result<std::size_t> register_entries(const std::vector<Registration>& entries,
                                       std::uint64_t captured_reset);
  std::size_t remove(const std::vector<std::string>& ids, std::uint64_t captured_reset);
  std::size_t clear(std::uint64_t captured_reset);

  // The known baselines of the ids, in request order; ids without one are left out.
  std::vector<SearchBaseline> baselines(const std::vector<std::string>& ids) const;
  // The heads of the registered, readable ids; each stable read of a whole file refreshes the
  // baseline.
  std::vector<SearchHead> heads(const std::vector<std::string>& ids,
                                HeadKind kind = HeadKind::text);
  // The ids whose documents may hold link syntax (unregistered and unreadable ones included).
  std::vector<std::string> links(const std::vector<std::string>& ids);

  // Raises `scan_generation` to `generation` unless a clear came after the capture.
  void raise_scan_generation(std::uint64_t generation, std::uint64_t captured_reset);
  std::vector<EntryCopy> snapshot_search_entries() const;
  bool is_registered_with_path(const std::string& id, const std::string& path) const;

 private:
  struct Copied {
    std::string id;
    std::string path;
    std::uint64_t sequence = 0;
  };
  std::vector<std::optional<Copied>> copy_entries(const std::vector<std::string>& ids) const;

  std::shared_ptr<const DocumentSource> source_;
  // Shared by the lookups of running searches, one per document with a hit.
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, SearchEntry> entries_;
  std::uint64_t registration_sequence_ = 0;  // changed only under the lock
  std::atomic<std::uint64_t> scan_generation_{0};
  std::atomic<std::uint64_t> reset_generation_{0};
};

}  // namespace tevra::search
