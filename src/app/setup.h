// The setup hook: runs once on the ready event, right after window "main" was created hidden.
#pragma once

#include "shell/app.h"
#include "util/result.h"

namespace tevra::app {

Status<> app_setup(const shell::AppHandle& app);

}  // namespace tevra::app
