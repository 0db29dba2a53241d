/*
 * Hands a finished outcome to the page through the responder: an error becomes a rejection, and an
 * answer goes to the resolve call that fits the form it is held in.
 */
#include "command/outcome.h"

namespace tevra::command {

void respond(const Responder& responder, Outcome outcome) {
  if (!outcome) {
    std::visit(
        [&](auto& rejection) {
          using T = std::decay_t<decltype(rejection)>;
          if constexpr (std::is_same_v<T, CommandError>) {
            responder.reject(rejection.to_json());
          } else {
            // A plain message travels as a bare JSON string, without the error_type and message
            // members of a CommandError.
            responder.reject(Json(std::move(rejection)));
          }
        },
        outcome.error());
    // An outcome that holds an error has no value, so the visit below must not be reached.
    return;
  }
  std::visit(
      [&](auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Bytes>) {
          responder.resolve_bytes(std::move(value));
        } else if constexpr (std::is_same_v<T, JsonText>) {
          responder.resolve_text(std::move(value.text));
        } else if constexpr (std::is_same_v<T, JsonTextWithMember>) {
          responder.resolve_text(std::move(value.text), std::move(value.member));
        } else {
          responder.resolve(std::move(value));
        }
      },
      *outcome);
}

}  // namespace tevra::command
