// Notes that are not UTF-8, made UTF-8 on the user's request.
//
// The reader shows such a note with its foreign bytes replaced (text_read.h: `replaced`), so the
// page never writes that text back. Converting reads the bytes as what they most likely are:
//   - UTF-16 (little- or big-endian) when the note starts with its byte-order mark; the mark
//     goes, an unpaired surrogate or a lone last byte becomes U+FFFD;
//   - otherwise UTF-8 wherever the bytes are valid UTF-8, and Windows-1252 (Latin-1 with the
//     printable characters at 0x80-0x9F) for every other byte, so a Latin-1 note and a UTF-8
//     note with a few Latin-1 bytes both come out whole.
// Line ends and everything else stay as they are.
//
//   convert_text_file_to_utf8(path, expected_hash)
//     reads the note (the reader's refusals and limits), checks that it still holds the text
//     whose content hash the page read, and saves the converted text with the guarded save
//     (text_save.h); kChangedOnDisk when the note changed meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::fs {

struct LegacyText {
  std::string text;      // UTF-8
  std::string encoding;  // "UTF-16LE", "UTF-16BE" or "Windows-1252"
};

LegacyText decode_legacy_text(std::string_view bytes);

struct ConvertedText {
  std::string content;
  std::string encoding;
  double mtime_ms = 0;
  std::string hash;
  std::uint64_t size = 0;
};

Result<ConvertedText> convert_text_file_to_utf8(std::string_view path,
                                                std::string_view expected_hash);

}  // namespace tevra::fs
