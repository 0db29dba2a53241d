// Preset dialog answers for end-to-end tests: when the program runs with "--automation", the
// environment variable "TEVRA_DIALOG_PRESET" may hold a JSON object {"open": ..., "save": ...,
// "message": ...} whose members are answered instead of showing a dialog. The dialog plugin
// answers its commands from it, and the shell its downloads' save dialog. A normal start never
// reads it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tevra::shell {

inline constexpr const char* kDialogPresetVariable = "TEVRA_DIALOG_PRESET";

// The preset answers by dialog kind ("open", "save", "message").
struct DialogPreset {
  std::optional<nlohmann::json> open, save, message;
};

// The preset for a process with these arguments and this value of the variable (null when it
// is unset): nothing unless the arguments hold "--automation"; an error for a malformed value.
Result<std::optional<DialogPreset>> dialog_preset(const std::vector<std::string>& args,
                                                  const char* value);

}  // namespace tevra::shell
