/*
 * Classifies, repairs, decodes and encodes UTF-8. utf8_scan_at holds the rules for multi-byte
 * sequences, and the validity check, the lossy copy and the decoder all rely on it, so they agree
 * on where an invalid sequence ends. ASCII bytes must be handled before it is called, because it
 * reports them as invalid. A scan covers at least one byte, which keeps the loops moving forward.
 */
#include "util/utf8.h"

namespace tevra::util {

Utf8Scan utf8_scan_at(const unsigned char* p, std::size_t available) {
  const unsigned char b0 = p[0];
  std::size_t need = 0;
  // `lo` and `hi` limit the second byte only; later bytes range over 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2;
    // A smaller second byte would spell a value below U+0800 in three bytes, an overlong form.
    lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2;
    // Keeps out the surrogates U+D800 to U+DFFF.
    hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3;
    // Below 0x90 the value would fit in three bytes.
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3;
    // Caps the result at U+10FFFF.
    hi = 0x8F;
  } else {
    return {Utf8Step::invalid, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= available) return {Utf8Step::incomplete, k};
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    // The offending byte is not counted, so it is read again as a new start: E2 82 41 is invalid
    // with length 2, and the 41 survives as "A".
    if (p[k] < min || p[k] > max) return {Utf8Step::invalid, k};
  }
  return {Utf8Step::valid, need + 1};
}

namespace {

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the number of bytes
// that form the maximal invalid subpart there (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const Utf8Scan scan =
      utf8_scan_at(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
  if (scan.kind == Utf8Step::valid) return scan.length;
  bad = scan.length;  // at the end of the text an incomplete sequence is invalid
  return 0;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return i;
    i += n;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

std::string utf8_lossy(std::string_view bytes, bool* lossy) {
  std::size_t first_bad = valid_utf8_prefix(bytes);
  if (lossy) *lossy = first_bad != bytes.size();
  if (first_bad == bytes.size()) return std::string(bytes);
  std::string out;
  // A replacement takes three bytes and may stand for a single one, so the text can grow.
  out.reserve(bytes.size() + 16);
  out.append(bytes.substr(0, first_bad));
  std::size_t i = first_bad;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC takes this branch and gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t decode_utf8_sequence_at(std::string_view bytes, std::size_t at, std::size_t* length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  const Utf8Scan scan = utf8_scan_at(p, bytes.size() - at);
  *length = scan.length;
  if (scan.kind != Utf8Step::valid) return kReplacementCharacter;
  // Strips the length marker from the lead byte, then each further byte adds six bits: E2 82 AC
  // starts as 2, becomes 0x82 and ends as 0x20AC.
  char32_t c = p[0] & (scan.length == 2 ? 0x1F : scan.length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < scan.length; ++k) c = (c << 6) | (p[k] & 0x3F);
  return c;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  // Each code point takes at least one byte, so this is enough.
  out.reserve(bytes.size());
  for (std::size_t at = 0, length = 0; at < bytes.size(); at += length) {
    out.push_back(decode_utf8_at(bytes, at, &length));
  }
  return out;
}

}  // namespace tevra::util
