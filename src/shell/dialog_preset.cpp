/*
 * Decides in test mode which dialogs are answered without being shown. The arguments are looked at
 * first, then the variable's text is parsed, and each member's type is checked before it is
 * stored, so a caller gets either a wholly valid preset, an empty optional, or an error.
 */
#include "shell/dialog_preset.h"

#include <algorithm>
#include <string_view>

namespace tevra::shell {
namespace {

using nlohmann::json;

// An empty list passes for "open", since all_of holds for no elements; a number or a list such as
// ["/a", 1] fails.
Status<> check_preset_answer(const char* kind, const json& value) {
  const auto paths_or_null = [](const json& v) {
    if (v.is_null() || v.is_string()) return true;
    return v.is_array() &&
           std::all_of(v.begin(), v.end(), [](const json& p) { return p.is_string(); });
  };
  const bool fits = std::string_view(kind) == "message" ? value.is_boolean()
                    : std::string_view(kind) == "save"  ? value.is_null() || value.is_string()
                                                        : paths_or_null(value);
  if (!fits) {
    return err(std::string(kDialogPresetVariable) + ": the `" + kind +
               "` answer has the wrong type: " + value.dump());
  }
  return ok_status();
}

}  // namespace

Result<std::optional<DialogPreset>> dialog_preset(const std::vector<std::string>& args,
                                                  const char* value) {
  // The first argument is the program's own name and does not count; the size test keeps begin() +
  // 1 valid for an empty list.
  const bool automation =
      args.size() > 1 && std::find(args.begin() + 1, args.end(), "--automation") != args.end();
  if (!automation || !value) return std::optional<DialogPreset>{};
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  json parsed = json::parse(value, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return err(std::string(kDialogPresetVariable) + " is not a JSON object");
  }
  DialogPreset preset;
  // A null answer still fills its member, so a preset cancellation stays distinct from a kind
  // without a preset.
  for (auto& [key, answer] : parsed.items()) {
    std::optional<json>* slot = key == "open"      ? &preset.open
                                : key == "save"    ? &preset.save
                                : key == "message" ? &preset.message
                                                   : nullptr;
    if (!slot) {
      return err(std::string(kDialogPresetVariable) + ": unknown dialog kind `" + key + "`");
    }
    if (auto fits = check_preset_answer(key.c_str(), answer); !fits) return Err{fits.error()};
    *slot = answer;
  }
  return std::optional<DialogPreset>(std::move(preset));
}

}  // namespace tevra::shell
