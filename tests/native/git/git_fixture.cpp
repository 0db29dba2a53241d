/*
 * Runs shell commands for the tests and builds on them temporary repositories and a replacement
 * for git. Repository commands pass through Repo::git to sh, which enters the folder, sets a fixed
 * identity and records a test failure on a bad exit without throwing, so the caller still gets the
 * output. A StandInGit changes the PATH of the whole process, so Repo calls made during its life
 * reach the script as well, and nested ones must end in reverse order.
 */
#include "git/git_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tevra::git::testing {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
      // quote added and the text reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string sh(const std::filesystem::path& folder, const std::string& command, bool may_fail) {
  // Exported, so that every command of a "&&" chain gets the identity, not only the first: the
  // tests must not depend on the machine's own git configuration.
  const std::string line = "cd " + quoted(folder.native()) +
                           " && export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=t@example.com "
                           "GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=t@example.com "
                           "GIT_CONFIG_NOSYSTEM=1 HOME=" +
                           quoted(folder.native()) + " && (" + command + ") 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run: " << command;
    return {};
  }
  std::string out;
  std::array<char, 4096> chunk;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), got);
  const int status = ::pclose(pipe);
  // A command killed by a signal has no exit code, so it is tested for separately and counts as
  // failed.
  if (!may_fail && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    ADD_FAILURE() << "command failed: " << command << "\n" << out;
  }
  return out;
}

StandInGit::StandInGit(const std::string& body) {
  const auto script = dir_ / "git";
  // The stream is a temporary, so the script is written and closed before anything can run it.
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  saved_ = path ? path : "";
  ::setenv("PATH", (dir_.path().native() + ":" + saved_).c_str(), 1);
}

StandInGit::~StandInGit() {
  ::setenv("PATH", saved_.c_str(), 1);
}

// root_ is computed from dir_, so dir_ must stay declared before it in the class.
Repo::Repo(bool init) : root_(std::filesystem::canonical(dir_.path())) {
  if (init) git("init -q -b main .");
}

void Repo::write(const std::string& rel, const std::string& content) const {
  const auto path = root_ / rel;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Repo::commit(const std::string& subject) const {
  git("add -A");
  git("commit -q --allow-empty --allow-empty-message -m " + quoted(subject));
  return head();
}

std::string Repo::git(const std::string& arguments, bool may_fail) const {
  return sh(root_, "git " + arguments, may_fail);
}

std::string Repo::head() const {
  std::string sha = git("rev-parse HEAD");
  while (!sha.empty() && sha.back() == '\n') sha.pop_back();
  return sha;
}

}  // namespace tevra::git::testing
