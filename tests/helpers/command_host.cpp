// The program's commands without a window, for the page's tests: the real dispatcher, the real
// command transport (permission table, plugin routing, rejection bodies) and every landed
// subsystem's commands, over a GLib main loop and the blocking pool.
//
// Line protocol: one JSON value per line, UTF-8, "\n"-terminated.
//
//   stdin, a call:        {"id": 7, "cmd": "fs_read_text_file", "args": {"path": "/a.md"}}
//                         Optional: "bytes" (base64) sends raw bytes instead of "args" (the
//                         page's Uint8Array arguments), with "headers" ({"Tevra-Path": ...}).
//   stdout, an answer:    {"id": 7, "ok": true, "value": <the JSON answer>}
//                         A raw byte answer: {"id": 7, "ok": true, "value": "<base64>",
//                         "encoding": "base64"}.
//   stdout, a rejection:  {"id": 7, "ok": false, "status": 400, "body": <the rejection>}
//                         The body is what the page's bridge rejects with: a message string
//                         ("Command nope not found", "... not allowed by ACL", a command's own
//                         message) or a CommandError {"error_type": ..., "message": ...}.
//   stdout, an event:     {"event": "fs:change", "payload": {...}} (also "fs:scan-progress").
//   stdout, a channel:    {"callback": 3, "data": {"index": 0, "message": ...}}
//   stdout, a bad line:   {"id": <id or null>, "ok": false, "status": 400,
//                          "body": "command host: <reason>"}
//
// Ids are the caller's (any JSON value) and come back unchanged; answers may arrive in any
// order. End of stdin stops the host once every call made so far has been answered.
//
// Dialogs answer from TEVRA_DIALOG_PRESET (see shell/dialog_preset.h); without it a dialog
// call is refused rather than shown. Per-user folders come from the environment (HOME and
// XDG_*), which the caller points at a temporary folder.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "headless_app.h"
#include "platform/glib_ptr.h"
#include "shell/app.h"
#include "shell/dialog_preset.h"
#include "shell/ipc.h"

namespace {

using Json = nlohmann::ordered_json;
namespace shell = tevra::shell;

// One line at a time on stdout, from any thread.
class LineWriter {
 public:
  void write(const Json& line) {
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  // A line already written as JSON text.
  void write_text(std::string text) {
    text += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

std::string encode_base64(std::string_view bytes) {
  const tevra::platform::GCharPtr text(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return std::string(text.get());
}

bool decode_base64(const std::string& text, std::string& out) {
  for (const char c : text) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return false;
  }
  gsize length = 0;
  const std::unique_ptr<guchar, tevra::platform::GlibFree<g_free>> bytes(
      g_base64_decode(text.c_str(), &length));
  out.assign(reinterpret_cast<const char*>(bytes.get()), length);
  return true;
}

constexpr std::string_view kChannelScript =
    "window.__TEVRA_IPC__ && window.__TEVRA_IPC__.runCallback(";

// Channel messages, which the program runs as scripts in the page, become lines.
void write_channel_message(LineWriter& out, std::string_view script) {
  if (!script.starts_with(kChannelScript)) return;
  std::string_view rest = script.substr(kChannelScript.size());
  const auto comma = rest.find(", ");
  if (comma == std::string_view::npos || !rest.ends_with(");")) return;
  Json id = Json::parse(rest.substr(0, comma), nullptr, false);
  Json data = Json::parse(rest.substr(comma + 2, rest.size() - comma - 4), nullptr, false);
  if (id.is_discarded() || data.is_discarded()) return;
  out.write(Json{{"callback", std::move(id)}, {"data", std::move(data)}});
}

Json rejection_line(const Json& id, std::string reason) {
  return Json{{"id", id}, {"ok", false}, {"status", 400}, {"body", "command host: " + reason}};
}

Json answer_line(const Json& id, const shell::SchemeResponse& response) {
  // An answer whose text member travelled apart reads as the whole value, as the page reads it.
  if (auto layout = shell::text_member_layout(response.content_type)) {
    const std::string body = response.body + response.body_tail;
    Json value = Json::parse(body.substr(0, layout->json_length), nullptr, false);
    if (value.is_object()) {
      value[layout->member] = body.substr(layout->json_length);
      return Json{{"id", id}, {"ok", true}, {"value", std::move(value)}};
    }
  }
  const bool json = response.content_type.rfind("application/json", 0) == 0;
  Json body = json ? Json::parse(response.body, nullptr, false) : Json(nullptr);
  if (json && body.is_discarded()) body = response.body;
  if (response.status < 200 || response.status >= 300) {
    return Json{{"id", id}, {"ok", false}, {"status", response.status}, {"body", std::move(body)}};
  }
  if (!json) {
    return Json{
        {"id", id}, {"ok", true}, {"value", encode_base64(response.body)}, {"encoding", "base64"}};
  }
  return Json{{"id", id}, {"ok", true}, {"value", std::move(body)}};
}

// A successful JSON answer that the JSON library refuses only for what JavaScript reads well: a
// string escape of a lone surrogate (a snippet cut through a pair). It goes out as written, so
// the page's tests read the same units the page would.
std::optional<std::string> verbatim_answer_line(const Json& id,
                                                const shell::SchemeResponse& response) {
  if (response.status < 200 || response.status >= 300) return std::nullopt;
  if (response.content_type.rfind("application/json", 0) != 0) return std::nullopt;
  if (shell::text_member_layout(response.content_type)) return std::nullopt;
  if (response.body.find("\\ud") == std::string::npos) return std::nullopt;
  if (Json::accept(response.body)) return std::nullopt;
  return R"({"id":)" + id.dump() + R"(,"ok":true,"value":)" + response.body + "}";
}

class Host {
 public:
  Host(const shell::AppHandle& app, LineWriter& out, GMainLoop* loop)
      : app_(app),
        out_(out),
        loop_(loop),
        webview_(std::make_shared<tevra::headless::HeadlessWebView>(
            [&out](std::string script) { write_channel_message(out, script); })) {}

  // On the main thread, one line of stdin.
  void handle_line(const std::string& line) {
    Json call = Json::parse(line, nullptr, false);
    if (call.is_discarded() || !call.is_object()) {
      out_.write(rejection_line(nullptr, "the line is not a JSON object"));
      return;
    }
    const Json id = call.contains("id") ? call["id"] : Json(nullptr);
    if (!call.contains("cmd") || !call["cmd"].is_string() ||
        call["cmd"].get<std::string>().empty()) {
      out_.write(rejection_line(id, "the call has no command name (\"cmd\")"));
      return;
    }
    shell::SchemeRequest request =
        tevra::headless::ipc_request(call["cmd"].get<std::string>(), {}, webview_);
    if (call.contains("bytes")) {
      if (!call["bytes"].is_string() ||
          !decode_base64(call["bytes"].get<std::string>(), request.body)) {
        out_.write(rejection_line(id, "\"bytes\" is not base64 text"));
        return;
      }
      request.headers["content-type"] = "application/octet-stream";
    } else {
      const Json args = call.contains("args") ? call["args"] : Json::object();
      request.body = args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      request.headers["content-type"] = "application/json";
    }
    if (call.contains("headers") && call["headers"].is_object()) {
      for (const auto& [name, value] : call["headers"].items()) {
        if (!value.is_string()) continue;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
        request.headers[lower] = value.get<std::string>();
      }
    }
    pending_ += 1;
    shell::handle_ipc_request(app_, std::move(request),
                              shell::SchemeResponder([this, id](shell::SchemeResponse response) {
                                answered(id, std::move(response));
                              }));
  }

  // An answer still being written is read to its end on a thread of its own: its writer may
  // be the thread that answered.
  void answered(const Json& id, shell::SchemeResponse response) {
    auto write = [this, id](shell::SchemeResponse whole) {
      if (whole.body_stream) whole.body = whole.body_stream->read_all();
      if (auto line = verbatim_answer_line(id, whole)) {
        out_.write_text(std::move(*line));
      } else {
        out_.write(answer_line(id, whole));
      }
      app_.post_to_main([this] {
        pending_ -= 1;
        stop_when_done();
      });
    };
    if (!response.body_stream) {
      write(std::move(response));
      return;
    }
    std::thread(write, std::move(response)).detach();
  }

  // On the main thread: stdin has ended.
  void input_ended() {
    input_ended_ = true;
    stop_when_done();
  }

 private:
  void stop_when_done() {
    if (input_ended_ && pending_ == 0) g_main_loop_quit(loop_);
  }

  shell::AppHandle app_;
  LineWriter& out_;
  GMainLoop* loop_;
  std::shared_ptr<tevra::headless::HeadlessWebView> webview_;
  std::size_t pending_ = 0;
  bool input_ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // Without a preset a dialog would need a display; with an empty one it is refused instead.
  setenv(shell::kDialogPresetVariable, "{}", 0);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  LineWriter out;
  std::atomic<int> exit_code{0};
  tevra::headless::HeadlessShell backend(
      [&out](std::string event, Json payload) {
        out.write(Json{{"event", std::move(event)}, {"payload", std::move(payload)}});
      },
      [&exit_code, loop](int code) {
        exit_code = code;
        g_main_loop_quit(loop);
      });
  auto made = tevra::headless::make_headless_app(backend, {"tevra-command-host", "--automation"});
  if (!made) {
    std::fprintf(stderr, "command host: %s\n", made.error().c_str());
    return 1;
  }
  const shell::AppHandle app = std::move(*made);

  Host host(app, out, loop);
  // Lines are read on a thread of their own and handled on the main loop, in order.
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      app.post_to_main([&host, line] { host.handle_line(line); });
    }
    app.post_to_main([&host] { host.input_ended(); });
  });
  reader.detach();

  g_main_loop_run(loop);
  std::fflush(stdout);
  // Blocking work still running (a watch, say) is not waited for.
  std::_Exit(exit_code);
}
