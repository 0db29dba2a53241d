/*
 * Turns a note's raw bytes into UTF-8 and writes the result back over the same note. The decoder
 * picks UTF-16 by its byte-order mark and otherwise goes through the bytes one sequence at a time.
 * The conversion reads, compares the hash, decodes and then saves, and nothing is written unless
 * the comparison holds.
 */
#include "fs/text_convert.h"

#include <cstdint>

#include "fs/content_hash.h"
#include "fs/text_read.h"
#include "fs/text_save.h"
#include "util/utf8.h"

namespace tevra::fs {
namespace {

// Windows-1252 at 0x80-0x9F; the five bytes it leaves undefined keep their C1 code points.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t windows1252(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  // Enough for any input: a two-byte unit becomes at most three UTF-8 bytes, and a surrogate pair
  // turns four bytes into four.
  out.reserve(bytes.size() * 3 / 2);
  const auto unit_at = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(little_endian ? a | (b << 8) : (a << 8) | b);
  };
  std::size_t i = 2;  // after the byte-order mark
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        util::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // An unpaired surrogate uses up only its own unit, so the unit after it is still decoded by
    // itself.
    util::append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? util::kReplacementCharacter : unit);
  }
  if (i < bytes.size()) util::append_utf8(out, util::kReplacementCharacter);
  return out;
}

}  // namespace

LegacyText decode_legacy_text(std::string_view bytes) {
  const auto starts = [&](unsigned char a, unsigned char b) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == a &&
           static_cast<unsigned char>(bytes[1]) == b;
  };
  if (starts(0xFF, 0xFE)) return {decode_utf16(bytes, true), "UTF-16LE"};
  if (starts(0xFE, 0xFF)) return {decode_utf16(bytes, false), "UTF-16BE"};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    const util::Utf8Scan scan = util::utf8_scan_at(p + i, bytes.size() - i);
    if (scan.kind == util::Utf8Step::valid) {
      out.append(bytes.substr(i, scan.length));
      i += scan.length;
    } else {
      // Only one byte is taken, whatever length the scan reports, so the bytes after it get their
      // own chance to be valid UTF-8: E9 20 becomes "é" and a space.
      util::append_utf8(out, windows1252(p[i++]));
    }
  }
  return {std::move(out), "Windows-1252"};
}

Result<ConvertedText> convert_text_file_to_utf8(std::string_view path,
                                                std::string_view expected_hash) {
  std::string bytes;
  auto read = read_file_bytes(path, false, bytes);
  if (!read) return Err{std::move(read).error()};
  const std::uint64_t size = bytes.size();
  // The caller's hash is of the text with replacements, so the bytes are decoded the lossy way for
  // this check and not as legacy text.
  if (!read->stable ||
      content_hash_hex(decode_utf8_lossy(std::string_view(bytes)).text) != expected_hash) {
    return err(std::string(kChangedOnDisk));
  }
  LegacyText converted = decode_legacy_text(bytes);
  // The read's lock is already released here, so the save compares hash and size again under its
  // own lock. Different foreign bytes can decode to the same replaced text; the size tells some of
  // those apart.
  auto saved =
      save_text_file(path, converted.text, ExpectedText{std::string(expected_hash), size, true});
  if (!saved) return Err{std::move(saved).error()};
  return ConvertedText{std::move(converted.text), std::move(converted.encoding), saved->mtime_ms,
                       std::move(saved->hash), saved->size};
}

}  // namespace tevra::fs
