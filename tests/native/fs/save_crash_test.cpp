// A note saved in a loop by a child process that is killed with SIGKILL at random moments:
// after every kill the note holds exactly the old or the new text, never a mix or nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "fs/staging.h"
#include "fs/text_save.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

extern char** environ;

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;

// Starts the saving child and waits until its first save has landed.
pid_t start_saver(const std::string& note, std::size_t size) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  const std::string size_text = std::to_string(size);
  char* const argv[] = {const_cast<char*>(TEVRA_FS_SAVE_LOOP), const_cast<char*>(note.c_str()),
                        const_cast<char*>(size_text.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, TEVRA_FS_SAVE_LOOP, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  char byte = 0;
  const bool started = spawned == 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!started && pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return started ? pid : -1;
}

TEST(SaveCrash, KilledSaverLeavesTheOldOrTheNewText) {
  tevra::testing::TempDir dir;
  const auto note = dir / "note.md";
  constexpr std::size_t kSize = 256 * 1024;
  const std::string old_text(kSize, 'a'), new_text(kSize + 4099, 'b');
  testing::write_file(note, old_text);
  std::mt19937 random(std::random_device{}());
  int kills = 0, mixed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; round < 120 && std::chrono::steady_clock::now() < deadline; ++round) {
    const pid_t saver = start_saver(note.string(), kSize);
    ASSERT_GT(saver, 0) << "the saving child did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ASSERT_EQ(::kill(saver, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself: " << status;
    ++kills;
    const std::string text = testing::read_file(note);
    if (text != old_text && text != new_text) {
      ++mixed;
      ADD_FAILURE() << "after kill " << kills << " the note holds " << text.size()
                    << " bytes that are neither text";
    }
  }
  EXPECT_GE(kills, 30);
  EXPECT_EQ(mixed, 0);
  // Whatever the kills left behind is cleaned up by the next save.
  ASSERT_TRUE(write_text_file(note.string(), "final"));
  for (const auto& entry : stdfs::directory_iterator(dir.path())) {
    EXPECT_FALSE(is_staging_file_name(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace
}  // namespace tevra::fs
