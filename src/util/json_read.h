// Reading typed values out of JSON with the reasons a strict JSON reader gives:
// "invalid type: string \"x\", expected u64", "invalid value: integer `-1`, expected u64",
// "missing field `id`", "duplicate field `id`", "invalid length 2, expected struct X with 4
// elements". Used for command arguments and the records they carry.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::json_read {

using Json = nlohmann::json;

// How the reader names a value it did not expect: `string "x"`, `integer `5``,
// `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`.
std::string unexpected(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);

Result<std::string> string(const Json& value);
Result<bool> boolean(const Json& value);
Result<double> f64(const Json& value);
Result<std::uint64_t> u64(const Json& value);
Result<std::int64_t> i64(const Json& value);
Result<std::uint32_t> u32(const Json& value);
Result<std::uint16_t> u16(const Json& value);
Result<std::uint8_t> u8(const Json& value);

// A list whose every element passes `element`; the first failing element decides.
template <class F>
auto list(const Json& value, F element)
    -> Result<std::vector<typename decltype(element(value))::value_type>> {
  using T = typename decltype(element(value))::value_type;
  if (!value.is_array()) return err(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto read = element(item);
    if (!read) return Err{std::move(read).error()};
    out.push_back(std::move(*read));
  }
  return out;
}

Result<std::vector<std::string>> string_list(const Json& value);

// The reader of a value that may be null: null reads as nothing, anything else as `reader`
// reads it (with its reasons).
template <class F>
auto nullable(F reader) {
  return [reader](const Json& value)
             -> Result<std::optional<typename decltype(reader(value))::value_type>> {
    using T = typename decltype(reader(value))::value_type;
    if (value.is_null()) return std::optional<T>{};
    auto read = reader(value);
    if (!read) return Err{std::move(read).error()};
    return std::optional<T>(std::move(*read));
  };
}

// A record: a JSON object read by member name (other members ignored), or an array holding
// the members in declaration order.
class Record {
 public:
  // `fields` lists the member names in declaration order.
  static Result<Record> open(const Json& value, std::string_view struct_name,
                             std::vector<std::string_view> fields);

  // The member, or null when it is absent (or null in object form).
  const Json* get(std::string_view name) const;
  bool present(std::string_view name) const { return get(name) != nullptr; }

  // A member without a default.
  template <class F>
  auto required(std::string_view name, F reader) const
      -> decltype(reader(std::declval<const Json&>())) {
    const Json* member = raw(name);
    if (!member) return err(missing(name));
    return reader(*member);
  }

  // A member that may be absent: `fallback` is used then (and for null, when `null_is_absent`).
  template <class F, class T>
  auto optional(std::string_view name, F reader, T fallback, bool null_is_absent = true) const
      -> decltype(reader(std::declval<const Json&>())) {
    const Json* member = raw(name);
    if (!member || (null_is_absent && member->is_null())) return fallback;
    return reader(*member);
  }

  // The array form must not hold more members than the record has.
  Status<> finish() const;

 private:
  const Json* raw(std::string_view name) const;
  std::string missing(std::string_view name) const;

  const Json* value_ = nullptr;
  std::string struct_name_;
  std::vector<std::string_view> fields_;
  bool array_ = false;
};

}  // namespace tevra::json_read
