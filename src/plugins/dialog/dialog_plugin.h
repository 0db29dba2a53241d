// The plugin "dialog": native message, open and save dialogs above the calling window.
// "message" answers whether the user chose the affirmative button; "open" answers a path, a
// list of paths (multiple) or null; "save" a path or null. Folders are picked with
// {directory: true}. Under automation the answers may be preset (shell/dialog_preset.h).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"
#include "util/result.h"

namespace tevra::plugins {

// A file type a file dialog offers: its label and extensions without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The `filters` argument: a list of {name, extensions} records (or [name, extensions]).
Result<std::vector<FileFilter>> read_dialog_filters(const nlohmann::json& value);

// An extension glob that matches either letter case: "md" -> "*.[mM][dD]".
std::string extension_pattern(std::string_view extension);

std::unique_ptr<shell::Plugin> make_dialog_plugin();

}  // namespace tevra::plugins
