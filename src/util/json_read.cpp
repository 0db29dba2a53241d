/*
 * Turns JSON values into C++ types, or into an error text that names what was found and what was
 * expected. Scalars are not converted between kinds: a string holding digits is no number. A
 * Record reads a struct from an object by name or from an array by position: open checks the
 * shape, raw and get look up members, missing words the error for an absent one, and finish
 * refuses surplus array elements.
 */
#include "util/json_read.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/json_payload.h"

namespace tevra::json_read {
namespace {

// A float as the reader prints it: the shortest text that reads back, in positional form,
// with ".0" when it has no fraction.
std::string float_text(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // A whole number gains a fraction, so 3 prints as "3.0" and cannot be mistaken for an integer.
  if (text.find('.') == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// Escapes quotes, backslashes, newlines, carriage returns and tabs; other bytes are copied as they
// are.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// An integer outside the range of T is an invalid value, anything else an invalid type. For u8,
// 256 gives "invalid value: integer `256`, expected u8", while 1.0 is refused as a floating point
// although it is whole.
template <class T>
Result<T> unsigned_value(const Json& value, std::string_view expected) {
  // Tested first because is_number_integer is also true for unsigned numbers, and reading a large
  // one as signed would change it.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return err(invalid_value(value, expected));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // The sign is checked before the cast, which would turn -1 into the largest 64-bit value and
    // report it as a valid u64.
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
      return err(invalid_value(value, expected));
    }
    return static_cast<T>(v);
  }
  return err(invalid_type(value, expected));
}

}  // namespace

// Scalars are described with their value, containers by kind alone, so an error text does not grow
// with the contents of an array or object.
std::string unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quoted(value.get<std::string>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      return "unit value";
  }
  return "unit value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + unexpected(value) + ", expected " + std::string(expected);
}

Result<std::string> string(const Json& value) {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> boolean(const Json& value) {
  if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
Result<double> f64(const Json& value) {
  if (!value.is_number()) return err(invalid_type(value, "f64"));
  return value.get<double>();
}

Result<std::uint64_t> u64(const Json& value) {
  return unsigned_value<std::uint64_t>(value, "u64");
}
Result<std::uint32_t> u32(const Json& value) {
  return unsigned_value<std::uint32_t>(value, "u32");
}
Result<std::uint16_t> u16(const Json& value) {
  return unsigned_value<std::uint16_t>(value, "u16");
}
Result<std::uint8_t> u8(const Json& value) {
  return unsigned_value<std::uint8_t>(value, "u8");
}

// The unsigned case comes first so that 9223372036854775808, one above the maximum, is refused as
// an invalid value instead of wrapping to a negative number.
Result<std::int64_t> i64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return err(invalid_value(value, "i64"));
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return err(invalid_type(value, "i64"));
}

Result<std::vector<std::string>> string_list(const Json& value) {
  return list(value, string);
}

// The record keeps a pointer to `value` and views of the field names, so both must outlive it. The
// order of `fields` matters: it gives each field its position when the value is an array.
Result<Record> Record::open(const Json& value, std::string_view struct_name,
                            std::vector<std::string_view> fields) {
  Record record;
  record.value_ = &value;
  record.struct_name_ = std::string(struct_name);
  record.fields_ = std::move(fields);
  // An array has no names to repeat, so it skips the duplicate check; its length is judged later
  // by missing and finish.
  if (value.is_array()) {
    record.array_ = true;
    return record;
  }
  if (!value.is_object()) return err(invalid_type(value, "struct " + record.struct_name_));
  const auto duplicates = value.find(std::string(util::kDuplicateMembersKey));
  if (duplicates != value.end() && duplicates->is_array()) {
    for (const Json& name : *duplicates) {
      if (!name.is_string()) continue;
      // Only a repeated name that the struct declares is an error; repeats of unknown members
      // pass.
      for (const std::string_view field : record.fields_) {
        if (field == name.get<std::string>())
          return err("duplicate field `" + std::string(field) + "`");
      }
    }
  }
  return record;
}

// Answers null for an absent member but returns a JSON null as it is. With fields x, y, z and the
// array [1,2], "y" finds 2 and "z" finds nothing.
const Json* Record::raw(std::string_view name) const {
  if (array_) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == name) return i < value_->size() ? &(*value_)[i] : nullptr;
    }
    return nullptr;
  }
  const auto it = value_->find(std::string(name));
  return it == value_->end() ? nullptr : &*it;
}

// Treats a JSON null like an absent member; a caller that must tell them apart uses raw.
const Json* Record::get(std::string_view name) const {
  const Json* member = raw(name);
  return member && !member->is_null() ? member : nullptr;
}

// For an array of one element and three fields the text ends in "with 3 elements" and starts with
// "invalid length 1".
std::string Record::missing(std::string_view name) const {
  if (!array_) return "missing field `" + std::string(name) + "`";
  // Members are read in order, so the first missing one sits just past the array's end.
  return "invalid length " + std::to_string(value_->size()) + ", expected struct " + struct_name_ +
         " with " + std::to_string(fields_.size()) + " elements";
}

// Three elements for two fields are refused here. Unknown members of an object are not reported,
// and too short an array is left to missing, since a field may be optional.
Status<> Record::finish() const {
  if (array_ && value_->size() > fields_.size()) {
    return err("invalid length " + std::to_string(value_->size()) +
               ", expected fewer elements in array");
  }
  return ok_status();
}

}  // namespace tevra::json_read
