/*
 * Turns the payload or headers of one command call into typed values, with a complete rejection
 * text on failure. The constructor parses a text body once and keeps any error for later. Each
 * read by key then goes through payload() to find the JSON, through a lookup to find the member,
 * and through a reader that converts it. Lookups return errors already wrapped with key and
 * command, while readers return a bare reason that is wrapped once by the caller. Header reads
 * bypass the payload, so they also work beside a body of raw bytes.
 */
#include "command/args.h"

#include <cctype>

#include "util/json_payload.h"
#include "util/path_text.h"
#include "util/percent.h"

namespace tevra::command {

// Keeps a reference to `request`, which must therefore outlive this object.
Args::Args(std::string_view command, const InvokeRequest& request)
    : command_(command), request_(request) {
  if (const auto* text = std::get_if<JsonText>(&request.body)) {
    auto parsed = util::parse_payload(text->text);
    if (parsed) {
      text_payload_ = std::move(*parsed);
    } else {
      text_payload_error_ = std::move(parsed).error();
    }
  }
}

std::string Args::wrap(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(reason);
}

// The key serves only the error text. The returned pointer leads into the request or into this
// object, so it is valid only while both exist.
Result<const nlohmann::json*> Args::payload(std::string_view key) const {
  if (const auto* parsed = std::get_if<nlohmann::json>(&request_.body)) return parsed;
  if (text_payload_) return &*text_payload_;
  // A stored error marks a text body that failed to parse. With neither a value nor an error, the
  // body must be bytes.
  if (!text_payload_error_.empty()) return err(wrap(key, text_payload_error_));
  return err(wrap(key, "command " + command_ + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload"));
}

// There are three outcomes: an error, a null pointer for an absent value, and a pointer to the
// member. Callers therefore test the Result first and the pointer second.
Result<const nlohmann::json*> Args::lookup_optional(std::string_view key) const {
  auto found = payload(key);
  if (!found) return found;
  const nlohmann::json* payload = *found;
  // A payload that is an array or a plain value has no keys, so an optional key counts as missing
  // and is no error.
  if (!payload->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  const auto it = payload->find(std::string(key));
  if (it == payload->end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

// Unlike lookup_optional, a key that holds null counts as found, and the reader decides what to
// make of the null.
Result<const nlohmann::json*> Args::lookup(std::string_view key) const {
  auto found = payload(key);
  if (!found) return found;
  const nlohmann::json* payload = *found;
  if (payload->is_object()) {
    if (const auto it = payload->find(std::string(key)); it != payload->end()) return &*it;
  }
  return err(wrap(key, "command " + command_ + " missing required key " + std::string(key)));
}

Result<std::string> Args::text(std::string_view key) const {
  return read(key, json_read::string);
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  auto member = lookup_optional(key);
  // This error is already wrapped; wrapping it again would repeat the "invalid args" prefix.
  if (!member) return Err{std::move(member).error()};
  if (!*member) return std::optional<std::string>{};
  auto value = json_read::string(**member);
  if (!value) return Err{wrap(key, value.error())};
  return std::optional<std::string>(std::move(*value));
}

Result<bool> Args::boolean(std::string_view key) const {
  return read(key, json_read::boolean);
}
Result<bool> Args::optional_boolean(std::string_view key, bool fallback) const {
  auto member = lookup_optional(key);
  if (!member) return Err{std::move(member).error()};
  // The fallback covers only a missing or null member. A value of the wrong type is still
  // rejected.
  if (!*member) return fallback;
  auto value = json_read::boolean(**member);
  if (!value) return Err{wrap(key, value.error())};
  return *value;
}
Result<double> Args::number(std::string_view key) const {
  return read(key, json_read::f64);
}
Result<std::uint64_t> Args::u64(std::string_view key) const {
  return read(key, json_read::u64);
}
Result<std::uint32_t> Args::u32(std::string_view key) const {
  return read(key, json_read::u32);
}

Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
  return read(key, json_read::string_list);
}

// Expects a JSON array with one number per byte: [72, 105] gives the two bytes of "Hi".
Result<Bytes> Args::bytes(std::string_view key) const {
  return read(key, [](const nlohmann::json& v) { return json_read::list(v, json_read::u8); });
}

// Each array element is one code unit, so a character outside the basic plane takes two, such as
// 55357 and 56832.
Result<std::vector<std::uint16_t>> Args::utf16(std::string_view key) const {
  return read(key, [](const nlohmann::json& v) { return json_read::list(v, json_read::u16); });
}

// Returns a copy, so the result may outlive the request. A null member comes back as JSON null,
// whereas optional_value reports it as absent.
Result<nlohmann::json> Args::value(std::string_view key) const {
  return read(key, [](const nlohmann::json& v) -> Result<nlohmann::json> { return v; });
}

Result<std::optional<nlohmann::json>> Args::optional_value(std::string_view key) const {
  return optional(key, [](const nlohmann::json& v) -> Result<nlohmann::json> { return v; });
}

Result<std::string> Args::header_text(std::string_view key, std::string_view header) const {
  // The lookup uses lower case, so "X-Name" is found under "x-name"; the error texts keep the
  // caller's spelling.
  std::string lower(header);
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = request_.headers.find(lower);
  if (found == request_.headers.end()) {
    return err(
        wrap(key, "command " + command_ + " missing required header " + std::string(header)));
  }
  auto decoded = util::percent_decode_header(found->second);
  if (!decoded) {
    return err(wrap(key, "invalid value: header " + std::string(header) +
                             ", expected percent-encoded UTF-8 text"));
  }
  return std::move(*decoded);
}

Result<std::string> Args::header_path(std::string_view key, std::string_view header) const {
  auto text = header_text(key, header);
  if (!text) return text;
  return util::text_to_path(*text);
}

Result<Channel> Args::channel(std::string_view key) const {
  const auto webview = request_.webview;
  // Capturing `webview` by reference works because read() calls the reader before it returns. The
  // channel sends to the web view that made this call.
  return read(key, [&webview](const nlohmann::json& v) -> Result<Channel> {
    if (v.is_string()) {
      if (const auto id = parse_channel_reference(v.get<std::string>())) {
        return Channel(webview, *id);
      }
    }
    // Reached both by values that are not strings and by strings that are no channel reference.
    return err(
        json_read::invalid_type(v, "a string of the form " + std::string(kChannelPrefix) + "<id>"));
  });
}

}  // namespace tevra::command
