/*
 * Appends JSON text to one buffer as the calls arrive, with a stack of flags for the open
 * containers that decides where commas go. Values and member names first pass through
 * before_value; UTF-8 text then goes through escaped, which copies plain runs whole and rewrites
 * only the bytes next_special finds. Begin and end calls must pair up and a key must be followed
 * by one value, since nothing here checks the order. The text leaves through take, or in pieces
 * through take_written while containers are still open.
 */
#include "util/json_writer.h"

#include <charconv>
#include <cstring>

#include "util/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevra::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The position of the first byte at or after `i` that cannot be copied as it is: a quote, a
// backslash, a control character, or (unless the text is known valid) a byte beyond ASCII.
std::size_t next_special(std::string_view text, std::size_t i, bool known_valid) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i minus_one = _mm_set1_epi8(-1);
  // Runs only while a full block of 16 bytes remains, so the load never reads past the end; the
  // loop below handles the last 0 to 15 bytes.
  while (i + 16 <= n) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed: bytes beyond ASCII are negative, so "below a space" takes them in too.
    __m128i below_space = _mm_cmplt_epi8(chunk, space);
    // Known valid text drops the negative bytes again, so only 0x00 to 0x1F stay marked here and
    // 0xC3 (-61 as signed) is copied as it is.
    if (known_valid) below_space = _mm_and_si128(below_space, _mm_cmpgt_epi8(chunk, minus_one));
    const __m128i special = _mm_or_si128(
        below_space, _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(special));
    // Bit k stands for byte i + k, so the lowest set bit is the first special byte: bits 0b1000 at
    // i = 16 give 19.
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x20 || c == '"' || c == '\\' || (c >= 0x80 && !known_valid)) return i;
  }
  return n;
}

}  // namespace

JsonWriter::JsonWriter(std::size_t expected_size) {
  out_.reserve(expected_size);
}

// Writes the comma due before a value or member name. In {"a":1,"b":2} the key a finds the object
// empty and writes none, the value 1 is let through by after_key_, and the key b finds the flag
// false and writes one. At the top level no container is open, so no comma is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  escaped(name, false);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  escaped(text, false);
  return *this;
}

JsonWriter& JsonWriter::valid_string(std::string_view text) {
  before_value();
  escaped(text, true);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars has room. It writes
  // no terminator, hence the append up to result.ptr.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  before_value();
  // The JSON library's own shortest form, so that a number reads as the rest of the answers'.
  out_ += nlohmann::ordered_json(value).dump();
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::json(const nlohmann::ordered_json& value) {
  before_value();
  // Compact, with non-ASCII characters left as UTF-8. The replace handler puts U+FFFD for invalid
  // UTF-8, where the default handler would throw.
  out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return *this;
}

JsonWriter& JsonWriter::utf16_string(std::u16string_view units) {
  before_value();
  out_.reserve(out_.size() + units.size() + 2);
  out_ += '"';
  const std::size_t n = units.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      if (unit < 0x20 || unit == '"' || unit == '\\') {
        escaped_unit(unit);
      } else {
        out_ += static_cast<char>(unit);
      }
    } else if (unit < 0x800) {
      out_ += static_cast<char>(0xC0 | (unit >> 6));
      out_ += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits above 0x10000: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written as F0 9F 98 80. The extra ++i below skips the second half.
      const char32_t code =
          0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      out_ += static_cast<char>(0xF0 | (code >> 18));
      out_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out_ += static_cast<char>(0x80 | (code & 0x3F));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      escaped_unit(unit);
    } else {
      out_ += static_cast<char>(0xE0 | (unit >> 12));
      out_ += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out_ += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  out_ += '"';
  return *this;
}

void JsonWriter::escaped_unit(char16_t unit) {
  switch (unit) {
    case '"':
      out_ += "\\\"";
      return;
    case '\\':
      out_ += "\\\\";
      return;
    case '\b':
      out_ += "\\b";
      return;
    case '\f':
      out_ += "\\f";
      return;
    case '\n':
      out_ += "\\n";
      return;
    case '\r':
      out_ += "\\r";
      return;
    case '\t':
      out_ += "\\t";
      return;
    default: {
      const char escape[] = {'\\',
                             'u',
                             kHex[(unit >> 12) & 0xF],
                             kHex[(unit >> 8) & 0xF],
                             kHex[(unit >> 4) & 0xF],
                             kHex[unit & 0xF]};
      out_.append(escape, sizeof escape);
    }
  }
}

std::string JsonWriter::take() {
  std::string text = std::move(out_);
  // A moved-from string has unspecified content, so it is cleared before the writer is used again.
  out_.clear();
  empty_.clear();
  after_key_ = false;
  return text;
}

// Leaves empty_ and after_key_ alone, so a comma due next still comes out right across pieces. The
// new buffer reserves the old one's capacity, which saves growing it again for a piece of like
// size.
std::string JsonWriter::take_written() {
  std::string text = std::move(out_);
  out_.clear();
  out_.reserve(text.capacity());
  return text;
}

void JsonWriter::escaped(std::string_view text, bool known_valid) {
  out_.reserve(out_.size() + text.size() + 2);
  out_ += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t special = next_special(text, i, known_valid);
    out_.append(text.data() + i, special - i);
    i = special;
    if (i == text.size()) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      // Reached only when known_valid is false, since next_special passes over these bytes
      // otherwise. An invalid scan becomes one U+FFFD, and reading resumes after the bytes that
      // scan covered.
      const Utf8Scan scan = utf8_scan_at(p + i, text.size() - i);
      if (scan.kind == Utf8Step::valid) {
        out_.append(text.data() + i, scan.length);
      } else {
        out_ += kReplacement;
      }
      i += scan.length;
      continue;
    }
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(escape, sizeof escape);
      }
    }
    ++i;
  }
  out_ += '"';
}

}  // namespace tevra::util
