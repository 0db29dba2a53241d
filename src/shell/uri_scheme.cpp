/*
 * Copies of a responder share one state, so the first answer through any of them reaches the sink
 * and later ones are dropped.
 */
#include "shell/uri_scheme.h"

#include <atomic>

namespace tevra::shell {

struct SchemeResponder::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  Sink sink;
  std::atomic<bool> answered{false};
};

SchemeResponder::SchemeResponder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void SchemeResponder::respond(SchemeResponse response) const {
  // The atomic exchange lets a single one of several racing threads through.
  if (!state_ || state_->answered.exchange(true)) return;
  state_->sink(std::move(response));
}

}  // namespace tevra::shell
