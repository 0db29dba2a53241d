#include "shell/ipc.h"

#include <charconv>

#include "shell/embedded_scripts.h"
#include "shell/gtk_shell.h"
#include "util/json_payload.h"
#include "util/percent.h"
#include "util/utf8.h"

namespace tevra::shell {
namespace {

// The layout rides in the content type, which a cross-origin page may always read.
std::string text_member_content_type(std::size_t json_length, const command::TextMember& member) {
  return std::string(kJsonWithTextType) + "; json=" + std::to_string(json_length) +
         "; member=" + member.name;
}

SchemeResponse to_scheme_response(command::InvokeResponse response) {
  SchemeResponse out;
  out.headers["Access-Control-Allow-Origin"] = GtkShell::kAppOrigin;
  switch (response.kind) {
    case command::InvokeResponse::Kind::json:
      out.status = 200;
      out.content_type = "application/json";
      out.body = response.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    case command::InvokeResponse::Kind::json_text:
      out.status = 200;
      if (response.member) {
        out.content_type = text_member_content_type(response.text.size(), *response.member);
        out.body = std::move(response.text);
        out.body_tail = std::move(response.member->text);
        break;
      }
      out.content_type = "application/json";
      out.body = std::move(response.text);
      break;
    case command::InvokeResponse::Kind::json_stream:
      out.status = 200;
      out.content_type = "application/json";
      out.body_stream = std::move(response.stream);
      break;
    case command::InvokeResponse::Kind::bytes:
      out.status = 200;
      out.content_type = "application/octet-stream";
      out.body.assign(response.bytes.begin(), response.bytes.end());
      break;
    case command::InvokeResponse::Kind::rejection:
      out.status = 400;
      out.content_type = "application/json";
      out.body = response.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
  }
  return out;
}

std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace

std::optional<TextMemberLayout> text_member_layout(std::string_view content_type) {
  if (content_type.substr(0, kJsonWithTextType.size()) != kJsonWithTextType) return std::nullopt;
  constexpr std::string_view kJson = "; json=";
  constexpr std::string_view kMember = "; member=";
  std::string_view rest = content_type.substr(kJsonWithTextType.size());
  if (rest.substr(0, kJson.size()) != kJson) return std::nullopt;
  rest.remove_prefix(kJson.size());
  TextMemberLayout layout;
  const auto [end, error] =
      std::from_chars(rest.data(), rest.data() + rest.size(), layout.json_length);
  if (error != std::errc()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (rest.substr(0, kMember.size()) != kMember) return std::nullopt;
  layout.member = std::string(rest.substr(kMember.size()));
  return layout;
}

std::string bridge_script() {
  return std::string(generated::bridge_script());
}

std::string event_script(std::string_view event, const nlohmann::ordered_json& payload) {
  const nlohmann::json name = std::string(event);
  return "window.__TEVRA_IPC__ && window.__TEVRA_IPC__.event(" +
         name.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", " +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

void handle_ipc_request(const AppHandle& app, SchemeRequest request, SchemeResponder responder) {
  if (request.method == "OPTIONS") {
    SchemeResponse preflight{204, "text/plain", {}, {}};
    preflight.headers["Access-Control-Allow-Origin"] = GtkShell::kAppOrigin;
    preflight.headers["Access-Control-Allow-Methods"] = "POST";
    preflight.headers["Access-Control-Allow-Headers"] = "Content-Type, Tevra-Path, Tevra-Root";
    // The answer never changes, so the engine may keep it: without this it asks again after
    // five seconds, a round trip through the main thread before every call of a quiet page.
    preflight.headers["Access-Control-Max-Age"] = "86400";
    responder.respond(std::move(preflight));
    return;
  }
  std::string_view path = request.path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string command = util::percent_decode_lossy(path);
  auto reject = [&](std::string message) {
    responder.respond(
        to_scheme_response({command::InvokeResponse::Kind::rejection, std::move(message), {}}));
  };

  // Only the top frame of window "main", on the application's own origin, may call. A user's
  // document in a child frame has another origin ("null" when sandboxed) and runs nothing.
  const auto origin = request.headers.find("origin");
  const bool local = origin != request.headers.end() && origin->second == GtkShell::kAppOrigin;
  if (!request.webview || request.webview->window_label() != "main" || !local ||
      request.method != "POST") {
    reject(not_allowed(command));
    return;
  }

  command::InvokeRequest invoke;
  invoke.command = command;
  invoke.webview = request.webview;
  invoke.headers = std::move(request.headers);
  const auto type = invoke.headers.find("content-type");
  if (type != invoke.headers.end() && type->second.rfind("application/octet-stream", 0) == 0) {
    invoke.body = command::Bytes(request.body.begin(), request.body.end());
  } else {
    invoke.body = command::JsonText{std::move(request.body)};
  }
  invoke.responder = command::Responder([responder](command::InvokeResponse response) {
    responder.respond(to_scheme_response(std::move(response)));
  });

  // Every call passes the permission table: plugin commands need a grant for the calling
  // window; the application's own commands from its own pages pass unchecked.
  const CommandCaller caller{request.webview->window_label(), request.webview->label(), true, {}};
  const auto& authority = app.context().authority;
  if (!authority || !authority->decide(command, caller).admitted) {
    reject(not_allowed(command));
    return;
  }
  if (command.rfind("plugin:", 0) == 0) {
    if (auto parsed = command::parse_body(invoke.body); !parsed) {
      reject("invalid args for command `" + command + "`: " + parsed.error());
      return;
    }
    const std::string_view rest = std::string_view(command).substr(7);
    const auto bar = rest.find('|');
    Plugin* plugin = bar == std::string_view::npos ? nullptr : app.plugin(rest.substr(0, bar));
    // A plugin's table knows its commands by their names after the bar.
    if (plugin) invoke.command = std::string(rest.substr(bar + 1));
    if (!plugin || !command::dispatch_command(app, plugin->commands(), invoke)) {
      if (!invoke.responder.answered()) reject(not_found(command));
    }
    return;
  }
  // The application's own commands from its own pages reach the dispatcher unchecked.
  if (!app.core()->invoke || !app.core()->invoke(app, invoke)) {
    if (!invoke.responder.answered()) reject(not_found(command));
  }
}

}  // namespace tevra::shell
