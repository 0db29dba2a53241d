// Page channels: a command answers a stream of messages through a callback the page registered
// with its bridge, numbered from 0 and closed by an end mark.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "command/invoke.h"

namespace tevra::command {

// The page global through which the page reaches the host. Its presence tells the page that
// it runs inside the desktop host; channel messages and events are delivered through it.
inline constexpr std::string_view kBridgeGlobal = "__TEVRA_IPC__";
// The reference text of a page channel: this prefix and the channel's number.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The channel number of a reference text, or nothing.
std::optional<std::uint32_t> parse_channel_reference(std::string_view text);

// A page channel: sends messages numbered from 0, then the end mark, to the web view it came
// from. Copies share the numbering.
class Channel {
 public:
  Channel() = default;
  Channel(std::shared_ptr<PageView> webview, std::uint32_t id);

  std::uint32_t id() const { return id_; }
  const std::shared_ptr<PageView>& webview() const { return webview_; }
  // Answers false when the web view is gone.
  bool send(const nlohmann::ordered_json& message) const;
  void close() const;

 private:
  std::shared_ptr<PageView> webview_;
  std::uint32_t id_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

}  // namespace tevra::command
