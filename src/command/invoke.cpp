/*
 * Parses a request's JSON arguments when a reader asks for them, and folds an answer's separate
 * text member back into its JSON.
 */
#include "command/invoke.h"

#include "util/json_payload.h"
#include "util/json_writer.h"

namespace tevra::command {

Status<> parse_body(InvokeBody& body) {
  auto* text = std::get_if<JsonText>(&body);
  if (!text) return ok_status();
  auto parsed = util::parse_payload(text->text);
  // The body is still the unparsed JsonText after a failure.
  if (!parsed) return Err{parsed.error()};
  body = std::move(*parsed);
  return ok_status();
}

std::string joined_json_text(const std::string& text, const TextMember& member) {
  util::JsonWriter value(member.text.size() + 2);
  const std::string escaped = value.valid_string(member.text).take();
  constexpr std::size_t kPlaceholder = 4;  // "null"
  std::string joined;
  joined.reserve(text.size() + escaped.size());
  // With {"a":null} and at = 5, bytes 0 to 4 are copied, then the string, then the rest from byte
  // 9, the closing brace.
  joined.append(text, 0, member.at).append(escaped).append(text, member.at + kPlaceholder);
  return joined;
}

}  // namespace tevra::command
