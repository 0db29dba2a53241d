/*
 * Turns a report of blocked content into one warning line. The registered command passes both
 * strings to log_csp_violation, which checks the log level first and then reduces each string to a
 * short keyword, an origin or a fixed placeholder.
 */
#include "render/csp_log.h"

#include <algorithm>

#include "command/declared.h"
#include "render/command_decls.h"
#include "render/web_url.h"
#include "util/log.h"

namespace tevra::render {
namespace {

constexpr std::string_view kLogTarget = "app_lib::csp_log";

// An empty text needs its own test because all_of is true for it. Capitals, digits, spaces and
// line breaks fail.
bool is_keyword(std::string_view text, std::size_t max_length) {
  return !text.empty() && text.size() <= max_length &&
         std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

}  // namespace

std::string clean_csp_directive(std::string_view directive) {
  return is_keyword(directive, 40) ? std::string(directive) : "<unknown-directive>";
}

std::string clean_csp_blocked(std::string_view blocked) {
  if (is_keyword(blocked, 32)) return std::string(blocked);
  const auto url = parse_web_url(blocked);
  return url ? url_origin_text(*url) : "<unparsable>";
}

void log_csp_violation(std::string_view directive, std::string_view blocked) {
  if (!log::enabled(log::Level::warn)) return;
  log::warn(kLogTarget, "[csp] blocked {} from {}", clean_csp_directive(directive),
            clean_csp_blocked(blocked));
}

void register_csp_log_commands(command::CommandTable& table) {
  command::add_pool_task<decl::LogCspViolation>(table,
                                                command::JobFailure::fixed(command::Json(nullptr)),
                                                [](const decl::LogCspViolation::Args& args) {
                                                  log_csp_violation(args.directive, args.blocked);
                                                  return command::answer(command::Json(nullptr));
                                                });
}

}  // namespace tevra::render
