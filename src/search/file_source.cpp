/*
 * Adapts the fs readers to the DocumentSource interface, turning their results into the search's
 * own structs and passing their errors on unchanged. One stateless instance serves the whole
 * process.
 */
#include "fs/content_hash.h"
#include "fs/text_read.h"
#include "search/document_source.h"

namespace tevra::search {
namespace {

// Takes the result by value so that both strings can be moved out. The error is checked first,
// since a failed read holds no head to take from.
Result<DocumentHead> head_of(Result<fs::TextHead> read) {
  if (!read) return Err{std::move(read).error()};
  DocumentHead head;
  head.content = std::move(read->head);
  head.hash = std::move(read->hash);
  head.utf16_units = read->utf16_units;
  head.lossy = read->lossy;
  head.stable = read->stable;
  head.mtime = read->mtime_ms;
  head.whole = read->whole;
  head.cut_known = read->cut_known;
  return head;
}

class FileDocumentSource final : public DocumentSource {
 public:
  Result<DocumentHead> read_head(const std::string& path, std::size_t limit) const override {
    return head_of(fs::read_text_head(path, limit));
  }

  Result<DocumentHead> read_head_until(const std::string& path, std::size_t limit,
                                       const HeadCut& cut,
                                       std::uint64_t early_end_size) const override {
    // The cut and the early-end size go down into the reader, whereas the inherited version reads
    // the head first and cuts it afterwards.
    return head_of(fs::read_text_head_until(path, limit, cut, early_end_size));
  }

  Result<DocumentText> read_text(const std::string& path, bool search_mode) const override {
    auto read = fs::read_text_file(path, search_mode);
    if (!read) return Err{std::move(read).error()};
    return DocumentText{std::move(read->content), read->stable};
  }

  Status<> read_search_bytes(const std::string& path, std::string& bytes) const override {
    auto read = fs::read_file_bytes(path, true, bytes);
    if (!read) return Err{std::move(read).error()};
    return ok_status();
  }

  std::string_view decode_text(std::string_view bytes, std::string& scratch) const override {
    // The view returned points either into the caller's bytes or into scratch, so both must
    // outlive it and scratch must not be reused while it is held.
    if (fs::decodes_unchanged(bytes)) return bytes;
    scratch = fs::decode_utf8_lossy(bytes).text;
    return scratch;
  }

  std::string content_hash(std::string_view text) const override {
    return fs::content_hash_hex(text);
  }
};

}  // namespace

std::shared_ptr<const DocumentSource> file_document_source() {
  // Never destroyed, like the registry that reads through it.
  static const auto* source =
      new std::shared_ptr<const DocumentSource>(std::make_shared<const FileDocumentSource>());
  // Callers get a copy of the pointer, so they all share the one source.
  return *source;
}

}  // namespace tevra::search
