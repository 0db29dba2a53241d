// Reads a JSON payload sent by the page. Unlike a plain parse, it remembers a member given
// twice in an object, so that a record can refuse it by name, and it refuses a text nested
// deeper than kMaxJsonDepth levels while parsing (kept on a heap stack, never by recursion).
// Every later walk over page data (copies, serialisation) recurses at most that deep, so a
// hostile payload cannot exhaust a thread's stack.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::util {

// The member under which an object keeps the names of its duplicated members. A JSON text
// cannot make a key with this exact spelling collide with a real member by accident.
inline constexpr std::string_view kDuplicateMembersKey{"\0duplicate-members", 18};

// The deepest nesting of arrays and objects accepted, the outermost value counting as one.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The parsed value, or the parser's reason ("JSON nested deeper than 512 levels" for a text
// too deep).
Result<nlohmann::json> parse_payload(std::string_view text);

// The value as an answer or event payload: the same members, without the bookkeeping of
// duplicated members. `value` must come from parse_payload (its depth is bounded).
nlohmann::ordered_json to_plain_json(const nlohmann::json& value);

// The first member name given twice in `object`, if any.
std::optional<std::string> first_duplicate_member(const nlohmann::json& object);

}  // namespace tevra::util
