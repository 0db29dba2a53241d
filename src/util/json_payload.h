// Reads a command's JSON payload. Unlike a plain parse, it remembers a member given twice in
// an object, so that a record can refuse it by name.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::util {

// The member under which an object keeps the names of its duplicated members. A JSON text
// cannot make a key with this exact spelling collide with a real member by accident.
inline constexpr std::string_view kDuplicateMembersKey{"\0duplicate-members", 18};

Result<nlohmann::json> parse_payload(std::string_view text);

// The first member name given twice in `object`, if any.
std::optional<std::string> first_duplicate_member(const nlohmann::json& object);

}  // namespace tevra::util
