// The named-command transport: the page POSTs "ipc://localhost/<command>" with its arguments;
// events and channel messages travel back as scripts run in the top frame.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "command/channel.h"
#include "shell/app.h"
#include "shell/uri_scheme.h"

namespace tevra::shell {

// The page hears close requests of its window under this event name.
inline constexpr std::string_view kCloseRequestedEvent = "tv://close-requested";

// A JSON answer with one text member of its top-level object sent apart: the body is the JSON
// (with null in the member's place) and then the member's text as UTF-8. The content type reads
// "application/x-tevra-json-text; json=<bytes of the JSON>; member=<name>".
inline constexpr std::string_view kJsonWithTextType = "application/x-tevra-json-text";

struct TextMemberLayout {
  std::size_t json_length = 0;
  std::string member;
};

// The layout named by a content type of that kind; none for any other content type.
std::optional<TextMemberLayout> text_member_layout(std::string_view content_type);

// The script that installs the bridge global; injected into the top frame only.
std::string bridge_script();

// The script that delivers an event to the page's listeners.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

// Handles one request of the "ipc" scheme.
void handle_ipc_request(const AppHandle& app, SchemeRequest request, SchemeResponder responder);

}  // namespace tevra::shell
