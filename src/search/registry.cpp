/*
 * Keeps a map of documents by id and answers questions about them by reading their files again
 * through the shared source. Slow calls note the path and sequence under the lock, read with it
 * released, then lock again and use the result only if the entry still fits. The sequence shows
 * whether an id was registered again meanwhile, and the captured reset generation whether a clear
 * came in between. Searches take a snapshot and later ask again whether a hit's entry still
 * stands.
 */
#include "search/registry.h"

#include "fs/path_guard.h"
#include "fs/text_read.h"
#include "search/front_matter.h"
#include "search/text_rules.h"

namespace tevra::search {
namespace {

// A plain substring test that errs towards yes: text such as "a[0]: 1" holds "]:" and counts,
// which only adds an id to the answer of links.
bool may_hold_links(std::string_view text) {
  return text.find("[[") != std::string_view::npos || text.find("](") != std::string_view::npos ||
         text.find("]:") != std::string_view::npos;
}

}  // namespace

SearchRegistry::SearchRegistry(std::shared_ptr<const DocumentSource> source)
    : source_(std::move(source)) {}

std::size_t SearchRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Result<std::size_t> SearchRegistry::register_entries(const std::vector<Registration>& entries,
                                                     std::uint64_t captured_reset) {
  for (const Registration& entry : entries) {
    if (fs::has_parent_component(entry.path)) return err(std::string(fs::kParentComponentRejected));
    std::uint64_t sequence;
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock that clear holds while raising the generation, so no entry slips in
      // after a clear. The size is read directly because size() would lock the mutex a second
      // time.
      if (reset_generation_.load() != captured_reset) return entries_.size();
      sequence = registration_sequence_++;
      // The entry goes in without a baseline, so an old hash does not stand beside a new path
      // while the file is read.
      entries_.insert_or_assign(entry.id, SearchEntry{entry.path, std::nullopt, sequence});
    }

    std::optional<SearchBaseline> baseline;
    if (entry.content) {
      // Text given without a modification time leaves the baseline empty; the file is not read
      // instead.
      if (entry.mtime) {
        baseline = SearchBaseline{entry.id, source_->content_hash(*entry.content), *entry.mtime,
                                  fs::contains_replacement_character(*entry.content)};
      }
    } else if (!entry.defer_baseline) {
      auto head = source_->read_head(entry.path, 0);
      if (head && head->stable) {
        baseline = SearchBaseline{entry.id, head->hash, head->mtime, head->lossy};
      }
    }

    std::lock_guard lock(mutex_);
    if (reset_generation_.load() != captured_reset) return entries_.size();
    auto found = entries_.find(entry.id);
    // Two overlapping calls for one id may take sequences 4 and 5; if the read of 4 ends last, the
    // entry holds 5 and the late baseline is dropped.
    if (found != entries_.end() && found->second.sequence == sequence) {
      found->second.baseline = std::move(baseline);
    }
  }
  return size();
}

std::size_t SearchRegistry::remove(const std::vector<std::string>& ids,
                                   std::uint64_t captured_reset) {
  std::lock_guard lock(mutex_);
  if (reset_generation_.load() == captured_reset) {
    for (const std::string& id : ids) entries_.erase(id);
  }
  return entries_.size();
}

std::size_t SearchRegistry::clear(std::uint64_t captured_reset) {
  std::lock_guard lock(mutex_);
  if (reset_generation_.load() == captured_reset) {
    reset_generation_.fetch_add(1);
    // Back to 0 so that searches numbered from a low value can raise it again.
    // registration_sequence_ keeps counting, so a number from before the clear cannot match an
    // entry made after it.
    scan_generation_.store(0);
    entries_.clear();
  }
  return entries_.size();
}

std::vector<SearchBaseline> SearchRegistry::baselines(const std::vector<std::string>& ids) const {
  std::vector<SearchBaseline> out;
  std::lock_guard lock(mutex_);
  for (const std::string& id : ids) {
    auto found = entries_.find(id);
    if (found != entries_.end() && found->second.baseline) out.push_back(*found->second.baseline);
  }
  return out;
}

std::vector<std::optional<SearchRegistry::Copied>> SearchRegistry::copy_entries(
    const std::vector<std::string>& ids) const {
  std::vector<std::optional<Copied>> copies;
  copies.reserve(ids.size());
  std::lock_guard lock(mutex_);
  for (const std::string& id : ids) {
    auto found = entries_.find(id);
    if (found == entries_.end()) {
      // An unknown id keeps an empty slot, so copies[i] belongs to ids[i]; links relies on this.
      copies.emplace_back(std::nullopt);
    } else {
      copies.emplace_back(Copied{id, found->second.path, found->second.sequence});
    }
  }
  return copies;
}

std::vector<SearchHead> SearchRegistry::heads(const std::vector<std::string>& ids, HeadKind kind) {
  const HeadCut front_matter = [](std::string_view text, bool at_end) {
    return front_matter_end(text, at_end);
  };
  std::vector<SearchHead> out;
  for (const auto& copy : copy_entries(ids)) {
    if (!copy) continue;
    // A file of at most kHeadUnitLimit bytes cannot hold more UTF-16 units than that, so only a
    // larger one is read past its front matter, to learn whether its text is over the limit.
    auto read =
        kind == HeadKind::front_matter
            ? source_->read_head_until(copy->path, kHeadByteLimit, front_matter, kHeadUnitLimit)
            : source_->read_head(copy->path, kHeadByteLimit);
    if (!read) continue;
    {
      std::lock_guard lock(mutex_);
      auto found = entries_.find(copy->id);
      // A head read from a path the id no longer has is dropped. If the same path was registered
      // again, the head is still answered, but the sequence test below keeps it out of the
      // baseline.
      if (found == entries_.end() || found->second.path != copy->path) continue;
      if (read->whole && read->stable && found->second.sequence == copy->sequence) {
        found->second.baseline = SearchBaseline{copy->id, read->hash, read->mtime, read->lossy};
      }
    }
    SearchHead head;
    head.id = copy->id;
    // Has to be worked out before the content is moved away below.
    const bool cut_short = search::utf16_length_of_utf8(read->content) < read->utf16_units;
    head.truncated =
        kind == HeadKind::front_matter ? read->whole && !read->cut_known && cut_short : cut_short;
    const bool too_long = read->whole && read->utf16_units > kHeadUnitLimit;
    head.content = too_long ? std::string() : std::move(read->content);
    head.mtime = read->mtime;
    head.hash = std::move(read->hash);
    head.lossy = read->lossy;
    head.stable = read->stable;
    head.utf16_units = read->utf16_units;
    head.whole = read->whole;
    out.push_back(std::move(head));
  }
  return out;
}

std::vector<std::string> SearchRegistry::links(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  const auto copies = copy_entries(ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& copy = copies[i];
    if (!copy) {
      out.push_back(ids[i]);
      continue;
    }
    // The search-mode read bounds what is held in memory; a file too large for it counts as
    // possibly linked, like any other file that cannot be read.
    auto read = source_->read_text(copy->path, true);
    const bool free_of_links = read && read->stable && !may_hold_links(read->content);
    std::lock_guard lock(mutex_);
    auto found = entries_.find(copy->id);
    const bool unchanged = found != entries_.end() && found->second.path == copy->path &&
                           found->second.sequence == copy->sequence;
    // An id is left out only when a stable read shows no link syntax and the registration is still
    // the one that was read.
    if (!(unchanged && free_of_links)) out.push_back(copy->id);
  }
  return out;
}

void SearchRegistry::raise_scan_generation(std::uint64_t generation, std::uint64_t captured_reset) {
  std::lock_guard lock(mutex_);
  if (reset_generation_.load() != captured_reset) return;
  // With 7 stored, a late request numbered 5 changes nothing, and its scan stops because 5 is not
  // the stored value.
  if (generation > scan_generation_.load()) scan_generation_.store(generation);
}

std::vector<EntryCopy> SearchRegistry::snapshot_search_entries() const {
  std::vector<EntryCopy> copies;
  std::shared_lock lock(mutex_);
  copies.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) copies.push_back(EntryCopy{id, entry.path});
  return copies;
}

bool SearchRegistry::is_registered_with_path(const std::string& id, const std::string& path) const {
  std::shared_lock lock(mutex_);
  auto found = entries_.find(id);
  // The sequence is not compared: registering the same file again during a scan does not lose its
  // hit.
  return found != entries_.end() && found->second.path == path;
}

}  // namespace tevra::search
