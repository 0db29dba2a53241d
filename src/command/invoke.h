// One named command call of the page: its name, its payload, the page it came from and the
// responder that must be answered exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/chunk_stream.h"
#include "util/result.h"

namespace tevra::command {

using Bytes = std::vector<std::uint8_t>;

// Answers keep their members in the order the command writes them.
using AnswerJson = nlohmann::ordered_json;

// JSON arguments still as the page sent them: parsed by whoever reads them, so that a large
// payload (a note's content) is not parsed on the event-loop thread.
struct JsonText {
  std::string text;
};

// One text member of an answer's top-level object, kept out of the answer's JSON text: the JSON
// holds `null` at byte `at` in its place, and the text travels after the JSON as it stands. A
// note of many megabytes then costs the page one UTF-8 decoding instead of a decoding and a JSON
// parse of the same bytes, and costs this side no escaping.
struct TextMember {
  std::string name;
  std::size_t at = 0;
  std::string text;  // valid UTF-8
};

// An answer written as JSON text with one text member apart.
struct JsonTextWithMember {
  std::string text;
  TextMember member;
};

// The same answer as one JSON text, for readers that take JSON alone.
std::string joined_json_text(const std::string& text, const TextMember& member);

// A JSON object of arguments (parsed or not yet), or raw bytes.
using InvokeBody = std::variant<nlohmann::json, Bytes, JsonText>;

// Parses a JsonText body in place; answers the parse error, if any.
Status<> parse_body(InvokeBody& body);

struct InvokeResponse {
  // `json_text`: the answer already written as JSON text, for answers too large to build as a
  // value first; the page reads it as it reads a `json` answer. `json_stream`: the same text
  // still being written into `stream` while it travels.
  enum class Kind { json, json_text, bytes, rejection, json_stream };
  Kind kind = Kind::json;
  AnswerJson value;  // the answer or the rejection value
  Bytes bytes;
  std::string text;
  std::optional<TextMember> member;  // of a `json_text` answer
  std::shared_ptr<util::ChunkStream> stream;
};

class Responder {
 public:
  using Sink = std::function<void(InvokeResponse)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(AnswerJson value) const { send({InvokeResponse::Kind::json, std::move(value), {}}); }
  void resolve_text(std::string json_text, std::optional<TextMember> member = {}) const {
    send({InvokeResponse::Kind::json_text, nullptr, {}, std::move(json_text), std::move(member)});
  }
  // Answers with JSON text the caller goes on writing into `stream` and then closes.
  void resolve_stream(std::shared_ptr<util::ChunkStream> stream) const {
    InvokeResponse response{InvokeResponse::Kind::json_stream, nullptr, {}};
    response.stream = std::move(stream);
    send(std::move(response));
  }
  void resolve_bytes(Bytes bytes) const {
    send({InvokeResponse::Kind::bytes, nullptr, std::move(bytes)});
  }
  void reject(AnswerJson value) const {
    send({InvokeResponse::Kind::rejection, std::move(value), {}});
  }
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };

  void send(InvokeResponse response) const {
    if (!state_ || state_->answered.exchange(true)) return;  // exactly once
    state_->sink(std::move(response));
  }

  std::shared_ptr<State> state_;
};

// The web view a call came from, as far as commands see it: its labels, and its top frame,
// where channel messages are delivered. The shell's web views are such views.
class PageView {
 public:
  virtual ~PageView() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  // Runs a script in the top frame of the current page; nothing is answered.
  virtual void evaluate_script(std::string script) = 0;
};

struct InvokeRequest {
  std::string command;
  InvokeBody body = nlohmann::json::object();
  std::map<std::string, std::string> headers;  // lower-case names
  std::shared_ptr<PageView> webview;
  Responder responder;
};

}  // namespace tevra::command
