// The plugin "single-instance": a second start hands its arguments to the running copy.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/plugin.h"

namespace tevra::plugins {

using SecondInstanceCallback =
    std::function<void(const shell::AppHandle&, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<shell::Plugin> make_single_instance_plugin(
    SecondInstanceCallback on_second_instance);

// Gives up the guard so that a copy started now becomes the first (before a restart).
void release_single_instance(const shell::AppHandle& app);

}  // namespace tevra::plugins
