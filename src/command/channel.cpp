/*
 * Reads channel references and delivers channel messages by running a script in the web view. Each
 * script calls the bridge's runCallback with the channel's number and an indexed object, or does
 * nothing if the page has no bridge.
 */
#include "command/channel.h"

#include <charconv>
#include <string>

namespace tevra::command {

// "__CHANNEL__:42" gives 42. A missing number, a sign, trailing characters or a value above
// 4294967295 gives nothing.
std::optional<std::uint32_t> parse_channel_reference(std::string_view text) {
  if (text.substr(0, kChannelPrefix.size()) != kChannelPrefix) return std::nullopt;
  const std::string_view digits = text.substr(kChannelPrefix.size());
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return id;
}

Channel::Channel(std::shared_ptr<PageView> webview, std::uint32_t id)
    : webview_(std::move(webview)),
      id_(id),
      next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

bool Channel::send(const nlohmann::ordered_json& message) const {
  if (!webview_) return false;
  // The atomic step gives copies of a channel distinct numbers even when they send from different
  // threads.
  const std::uint64_t index = next_index_->fetch_add(1);
  const nlohmann::ordered_json data = {{"index", index}, {"message", message}};
  webview_->evaluate_script(
      "window.__TEVRA_IPC__ && window.__TEVRA_IPC__.runCallback(" + std::to_string(id_) + ", " +
      data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");");
  return true;
}

void Channel::close() const {
  if (!webview_) return;
  // The index is read without being advanced: after messages 0, 1 and 2 the end mark carries 3.
  const nlohmann::ordered_json data = {{"index", next_index_->load()}, {"end", true}};
  webview_->evaluate_script("window.__TEVRA_IPC__ && window.__TEVRA_IPC__.runCallback(" +
                            std::to_string(id_) + ", " + data.dump() + ");");
}

}  // namespace tevra::command
