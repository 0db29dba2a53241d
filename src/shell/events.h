// Events the shell hands to the application: run events, window events, page loads, menus.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "shell/window.h"

namespace tevra::shell {

struct WindowEvent {
  enum class Kind { moved, resized, close_requested, destroyed, focused, unfocused };
  Kind kind;
  PhysicalPosition position;  // moved
  PhysicalSize size;          // resized
  bool focused = false;
};

namespace run_event {
struct Ready {};
struct Window {
  std::string label;
  WindowEvent event;
};
struct ExitRequested {
  std::optional<int> code;
};
struct Exit {};
}  // namespace run_event

using RunEvent =
    std::variant<run_event::Ready, run_event::Window, run_event::ExitRequested, run_event::Exit>;

struct PageLoadPayload {
  enum class Event { started, finished };
  std::string url;
  Event event;
};

struct MenuEvent {
  std::string id;
};

}  // namespace tevra::shell
