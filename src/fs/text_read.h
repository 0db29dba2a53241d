// The text readers shared by the file service and the content search, and their UTF-8 decoder.
//
// Decoding: the bytes are read as UTF-8; each maximal ill-formed subsequence (or an incomplete
// sequence at the very end) becomes one U+FFFD; nothing else changes (a byte-order mark stays
// as U+FEFF). `lossy` is true when the decoded text holds U+FFFD anywhere, also when the file
// itself contains that character.
//
//   read_text_file(path, search_mode)  the whole text; in search mode a file of 3145729 bytes
//                                      or more is refused with "file exceeds search read byte
//                                      limit; observed 3145729 bytes", and no hash is computed
//                                      (`hash` stays empty). Otherwise (a note the page opens) a
//                                      file larger than kNoteReadLimit is refused with
//                                      note_too_large_text, by its size before any of it is
//                                      read, or as soon as it grows past the limit
//   read_file_bytes(path, mode, bytes) the bytes read_text_file decodes, into a reused buffer
//   read_text_head(path, limit)        the first `limit` bytes of the decoded text (cut at a
//                                      character boundary) with the hash, UTF-16 length and
//                                      lossy flag of the whole text, streamed in 8 KiB reads
//   read_text_head_until(path, limit,  the same head, ended sooner where `cut` finds its end;
//     cut, early_end_size)             a file of at most `early_end_size` bytes is read no
//                                      further than the read that found it
//
// Both refuse a NUL or ".." path before anything else, hold the path's lock (path_locks.h)
// shared for the whole read, open only regular files (a pipe, socket or device is refused
// unopened: kNotRegularFile), read at most three times until the size and modification time
// held still (`stable`), and answer the same hash (content_hash.h) for the same file.
// Failures are plain texts: the refusals above or "<system message> (os error N)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::uint64_t kSearchReadLimit = 3145729;  // 3 MiB + 1
// The largest note the page may open: far beyond any note a person writes (a long book is a few
// MiB), yet small enough that the editor and its copies of the text fit in memory; a 300 MB
// file once took 48 s and about 1 GB to open.
inline constexpr std::uint64_t kNoteReadLimit = 64ull * 1024 * 1024;

// "read rejected: file is larger than the 64 MiB limit for notes (<size> bytes)": a plain
// message that the page shows as it is.
std::string note_too_large_text(std::uint64_t size);
inline constexpr std::size_t kHeadReadChunk = 8192;

struct DecodedText {
  std::string text;
  bool lossy = false;
  // Bytes that are not UTF-8 were replaced (a text holding U+FFFD itself is lossy, not replaced).
  bool replaced = false;
};

DecodedText decode_utf8_lossy(std::string_view bytes);
// Whether the bytes are valid UTF-8, so that decoding leaves them as they are.
bool decodes_unchanged(std::string_view bytes);
// The same, reusing the buffer when the bytes are valid UTF-8 already.
DecodedText decode_utf8_lossy(std::string&& bytes);

// Number of UTF-16 code units of valid UTF-8 text (characters above U+FFFF count 2).
std::uint64_t utf16_length(std::string_view text);
// Whether valid UTF-8 text holds U+FFFD.
bool contains_replacement_character(std::string_view text);

struct TextFileContent {
  std::string content;
  double mtime_ms = 0;
  bool stable = false;
  std::string hash;
  bool lossy = false;
  // The file is not UTF-8: decoding replaced some of its bytes, so writing `content` back
  // would change bytes the reader never showed.
  bool replaced = false;
};

struct TextHead {
  std::string head;
  std::string hash;
  std::uint64_t utf16_units = 0;
  bool lossy = false;
  double mtime_ms = 0;
  bool stable = false;
  // False when the read ended early: `hash` is then empty, and `utf16_units` and `lossy` tell
  // only of the part that was read.
  bool whole = true;
  // The cut found where the head ends (within the limit).
  bool cut_known = false;
};

// Where a head may end before its byte limit. Asked with the decoded head so far after each
// read (`at_end` when that is the whole text); answers the length of head to keep once it can
// tell, nullopt to read on.
using HeadCut = std::function<std::optional<std::size_t>(std::string_view head, bool at_end)>;

Result<TextFileContent> read_text_file(std::string_view path, bool search_mode);

// The bytes behind read_text_file, not yet decoded: the same refusals, lock, regular-file check,
// limits and re-reads until the file held still. `bytes` is the buffer, reused
// from call to call by a caller that reads many files.
struct FileBytes {
  double mtime_ms = 0;
  bool stable = false;
};
Result<FileBytes> read_file_bytes(std::string_view path, bool search_mode, std::string& bytes);
Result<TextHead> read_text_head(std::string_view path, std::uint64_t limit);
// A file larger than `early_end_size` bytes is still read to its end, for its hash, length and
// lossy flag.
Result<TextHead> read_text_head_until(std::string_view path, std::uint64_t limit,
                                      const HeadCut& cut, std::uint64_t early_end_size);

}  // namespace tevra::fs
