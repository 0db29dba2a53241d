/*
 * Parses text through the library's event interface into a JSON value, with open containers kept
 * on an explicit stack. A finished value goes into the container on top, or becomes the root when
 * none is open. Names given twice are stored inside their object under a reserved key, which
 * first_duplicate_member reads and to_plain_json leaves out.
 */
#include "util/json_payload.h"

#include <cstdint>
#include <vector>

namespace tevra::util {
namespace {

using Json = nlohmann::json;

// Builds the document like the library's own DOM parser, noting duplicated members.
class PayloadBuilder final : public nlohmann::json_sax<Json> {
 public:
  Json root;
  // Set by a syntax error or by the depth limit; either one ends the parse with false.
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    stack_.push_back({Json::object(), {}, {}, true});
    return true;
  }
  bool key(string_t& name) override {
    Frame& frame = stack_.back();
    // An earlier member of this name is already stored by now, since its value came before this
    // key. A name given three times is noted twice.
    if (frame.value.contains(name)) frame.duplicates.push_back(name);
    frame.key = std::move(name);
    return true;
  }
  bool end_object() override {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!frame.duplicates.empty()) {
      // {"a":1,"a":2} ends up with "a" as 2 and the list ["a"] under the reserved key. Objects
      // without repeats do not get that key.
      frame.value[std::string(kDuplicateMembersKey)] = std::move(frame.duplicates);
    }
    // The frame is popped first, so that put sees the parent and not the object being closed.
    return put(std::move(frame.value));
  }
  bool start_array(std::size_t) override {
    if (!enter()) return false;
    stack_.push_back({Json::array(), {}, {}, false});
    return true;
  }
  bool end_array() override {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(frame.value));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  struct Frame {
    Json value;
    std::string key;
    std::vector<std::string> duplicates;
    bool is_object;
  };

  // One level deeper; refused beyond the limit, which stops the parse at once.
  bool enter() {
    // The stack holds the containers already open, so the 512th is still accepted and the 513th
    // refused.
    if (stack_.size() < kMaxJsonDepth) return true;
    error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return false;
  }

  bool put(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
    } else if (stack_.back().is_object) {
      // Assignment overwrites, so the last of several equal names wins.
      stack_.back().value[stack_.back().key] = std::move(value);
    } else {
      stack_.back().value.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Frame> stack_;
};

}  // namespace

Result<nlohmann::json> parse_payload(std::string_view text) {
  PayloadBuilder builder;
  // A failed parse gives only the reason; the partly built root is dropped with the builder.
  if (!Json::sax_parse(text, &builder)) {
    return err(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  }
  return std::move(builder.root);
}

// Recurses once per level, which is why the depth of `value` has to be bounded beforehand.
nlohmann::ordered_json to_plain_json(const nlohmann::json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      // The source object iterates in sorted name order, so the result keeps that order and not
      // the one of the original text.
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      for (const auto& [name, member] : value.items()) {
        if (name != kDuplicateMembersKey) out[name] = to_plain_json(member);
      }
      return out;
    }
    case Json::value_t::array: {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const Json& element : value) out.push_back(to_plain_json(element));
      return out;
    }
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return value.get<bool>();
    // Signed and unsigned integers are read separately, so that values above the signed 64-bit
    // maximum survive unchanged.
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::binary:
      return nlohmann::ordered_json::binary(value.get_binary());
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
  }
  return nullptr;
}

// Values that are not objects, and objects without the bookkeeping list, answer none.
std::optional<std::string> first_duplicate_member(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(kDuplicateMembersKey));
  if (it == object.end() || !it->is_array() || it->empty()) return std::nullopt;
  return (*it)[0].get<std::string>();
}

}  // namespace tevra::util
