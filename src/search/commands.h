// The commands of the content registry and the content search, as commands.json declares them.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "command/table.h"
#include "search/registry.h"

namespace tevra::search {

// The process-wide registry over the file service's readers, created on first use.
std::shared_ptr<SearchRegistry> shared_registry();

// Registers the commands over the process-wide registry.
void register_commands(command::CommandTable& table);
// Registers the commands over the given registry (tests).
void register_commands(command::CommandTable& table, std::shared_ptr<SearchRegistry> registry);

// The registrations argument: a list of records, each an object read by member name or an
// array in field order.
Result<std::vector<Registration>> read_registrations(const nlohmann::json& value);

// The JSON forms the page reads.
command::Json head_json(const SearchHead& head);
command::Json baseline_json(const SearchBaseline& baseline);

}  // namespace tevra::search
