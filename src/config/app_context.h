// The generated application context: the configuration compiled into the program, the
// package description, the window icon, the permission authority and the page assets.
#pragma once

#include <memory>
#include <string_view>

#include "config/embedded_assets.h"
#include "shell/context.h"
#include "util/result.h"

namespace tevra::config {

// Reads the configuration file's text into the shell's form.
Result<shell::AppConfiguration> parse_configuration(std::string_view json_text);

Result<shell::SemVer> parse_semver(std::string_view text);

// Builds the context from the compiled-in configuration and the given assets.
Result<shell::ApplicationContext> build_app_context(std::shared_ptr<const EmbeddedAssets> assets);

// The body of the thread that builds the context at start.
Result<shell::ApplicationContext> context_thread_main();

}  // namespace tevra::config
