// An in-memory document source for the registry and search tests: files by path, a hook that
// runs inside every read (to let a clear, a removal or a new registration overtake it), and
// counters of the reads made.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "fs/content_hash.h"
#include "search/document_source.h"

namespace tevra::search::testing {

class FakeSource final : public DocumentSource {
 public:
  Result<DocumentHead> read_head(const std::string& path, std::size_t limit) const override {
    ++head_reads;
    auto content = lookup(path);
    if (!content) return Err{std::move(content).error()};
    DocumentHead head;
    std::size_t cut = std::min(limit, content->size());
    while (cut > 0 && cut < content->size() && ((*content)[cut] & 0xC0) == 0x80) --cut;
    head.content = content->substr(0, cut);
    head.hash = content_hash(*content);
    for (const char byte : *content) {
      const auto b = static_cast<unsigned char>(byte);
      head.utf16_units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    head.lossy = content->find("\xEF\xBF\xBD") != std::string::npos;
    head.stable = !unstable.contains(path);
    head.mtime = 1000;
    return head;
  }

  Result<DocumentText> read_text(const std::string& path, bool search_mode) const override {
    ++text_reads;
    auto content = lookup(path);
    if (!content) return Err{std::move(content).error()};
    if (search_mode && content->size() > 3145728) {
      return err("file exceeds search read byte limit; observed 3145729 bytes");
    }
    return DocumentText{std::move(*content), !unstable.contains(path)};
  }

  std::string content_hash(std::string_view text) const override {
    return fs::content_hash_hex(text);
  }

  void put(const std::string& path, std::string content) {
    std::lock_guard lock(mutex);
    files[path] = std::move(content);
  }

  // Runs inside each read, before the file is looked at.
  std::function<void(const std::string& path)> during_read;
  std::set<std::string> unstable;
  mutable std::atomic<int> head_reads{0};
  mutable std::atomic<int> text_reads{0};

 private:
  Result<std::string> lookup(const std::string& path) const {
    if (during_read) during_read(path);
    std::lock_guard lock(mutex);
    auto found = files.find(path);
    if (found == files.end()) return err("No such file or directory (os error 2)");
    return found->second;
  }

  mutable std::mutex mutex;
  std::map<std::string, std::string> files;
};

}  // namespace tevra::search::testing
