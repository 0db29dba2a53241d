// Custom URI scheme requests and their asynchronous answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/unique_fd.h"
#include "shell/window.h"
#include "util/chunk_stream.h"

namespace tevra::shell {

struct SchemeRequest {
  std::string method;                          // "GET", "POST" ...
  std::string uri;                             // the whole request URI
  std::string path;                            // percent-encoded, starts with "/"
  std::string query;                           // without "?"
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::shared_ptr<WebView> webview;  // null when the web view is gone
};

// A body the engine reads from an open file as it needs it: `length` bytes from the file's
// current offset, never held whole in memory. `keep_alive` goes with the file once the engine
// is done (a read slot that stays taken while the file is read).
struct SchemeFileBody {
  platform::UniqueFd fd;
  std::uint64_t length = 0;
  std::shared_ptr<void> keep_alive;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type = "application/octet-stream";  // empty: no Content-Type header
  std::map<std::string, std::string> headers;
  std::string body;
  // Sent after `body` as a second part, never joined to it: a note's text of many megabytes
  // follows its answer's JSON without being copied once more.
  std::string body_tail;
  std::shared_ptr<SchemeFileBody> file_body;  // when set, the body is read from it instead
  // When set, the body is read from it as its writer goes on, its length unknown.
  std::shared_ptr<util::ChunkStream> body_stream;
};

// Answers one scheme request exactly once, from any thread.
class SchemeResponder {
 public:
  using Sink = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink);
  void respond(SchemeResponse response) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tevra::shell
