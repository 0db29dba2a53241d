// The git commands as commands.json declares them: arguments decoded by key, the body run on
// the blocking pool, the answer serialised or the error record rejected.
#pragma once

#include <nlohmann/json.hpp>

#include "command/table.h"
#include "git/diffs.h"
#include "git/history.h"
#include "git/paths.h"

namespace tevra::git {

void register_commands(command::CommandTable& table);

nlohmann::ordered_json to_json(const RepoLocation& location);
nlohmann::ordered_json to_json(const CommitEntry& entry);
nlohmann::ordered_json to_json(const FileDiff& diff);

}  // namespace tevra::git
