// The seven `local_search_` commands of the content registry and the content search.
#pragma once

#include <memory>

#include "command/table.h"
#include "search/registry.h"

namespace tevra::search {

// The process-wide registry over the file service's readers, created on first use.
std::shared_ptr<SearchRegistry> shared_registry();

// Registers the commands over the process-wide registry.
void register_commands(command::CommandTable& table);
// Registers the commands over the given registry (tests).
void register_commands(command::CommandTable& table, std::shared_ptr<SearchRegistry> registry);

// The JSON forms the page reads.
command::Json head_json(const SearchHead& head);
command::Json baseline_json(const SearchBaseline& baseline);

}  // namespace tevra::search
