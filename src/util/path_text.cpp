/*
 * Converts file names between raw bytes and valid UTF-8 text, carrying bytes that do not fit as
 * code points U+10FF80 to U+10FFFF. path_to_text escapes and text_to_path reverses it; the read
 * functions take JSON strings through json_read and then through text_to_path, passing its errors
 * on unchanged.
 */
#include "util/path_text.h"

#include "util/json_read.h"
#include "util/utf8.h"

namespace tevra::util {
namespace {

constexpr char32_t kFirstEscape = kPathByteBase + 0x80;
constexpr char32_t kLastEscape = kPathByteBase + 0xFF;

bool is_escape(char32_t c) {
  return c >= kFirstEscape && c <= kLastEscape;
}

// Bytes must be 0x80 or above, or is_escape would not recognise the result: 0xE9 becomes U+10FFE9.
void append_escaped(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) append_utf8(out, kPathByteBase + static_cast<unsigned char>(byte));
}

}  // namespace

std::string path_to_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    const Utf8Scan scan =
        utf8_scan_at(reinterpret_cast<const unsigned char*>(bytes.data()) + at, bytes.size() - at);
    if (scan.kind != Utf8Step::valid) {
      // One byte at a time: whatever follows is read afresh, as it would be on its own.
      append_escaped(out, bytes.substr(at, 1));
      ++at;
      continue;
    }
    const std::string_view sequence = bytes.substr(at, scan.length);
    std::size_t length = 0;
    // A name that really holds U+10FFE9 has the bytes F4 8F BF A9, which become four escapes.
    // Copied as it is, it would turn into the single byte 0xE9 on the way back.
    if (is_escape(decode_utf8_at(sequence, 0, &length))) {
      append_escaped(out, sequence);
    } else {
      out += sequence;
    }
    at += scan.length;
  }
  return out;
}

std::string text_to_path(std::string_view text) {
  std::string out;
  // Enough for the whole answer, as an escape shrinks from four bytes to one and other text keeps
  // its length.
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    const char32_t c = decode_utf8_at(text, at, &length);
    if (is_escape(c)) {
      out += static_cast<char>(c - kPathByteBase);
    } else {
      out += text.substr(at, length);
    }
    at += length;
  }
  return out;
}

bool has_escaped_path_bytes(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    if (is_escape(decode_utf8_at(text, at, &length))) return true;
    at += length;
  }
  return false;
}

Result<std::string> read_path(const nlohmann::json& value) {
  auto text = json_read::string(value);
  if (!text) return Err{std::move(text).error()};
  return text_to_path(*text);
}

Result<std::vector<std::string>> read_path_list(const nlohmann::json& value) {
  auto texts = json_read::string_list(value);
  if (!texts) return Err{std::move(texts).error()};
  std::vector<std::string> paths;
  paths.reserve(texts->size());
  for (const std::string& text : *texts) paths.push_back(text_to_path(text));
  return paths;
}

}  // namespace tevra::util
