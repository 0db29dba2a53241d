#include "command/invoke.h"

#include "util/json_payload.h"

namespace tevra::command {

Status<> parse_body(InvokeBody& body) {
  auto* text = std::get_if<JsonText>(&body);
  if (!text) return ok_status();
  auto parsed = util::parse_payload(text->text);
  if (!parsed) return Err{parsed.error()};
  body = std::move(*parsed);
  return ok_status();
}

}  // namespace tevra::command
