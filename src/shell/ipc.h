// The named-command transport: the page POSTs "ipc://localhost/<command>" with its arguments;
// events and channel messages travel back as scripts run in the top frame.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/uri_scheme.h"

namespace tevra::shell {

// The page global through which the page reaches the host. Its presence tells the page that
// it runs inside the desktop host.
inline constexpr std::string_view kBridgeGlobal = "__TEVRA_IPC__";
// The reference text of a page channel: this prefix and the channel's number.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
// The page hears close requests of its window under this event name.
inline constexpr std::string_view kCloseRequestedEvent = "tv://close-requested";

// The script that installs the bridge global; injected into the top frame only.
std::string bridge_script();

// The script that delivers an event to the page's listeners.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

// Handles one request of the "ipc" scheme.
void handle_ipc_request(const AppHandle& app, SchemeRequest request, SchemeResponder responder);

// The channel number of a reference text, or nothing.
std::optional<std::uint32_t> parse_channel_reference(std::string_view text);

// A page channel: sends messages numbered from 0, then the end mark, to the web view it came
// from. Copies share the numbering.
class Channel {
 public:
  Channel() = default;
  Channel(std::shared_ptr<WebView> webview, std::uint32_t id);

  std::uint32_t id() const { return id_; }
  const std::shared_ptr<WebView>& webview() const { return webview_; }
  // Answers false when the web view is gone.
  bool send(const nlohmann::ordered_json& message) const;
  void close() const;

 private:
  std::shared_ptr<WebView> webview_;
  std::uint32_t id_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

}  // namespace tevra::shell
