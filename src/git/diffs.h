// The unified diffs of one file for the version views: what a commit did, one commit against
// another, and the working copy against HEAD or against an older commit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git/error.h"
#include "git/history.h"
#include "git/paths.h"

namespace tevra::git {

struct FileDiff {
  std::string diff;
  std::optional<std::string> empty_blob;
  bool same_bytes_as_previous = false;
  std::optional<std::string> previous_sha;
};

// 4 to 64 ASCII hexadecimal digits.
bool is_valid_commit_id(std::string_view sha);

// Whether any line starts with "@@ ".
bool has_hunk_header(std::string_view diff);

GitResult<FileDiff> git_commit_diff(std::string_view repo_root, std::string_view rel,
                                    std::string_view sha, const Roots& roots);
GitResult<FileDiff> git_range_diff(std::string_view repo_root, std::string_view older_path,
                                   std::string_view older_sha, std::string_view newer_path,
                                   std::string_view newer_sha, const Roots& roots);
GitResult<FileDiff> git_working_diff(std::string_view repo_root, std::string_view rel,
                                     const Roots& roots);
GitResult<FileDiff> git_working_diff_against(std::string_view repo_root,
                                             std::string_view older_path,
                                             std::string_view older_sha, std::string_view rel,
                                             const Roots& roots,
                                             const std::filesystem::path& cache_dir);

// A file in "git-diff-scratch", deleted when its holder lets it go.
class ScratchFile {
 public:
  explicit ScratchFile(std::filesystem::path path) : path_(std::move(path)) {}
  ScratchFile(ScratchFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFile& operator=(ScratchFile&&) = delete;
  ScratchFile(const ScratchFile&) = delete;
  ~ScratchFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline constexpr std::string_view kScratchFolder = "git-diff-scratch";

// Errors are the system's text.
Result<ScratchFile> write_scratch_blob(const std::filesystem::path& cache_dir,
                                       std::string_view bytes);

}  // namespace tevra::git
