// Where a note's front matter ends, found on its text as it streams in, so that a reader that
// wants only the front matter can stop there. The block is what the page takes for one: an
// optional byte-order mark, a line "---" (spaces or tabs may follow) not followed by an empty
// line, and everything up to the first later line of the same form, counted from the third line;
// failing that, a second line of that form alone, found only once the text has ended. Lines end
// at "\n"; one "\r" before it belongs to the line ending.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tevra::search {

// The length of the front matter at the start of `text` (decoded UTF-8), through its closing
// line's ending: 0 when the text has none, nullopt while more text is needed to tell. `at_end`
// says that `text` is the whole text.
std::optional<std::size_t> front_matter_end(std::string_view text, bool at_end);

}  // namespace tevra::search
