// Where the registry and the search read documents: the file service's text readers and its
// content hash, behind a small interface so that the search core knows nothing of the disk
// and tests can interleave other work with a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::search {

// A document's beginning and the identity of its whole text.
struct DocumentHead {
  std::string content;  // at most the byte limit, cut at a character boundary
  std::string hash;     // of the whole decoded text
  std::uint64_t utf16_units = 0;
  bool lossy = false;
  bool stable = false;
  double mtime = 0;
  // False when the read ended before the end of the file: `hash` is then empty, and
  // `utf16_units` and `lossy` tell only of the part read.
  bool whole = true;
  // The head ends where the reader's cut said (not at the byte limit).
  bool cut_known = false;
};

// Where a head may end before its byte limit: given the decoded head so far (`at_end` when it
// is the whole text), the length to keep once that can be told, else nullopt.
using HeadCut = std::function<std::optional<std::size_t>(std::string_view head, bool at_end)>;

// A document's whole decoded text.
struct DocumentText {
  std::string content;  // valid UTF-8
  bool stable = false;
};

class DocumentSource {
 public:
  virtual ~DocumentSource() = default;

  virtual Result<DocumentHead> read_head(const std::string& path, std::size_t limit) const = 0;
  // A head that ends where `cut` finds its end, when it finds one within the limit. A file of at
  // most `early_end_size` bytes may be read no further than that (`whole` false). By default
  // read_head's head, cut afterwards.
  virtual Result<DocumentHead> read_head_until(const std::string& path, std::size_t limit,
                                               const HeadCut& cut,
                                               std::uint64_t early_end_size) const;
  // In search mode a file of more than 3,145,728 bytes is refused.
  virtual Result<DocumentText> read_text(const std::string& path, bool search_mode) const = 0;
  // What read_text in search mode reads, before it is decoded: the search looks at the bytes
  // first and decodes only documents that can hold a hit. `bytes` is a buffer the caller
  // reuses. By default the decoded text itself.
  virtual Status<> read_search_bytes(const std::string& path, std::string& bytes) const;
  // The text read_text answers for these bytes (each invalid sequence becomes U+FFFD): the
  // bytes themselves when they are valid UTF-8, else their decoding, kept in `scratch`.
  virtual std::string_view decode_text(std::string_view bytes, std::string& scratch) const;
  // The content hash of a text (16 lowercase hexadecimal digits).
  virtual std::string content_hash(std::string_view text) const = 0;
};

// The file service's readers.
std::shared_ptr<const DocumentSource> file_document_source();

}  // namespace tevra::search
