// The names of the careful save's staging files, which every listing, scan and watch hides:
// ".tevrasyncd-tmp-tv-", 16 hex digits (a hash of the note's file name), optionally "-" and 16
// random hex digits, then ".tvtmp". The file service makes and cleans up such files.
#pragma once

#include <cstddef>
#include <string_view>

namespace tevra::filter {

inline constexpr std::string_view kStagingPrefix = ".tevrasyncd-tmp-tv-";
inline constexpr std::string_view kStagingSuffix = ".tvtmp";
inline constexpr std::size_t kFixedStagingLength = 41;   // prefix + 16 hex + suffix
inline constexpr std::size_t kUniqueStagingLength = 58;  // prefix + 16 hex + "-" + 16 hex + suffix

// Whether `name` is a staging file's name, of either form.
bool is_staging_file_name(std::string_view name);

}  // namespace tevra::filter
