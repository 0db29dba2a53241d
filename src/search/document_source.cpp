/*
 * Derives the optional reads from the required ones, so a source need only supply read_head,
 * read_text and content_hash. Text from read_search_bytes is already decoded, so decode_text hands
 * it back as is.
 */
#include "search/document_source.h"

#include <algorithm>

#include "search/text_rules.h"
#include "util/utf8.h"

namespace tevra::search {

Result<DocumentHead> DocumentSource::read_head_until(const std::string& path, std::size_t limit,
                                                     const HeadCut& cut,
                                                     std::uint64_t /*early_end_size*/) const {
  auto head = read_head(path, limit);
  if (!head) return head;
  // The unit count covers what was read, so a 4-unit head of a 10-unit text is not whole, and the
  // cut may still answer nullopt.
  const bool is_whole_text = utf16_length_of_utf8(head->content) == head->utf16_units;
  if (auto end = cut(head->content, is_whole_text)) {
    head->content.resize(std::min(*end, head->content.size()));
    head->cut_known = true;
  }
  return head;
}

Status<> DocumentSource::read_search_bytes(const std::string& path, std::string& bytes) const {
  auto read = read_text(path, true);
  if (!read) return Err{std::move(read).error()};
  bytes = std::move(read->content);
  return ok_status();
}

std::string_view DocumentSource::decode_text(std::string_view bytes, std::string& scratch) const {
  if (util::is_valid_utf8(bytes)) return bytes;
  scratch = util::utf8_lossy(bytes);
  return scratch;
}

}  // namespace tevra::search
