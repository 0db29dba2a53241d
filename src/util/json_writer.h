// Writes JSON text straight from a command's own records, for answers too large to build as a
// JSON value first (a scan of a hundred thousand files, a note of many megabytes): members in
// the order they are written, no white space, strings escaped as JSON requires and every other
// character written as UTF-8, invalid UTF-8 written as U+FFFD, a number that is not finite
// written as null. The page reads it as it would read the same value written by a JSON library.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::util {

class JsonWriter {
 public:
  // `expected_size`: room to reserve, when the caller can tell.
  explicit JsonWriter(std::size_t expected_size = 0);

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The next member's name; its value follows.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  // A string known to be valid UTF-8 (a decoded text): it is not checked again.
  JsonWriter& valid_string(std::string_view text);
  // A string of UTF-16 code units, kept unit for unit: a pair of surrogates is written as its
  // character in UTF-8, a lone surrogate as its \u escape (the page reads it back as that unit).
  JsonWriter& utf16_string(std::u16string_view units);
  JsonWriter& boolean(bool value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& unsigned_integer(std::uint64_t value);
  // The shortest decimal form that reads back as the same number.
  JsonWriter& number(double value);
  JsonWriter& null();
  // A small value built as JSON already.
  JsonWriter& json(const nlohmann::ordered_json& value);

  // The number of bytes written so far.
  std::size_t size() const { return out_.size(); }

  // The text written; the writer is empty afterwards.
  std::string take();
  // The text written since the last call, for a writer that sends its text on in pieces: the
  // values still open stay open, and what follows is written as if nothing had been taken.
  std::string take_written();

 private:
  void before_value();
  void escaped(std::string_view text, bool known_valid);
  void escaped_unit(char16_t unit);

  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing written into it yet
  bool after_key_ = false;
};

}  // namespace tevra::util
