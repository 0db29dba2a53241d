// File names as text the page can hold and hand back. A name is only bytes; most are UTF-8,
// but one that is not (a Latin-1 "caf\xe9.md" from an old archive) must still reach the page as
// a name that leads back to that file and no other. U+FFFD cannot do that: it would merge
// "caf\xe9.md" with a real "caf\u{FFFD}.md". So every byte of an invalid sequence is carried
// as one code point of a private range, U+10FF80 + (byte - 0x80), and a valid name that holds
// such a code point itself has its bytes carried the same way, which keeps the mapping one to
// one. Valid names without those code points pass unchanged.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::util {

inline constexpr char32_t kPathByteBase = 0x10FF00;  // + the byte, for bytes 0x80..0xFF

// The name's bytes as valid UTF-8 text, with the bytes UTF-8 cannot carry escaped.
std::string path_to_text(std::string_view bytes);

// The bytes the text stands for: the inverse of path_to_text on its answers.
std::string text_to_path(std::string_view text);

// Whether the text carries an escaped byte: a name the page cannot show as it is.
bool has_escaped_path_bytes(std::string_view text);

// A path argument: a JSON string, answered as the bytes it stands for.
Result<std::string> read_path(const nlohmann::json& value);

// A list of path arguments, each answered as its bytes.
Result<std::vector<std::string>> read_path_list(const nlohmann::json& value);

}  // namespace tevra::util
