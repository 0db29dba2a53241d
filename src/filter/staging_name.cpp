/*
 * Recognises a staging name by its fixed ends and exact length, then checks that the middle holds
 * hex digits of either case.
 */
#include "filter/staging_name.h"

namespace tevra::filter {
namespace {

bool is_hex(std::string_view text) {
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

bool is_staging_file_name(std::string_view name) {
  if (!name.starts_with(kStagingPrefix) || !name.ends_with(kStagingSuffix)) return false;
  // The prefix ends in "-", which the suffix lacks, so the two cannot overlap and this length
  // cannot wrap below zero.
  const std::string_view middle = name.substr(
      kStagingPrefix.size(), name.size() - kStagingPrefix.size() - kStagingSuffix.size());
  if (name.size() == kFixedStagingLength) return is_hex(middle);
  if (name.size() == kUniqueStagingLength) {
    return middle[16] == '-' && is_hex(middle.substr(0, 16)) && is_hex(middle.substr(17));
  }
  return false;
}

}  // namespace tevra::filter
