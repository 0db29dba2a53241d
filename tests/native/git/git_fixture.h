// Real repositories made by the tests, with git itself as the tests' own tool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/fake_shell.h"

namespace tevra::git::testing {

// Runs a shell command line in `folder` and answers its standard output; fails the test when
// the command fails (unless `may_fail`).
std::string sh(const std::filesystem::path& folder, const std::string& command,
               bool may_fail = false);

// Single-quotes a text for the shell.
std::string quoted(const std::string& text);

// Puts a script named "git" first on the PATH for the life of the object.
class StandInGit {
 public:
  explicit StandInGit(const std::string& body);
  ~StandInGit();
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  tevra::testing::TempDir dir_;
  std::string saved_;
};

class Repo {
 public:
  // A repository on branch "main" inside a fresh temporary folder (canonical path).
  explicit Repo(bool init = true);

  const std::filesystem::path& root() const { return root_; }
  std::string root_text() const { return root_.native(); }
  std::vector<std::string> roots() const { return {root_.native()}; }
  std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

  void write(const std::string& rel, const std::string& content) const;
  // Stages everything and commits; answers the new commit's full id.
  std::string commit(const std::string& subject) const;
  std::string git(const std::string& arguments, bool may_fail = false) const;
  std::string head() const;

 private:
  tevra::testing::TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace tevra::git::testing
