// How a command ends: an answer (JSON or raw bytes) or a rejection, which is a plain message
// or a `CommandError`; and how either reaches the page.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "command/invoke.h"
#include "util/result.h"

namespace tevra::command {

using Json = nlohmann::ordered_json;

// The rejection record of the git commands, the folder scan and the sync commands.
struct CommandError {
  std::string error_type;
  std::string message;
  Json to_json() const { return Json{{"error_type", error_type}, {"message", message}}; }
};

using Rejection = std::variant<std::string, CommandError>;
using Answer = std::variant<Json, Bytes, JsonText, JsonTextWithMember>;
using Outcome = Result<Answer, Rejection>;

inline Outcome answer(Json value) {
  return Answer(std::move(value));
}
inline Outcome answer_bytes(Bytes bytes) {
  return Answer(std::move(bytes));
}
inline Outcome reject(std::string message) {
  return Err{Rejection(std::move(message))};
}
inline Outcome reject(CommandError error) {
  return Err{Rejection(std::move(error))};
}

// A body's result as an outcome: its value converted by `convert` to JSON (or to JSON text
// already written, for a large answer), or its error (a message or a CommandError) as the
// rejection.
template <class T, class E, class Convert>
Outcome answer_result(Result<T, E> result, Convert convert) {
  if (!result) return reject(std::move(result).error());
  return Answer(convert(std::move(*result)));
}
// A result whose value is the answer as it stands (JSON, a number, a flag ...).
template <class T, class E>
Outcome answer_result(Result<T, E> result) {
  return answer_result(std::move(result), [](T&& value) { return Json(std::move(value)); });
}
// A body that answers nothing: null on success.
template <class E>
Outcome answer_status(Result<Unit, E> result) {
  return answer_result(std::move(result), [](Unit) { return Json(nullptr); });
}

// Answers or rejects through the responder.
void respond(const Responder& responder, Outcome outcome);

}  // namespace tevra::command
