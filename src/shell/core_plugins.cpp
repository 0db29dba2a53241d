#include "shell/core_plugins.h"

#include "shell/app.h"
#include "shell/gtk_window.h"
#include "shell/ipc.h"

namespace tevra::shell {
namespace {

const nlohmann::json* member(const InvokeRequest& request, const char* key) {
  const auto* body = std::get_if<nlohmann::json>(&request.body);
  if (!body || !body->is_object()) return nullptr;
  const auto it = body->find(key);
  return it == body->end() ? nullptr : &*it;
}

std::string text_member(const InvokeRequest& request, const char* key) {
  const auto* value = member(request, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::shared_ptr<GtkWindowImpl> calling_window(const AppHandle& app, const InvokeRequest& request) {
  if (!request.webview) return nullptr;
  return std::dynamic_pointer_cast<GtkWindowImpl>(app.get_window(request.webview->window_label()));
}

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  bool handle_command(const AppHandle& app, std::string_view command,
                      InvokeRequest& request) override {
    const std::string event = text_member(request, "event");
    if (command == "listen" || command == "unlisten") {
      if (event.empty()) {
        request.responder.reject(std::string("invalid args `event` for command `") +
                                 std::string(command) + "`: command " + std::string(command) +
                                 " missing required key event");
        return true;
      }
      if (event == kCloseRequestedEvent) {
        if (auto window = calling_window(app, request)) {
          const int delta = command == "listen" ? 1 : -1;
          window->set_close_listeners(std::max(0, window->close_listeners() + delta));
        }
      }
      const auto* handler = member(request, "handler");
      request.responder.resolve(command == "listen" && handler ? AnswerJson(*handler)
                                                               : AnswerJson(nullptr));
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      const auto* payload = member(request, "payload");
      app.emit(event, payload ? AnswerJson::parse(payload->dump()) : AnswerJson(nullptr));
      request.responder.resolve(nullptr);
      return true;
    }
    return false;
  }
};

class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  bool handle_command(const AppHandle& app, std::string_view command,
                      InvokeRequest& request) override {
    auto window = calling_window(app, request);
    if (!window) {
      request.responder.reject(std::string("window not found"));
      return true;
    }
    Status<> done = ok_status();
    if (command == "close") {
      done = window->close();
    } else if (command == "destroy") {
      done = window->destroy();
    } else {
      return false;
    }
    if (!done) {
      request.responder.reject(done.error());
    } else {
      request.responder.resolve(nullptr);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() {
  return std::make_unique<EventPlugin>();
}
std::unique_ptr<Plugin> make_window_plugin() {
  return std::make_unique<WindowPlugin>();
}

}  // namespace tevra::shell
