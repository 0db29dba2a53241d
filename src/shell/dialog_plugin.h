// The plugin "dialog": native message, open and save dialogs above the calling window.
// "message" answers whether the user chose the affirmative button; "open" answers a path, a
// list of paths (multiple) or null; "save" a path or null. Folders are picked with
// {directory: true}.
//
// For end-to-end tests the answers can be preset: when the program runs with "--automation",
// the environment variable "TEVRA_DIALOG_PRESET" may hold a JSON object {"open": ..., "save":
// ..., "message": ...} whose members are answered instead of showing a dialog. A normal start
// never reads it.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.h"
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

// An extension glob that matches either letter case: "md" -> "*.[mM][dD]".
std::string extension_pattern(std::string_view extension);

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace tevra::shell
