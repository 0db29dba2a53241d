// What the shell's plugins share when they answer commands: the outcome type, the answer, and
// the texts that tell an admitted command that cannot run here from one the table refused.
#pragma once

#include <string>
#include <string_view>

#include "command/args.h"
#include "command/declared.h"
#include "command/invoke.h"
#include "command/table.h"
#include "shell/app.h"
#include "shell/window.h"
#include "util/result.h"

namespace tevra::shell {

// A command's answer, or its rejection value (a message string as a rule).
using PluginOutcome = Result<command::AnswerJson, command::AnswerJson>;

inline Err<command::AnswerJson> reject_with(std::string message) {
  return Err<command::AnswerJson>{command::AnswerJson(std::move(message))};
}

// The web view a call came from; every caller the shell hands a command is one of its views.
inline std::shared_ptr<WebView> calling_webview(const command::InvokeRequest& request) {
  return std::dynamic_pointer_cast<WebView>(request.webview);
}

inline void answer_request(const command::InvokeRequest& request, PluginOutcome outcome) {
  if (outcome) {
    request.responder.resolve(std::move(*outcome));
  } else {
    request.responder.reject(std::move(outcome).error());
  }
}

// A plugin command's arm: reads its arguments, runs `body` with the application and answers
// what the body answers.
template <class Body>
command::DirectArm plugin_arm(Body body) {
  return [body = std::move(body)](const command::Host& host, command::InvokeRequest& request) {
    command::Args args(request.command, request);
    answer_request(request, body(AppHandle::of(host), request, args));
  };
}

// A declared command of a plugin: its arguments are decoded as declared, then `body(app, request,
// args)` answers.
template <class Decl, class Body>
void add_plugin_command(command::CommandTable& table, Body body) {
  command::add_direct_arm<Decl>(
      table,
      plugin_arm([body = std::move(body)](const AppHandle& app, command::InvokeRequest& request,
                                          command::Args& args) -> PluginOutcome {
        auto decoded = Decl::decode(request, args);
        if (!decoded) return reject_with(std::move(decoded).error());
        return body(app, request, std::move(*decoded));
      }));
}

// A declared command of a plugin that answers by itself, later (a dialog, a child process): a
// refusal of its arguments is answered here, then `body(app, request, args)` takes the request
// over.
template <class Decl, class Body>
void add_plugin_arm(command::CommandTable& table, Body body) {
  command::add_direct_arm<Decl>(
      table, [body = std::move(body)](const command::Host& host, command::InvokeRequest& request) {
        const command::Args args(request.command, request);
        auto decoded = Decl::decode(request, args);
        if (!decoded) return answer_request(request, reject_with(std::move(decoded).error()));
        body(AppHandle::of(host), request, std::move(*decoded));
      });
}

// "plugin:tray|new is not supported on this platform": the command was admitted, but nothing
// on this system carries it out.
inline std::string not_supported_on_platform(std::string_view plugin, std::string_view command) {
  return "plugin:" + std::string(plugin) + "|" + std::string(command) +
         " is not supported on this platform";
}

}  // namespace tevra::shell
