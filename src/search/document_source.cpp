#include "search/document_source.h"

#include "util/utf8.h"

namespace tevra::search {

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
