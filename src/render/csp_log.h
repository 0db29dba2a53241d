// The log of what the page's security policy blocked: one warning line per report, holding a
// cleaned directive name and a cleaned source (a keyword the web view reports, or the origin of
// a URL), never a full URL, path, query or script text, so the log keeps no note content or
// private addresses.
#pragma once

#include <string>
#include <string_view>

#include "command/table.h"

namespace tevra::render {

// The directive as given when it is 1 to 40 lowercase ASCII letters or "-", else
// "<unknown-directive>".
std::string clean_csp_directive(std::string_view directive);
// The keyword as given when it is 1 to 32 lowercase ASCII letters or "-" ("inline", "eval");
// else the URL's origin ("https://host", ":port" when it is not the default, "data:" without a
// host), or "<unparsable>".
std::string clean_csp_blocked(std::string_view blocked);

// Writes "[csp] blocked <directive> from <blocked>" at warning level; builds nothing when
// warnings are not logged.
void log_csp_violation(std::string_view directive, std::string_view blocked);

// log_csp_violation: answers null, whatever happens once its arguments are read.
void register_csp_log_commands(command::CommandTable& table);

}  // namespace tevra::render
