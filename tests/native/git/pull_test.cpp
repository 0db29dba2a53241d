// Fetch and fast-forward against local remotes: a bare repository on disk, a closed loopback
// port and a loopback port that never answers; the preflight's refusals and the classification
// of git's messages.
#include "git/pull.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "git/git_fixture.h"
#include "platform/unique_fd.h"
#include "test_support/files.h"

namespace tevra::git {
namespace {

using testing::Repo;
using testing::sh;
namespace fs = std::filesystem;

using tevra::testing::read_file;

// A bare remote with one commit, a clone that tracks it, and a second clone that pushes.
class GitPull : public ::testing::Test {
 protected:
  // The order matters. The remote is still empty when "writer" clones it, and the first push
  // creates main. "local" is cloned only then, so it starts with that commit and with origin/main
  // as its upstream.
  void SetUp() override {
    sh(dir.path(), "git init -q --bare -b main remote.git");
    // Git warns on standard error when it clones an empty repository; the redirection folds that
    // into the captured output.
    sh(dir.path(), "git clone -q remote.git writer 2>&1");
    write("writer/a.md", "one\n");
    sh(dir.path() / "writer", "git add -A && git commit -qm one && git push -q origin main");
    sh(dir.path(), "git clone -q remote.git local");
    local = (dir.path() / "local").native();
  }
  void write(const std::string& rel, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the next git command runs. Existing content is replaced, and the folder must already exist.
    std::ofstream(dir.path() / rel, std::ios::binary) << content;
  }
  // Moves the remote one commit ahead; "local" learns of it only through a fetch. "commit -a"
  // stages tracked files only, which is enough because SetUp committed a.md. The content must
  // differ from the last commit, or git has nothing to commit.
  void remote_commit(const std::string& content) {
    write("writer/a.md", content);
    sh(dir.path() / "writer", "git commit -qam next && git push -q origin main");
  }
  std::string head(const std::string& folder) {
    return sh(dir.path() / folder, "git rev-parse HEAD");
  }
  // "writer" is left out on purpose, so it can serve as a real repository outside the roots.
  std::vector<std::string> roots() const { return {local}; }

  tevra::testing::TempDir dir;
  std::string local;
};

TEST_F(GitPull, FastForwardFromABareRemote) {
  remote_commit("one\ntwo\n");
  // The fetch brings in the commit and the merge moves the branch and its files, so the merge
  // depends on the fetch having run first.
  ASSERT_TRUE(git_fetch(local, roots()));
  ASSERT_TRUE(git_merge_ff(local, roots()));
  EXPECT_EQ(head("local"), head("writer"));
  EXPECT_EQ(read_file(dir.path() / "local/a.md"), "one\ntwo\n");
  // Up to date: both answer nothing again.
  EXPECT_TRUE(git_fetch(local, roots()));
  EXPECT_TRUE(git_merge_ff(local, roots()));
}

TEST_F(GitPull, LocalChangesThatWouldBeOverwrittenAreKept) {
  remote_commit("one\nfrom the remote\n");
  write("local/a.md", "one\nmy unsaved edit\n");
  // A fetch leaves the working files alone, so the unsaved edit does not stop it; only the merge
  // refuses.
  ASSERT_TRUE(git_fetch(local, roots()));
  auto merged = git_merge_ff(local, roots());
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().error_type, "pull_local_changes");
  EXPECT_EQ(merged.error().message, "the pull would overwrite local changes");
  EXPECT_EQ(read_file(dir.path() / "local/a.md"), "one\nmy unsaved edit\n");
}

TEST_F(GitPull, DivergedBranch) {
  remote_commit("one\nremote\n");
  // The local commit touches a different file than the remote one. Nothing conflicts in content,
  // so the diverged history alone causes the refusal.
  write("local/b.md", "mine\n");
  sh(dir.path() / "local", "git add -A && git commit -qm mine");
  const std::string before = head("local");
  ASSERT_TRUE(git_fetch(local, roots()));
  auto merged = git_merge_ff(local, roots());
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().error_type, "pull_diverged");
  EXPECT_EQ(merged.error().message, "the branch has local commits the remote does not have");
  // An unchanged HEAD shows that no merge commit was made and nothing was rebased.
  EXPECT_EQ(head("local"), before);
}

TEST_F(GitPull, PreflightRefusals) {
  sh(dir.path() / "local", "git checkout -q --detach");
  // Both steps share one signature and must refuse alike. Default arguments do not apply through a
  // function pointer, so the time-out is passed explicitly.
  for (auto* step : {&git_fetch, &git_merge_ff}) {
    auto refused = (*step)(local, roots(), kFetchTimeout);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_type, "pull_detached_head");
    EXPECT_EQ(refused.error().message, "HEAD is detached, so there is no branch to update");
  }
  // A branch started from a detached HEAD gets no upstream, so HEAD is now valid and the next
  // check is the one that refuses.
  sh(dir.path() / "local", "git checkout -q -b loose");
  auto no_upstream = git_fetch(local, roots());
  ASSERT_FALSE(no_upstream);
  EXPECT_EQ(no_upstream.error().error_type, "pull_no_upstream");
  EXPECT_EQ(no_upstream.error().message, "the current branch has no upstream to pull from");

  fs::create_directory(dir.path() / "plain");
  // The folder is passed as its own root, so the roots check passes and the missing repository is
  // the reason for the refusal.
  auto plain = git_fetch((dir.path() / "plain").native(), {(dir.path() / "plain").native()});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().error_type, "pull_not_a_repository");
  auto outside = git_merge_ff((dir.path() / "writer").native(), roots());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().error_type, "path_escapes_allowed_roots");
}

// A loopback port that nothing listens on.
int closed_port() {
  // The zeroed port asks the kernel for a free one, and getsockname reads back which it chose. The
  // socket never listens and is closed on return, so a connection to that port is refused.
  platform::UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST_F(GitPull, ClosedLoopbackPortIsANetworkFailure) {
  sh(dir.path() / "local",
     "git remote set-url origin http://127.0.0.1:" + std::to_string(closed_port()) + "/r.git");
  auto fetched = git_fetch(local, roots());
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().error_type, "pull_network");
  EXPECT_EQ(fetched.error().message, "the remote could not be reached");
}

// In the pgrep pattern, "htt[p]" matches "http" but not its own text, so the shell running the
// search does not find itself. "|| true" covers pgrep's failing exit when nothing matches, which
// is the expected case.
TEST_F(GitPull, SilentRemoteTimesOutAndTheFetchIsEnded) {
  // Connections complete in the kernel's backlog, but nothing ever answers.
  platform::UniqueFd server(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server.get(), 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(server.get(), reinterpret_cast<sockaddr*>(&address), &length);
  sh(dir.path() / "local", "git remote set-url origin http://127.0.0.1:" +
                               std::to_string(ntohs(address.sin_port)) + "/r.git");
  // A limit of one second keeps the test short and shows up in the message as "1s".
  auto fetched = git_fetch(local, roots(), std::chrono::seconds(1));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().error_type, "git_timeout");
  EXPECT_EQ(fetched.error().message, "git did not answer within 1s");
  // No helper of that fetch is left talking to the port.
  EXPECT_EQ(sh(dir.path(), "pgrep -f 'remote-htt[p].*127.0.0.1:" +
                               std::to_string(ntohs(address.sin_port)) + "' || true"),
            "");
}

TEST(GitPullClassification, FetchMessages) {
  // Matching ignores case, as the upper-case line shows. Text that fits neither list, including
  // bytes that are not valid UTF-8, falls back to pull_failed.
  const std::pair<const char*, const char*> cases[] = {
      {"fatal: Authentication failed for 'https://x/'", "pull_auth_failed"},
      {"fatal: could not read Username for 'https://x': terminal prompts disabled",
       "pull_auth_failed"},
      {"git@x: Permission denied (publickey).", "pull_auth_failed"},
      {"fatal: unable to access 'https://x/': Could not resolve host: x", "pull_network"},
      {"ssh: connect to host x port 22: Connection refused", "pull_network"},
      // Both lists: credentials win.
      {"Could not resolve host\nAUTHENTICATION FAILED FOR x", "pull_auth_failed"},
      {"fatal: couldn't find remote ref main", "pull_failed"},
      {"\xff\xfe garbage", "pull_failed"},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(classify_fetch_failure(text).error_type, code) << text;
  }
  EXPECT_EQ(classify_fetch_failure("x").message, "git could not fetch from the remote");
}

TEST(GitPullClassification, MergeMessages) {
  // "Hook" in any case decides the second row; "aborted" alone does not, as the third shows. The
  // fast-forward refusal is only pull_failed here, so DivergedBranch does not get its code from
  // this text.
  const std::pair<const char*, const char*> cases[] = {
      {"error: Your local changes to the following files would be overwritten by merge",
       "pull_local_changes"},
      {"Not committing merge; aborted by the pre-merge-commit HOOK", "pull_hook_failed"},
      {"merge aborted by user", "pull_failed"},
      {"fatal: Not possible to fast-forward, aborting.", "pull_failed"},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(classify_merge_failure(text).error_type, code) << text;
  }
  // The two bytes C3 84 are a capital A with diaeresis and become C3 A4, so lowering covers more
  // than ASCII. The literals are split because a hex escape would otherwise swallow the "B" and
  // "c" after it.
  EXPECT_EQ(lower_case_text("\xc3\x84"
                            "Bc"),
            "\xc3\xa4"
            "bc");
}

}  // namespace
}  // namespace tevra::git
