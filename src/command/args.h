// The arguments of one command call, read by key from its JSON payload. Every failure is the
// whole rejection text: "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/channel.h"
#include "command/invoke.h"
#include "util/json_read.h"
#include "util/result.h"

namespace tevra::command {

class Args {
 public:
  Args(std::string_view command, const InvokeRequest& request);

  Result<std::string> text(std::string_view key) const;
  // Missing or null: absent.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // Missing or null: `fallback`.
  Result<bool> optional_boolean(std::string_view key, bool fallback) const;
  Result<double> number(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<Bytes> bytes(std::string_view key) const;
  Result<std::vector<std::uint16_t>> utf16(std::string_view key) const;
  // Any JSON value.
  Result<nlohmann::json> value(std::string_view key) const;
  // Missing or null: absent.
  Result<std::optional<nlohmann::json>> optional_value(std::string_view key) const;
  Result<Channel> channel(std::string_view key) const;
  // A text that travels percent-encoded in the request header `header` (named as the page
  // writes it), beside a body of raw bytes.
  Result<std::string> header_text(std::string_view key, std::string_view header) const;
  // A path that travels that way: the bytes its text stands for (see util/path_text.h).
  Result<std::string> header_path(std::string_view key, std::string_view header) const;

  // A value read by `reader`, which answers the reason on failure.
  template <class F>
  auto read(std::string_view key, F reader) const
      -> decltype(reader(std::declval<const nlohmann::json&>())) {
    auto member = lookup(key);
    if (!member) return Err{std::move(member).error()};
    auto value = reader(**member);
    if (!value) return Err{wrap(key, value.error())};
    return value;
  }

  // A value read by `reader` that may be left out: missing or null reads as absent.
  template <class F>
  auto optional(std::string_view key, F reader) const -> Result<
      std::optional<typename decltype(reader(std::declval<const nlohmann::json&>()))::value_type>> {
    using T = typename decltype(reader(std::declval<const nlohmann::json&>()))::value_type;
    auto member = lookup_optional(key);
    if (!member) return Err{std::move(member).error()};
    if (!*member) return std::optional<T>{};
    auto value = reader(**member);
    if (!value) return Err{wrap(key, value.error())};
    return std::optional<T>(std::move(*value));
  }

  // A value read by `reader` where anything unreadable (a missing key, null, the wrong type, a
  // payload of bytes) reads as absent: the call goes on without it.
  template <class F>
  auto lenient(std::string_view key, F reader) const -> Result<
      std::optional<typename decltype(reader(std::declval<const nlohmann::json&>()))::value_type>> {
    using T = typename decltype(reader(std::declval<const nlohmann::json&>()))::value_type;
    auto member = lookup_optional(key);
    if (!member || !*member) return std::optional<T>{};
    auto value = reader(**member);
    if (!value) return std::optional<T>{};
    return std::optional<T>(std::move(*value));
  }

  const std::string& command() const { return command_; }

 private:
  Result<const nlohmann::json*> lookup(std::string_view key) const;
  // Null when the key is missing or null; a bytes payload is still an error.
  Result<const nlohmann::json*> lookup_optional(std::string_view key) const;
  // The JSON payload, or why there is none.
  Result<const nlohmann::json*> payload(std::string_view key) const;
  std::string wrap(std::string_view key, std::string_view reason) const;

  std::string command_;
  const InvokeRequest& request_;
  // A payload still in its text form, read here; a text that is not JSON fails only the
  // commands that read a key, so those that read nothing answer as usual.
  std::optional<nlohmann::json> text_payload_;
  std::string text_payload_error_;
};

}  // namespace tevra::command
