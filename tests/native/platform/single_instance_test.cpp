// The single-instance guard: the first copy holds the lock and listens; a later copy hands its
// arguments and working directory over and is told to end; foreign messages are ignored.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "test_support/fake_shell.h"

namespace tevra::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// What the first copy heard, for the test to wait on.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;

  void put(SecondStart start) {
    std::lock_guard lock(mutex);
    starts.push_back(std::move(start));
    arrived.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 5s, [&] { return starts.size() >= count; });
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
};

// Sends raw bytes to the socket the way a stranger on this machine could.
void send_raw(const std::filesystem::path& socket_path, std::string_view bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::shutdown(fd, SHUT_WR);
  char ack;
  (void)::recv(fd, &ack, 1, 0);
  ::close(fd);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  std::unique_ptr<SingleInstanceGuard> first_copy() {
    auto guard = SingleInstanceGuard::acquire_or_forward(dir.path(), {{"tevra"}, "/"});
    EXPECT_TRUE(guard.ok()) << guard.error();
    EXPECT_TRUE(*guard);
    (*guard)->listen([this](SecondStart start) { inbox.put(std::move(start)); });
    return std::move(*guard);
  }

  TempDir dir;
  Inbox inbox;
};

TEST_F(SingleInstanceTest, ASecondCopyForwardsItsArgumentsAndWorkingDirectory) {
  const auto guard = first_copy();
  const SecondStart second{{"/usr/bin/tevra", "notes/plan.md", "tevra://auth/callback?x=1",
                            "with space.md", "\xc3\xa9t\xc3\xa9.md"},
                           "/home/user/work"};
  auto forwarded = SingleInstanceGuard::acquire_or_forward(dir.path(), second);
  ASSERT_TRUE(forwarded.ok()) << forwarded.error();
  EXPECT_FALSE(*forwarded) << "the second copy is not the first";
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.starts[0].args, second.args);
  EXPECT_EQ(inbox.starts[0].cwd, second.cwd);

  // The socket is for this user alone.
  struct stat info;
  ASSERT_EQ(::stat((dir / "instance.sock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(SingleInstanceTest, ForeignOrMalformedMessagesAreIgnored) {
  const auto guard = first_copy();
  for (const char* message :
       {"", "hello", "{\"args\": \"tevra\", \"cwd\": \"/\"}", "{\"args\": [1], \"cwd\": \"/\"}",
        "{\"args\": [\"tevra\"]}", "{\"args\": [\"tevra\"], \"cwd\": 5}", "[\"tevra\"]",
        "{\"args\": [\"tevra\"], \"cwd\": \"/\""}) {
    send_raw(dir / "instance.sock", message);
  }
  // The guard still listens, and only the real message got through.
  ASSERT_TRUE(SingleInstanceGuard::acquire_or_forward(dir.path(), {{"tevra", "x.md"}, "/w"}).ok());
  ASSERT_TRUE(inbox.wait_for(1));
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(inbox.size(), 1U);
  EXPECT_EQ(inbox.starts[0].args, (std::vector<std::string>{"tevra", "x.md"}));
}

TEST_F(SingleInstanceTest, ReleasingLetsANewCopyBecomeTheFirst) {
  auto guard = first_copy();
  guard->release();
  EXPECT_FALSE(std::filesystem::exists(dir / "instance.sock"));
  auto next = SingleInstanceGuard::acquire_or_forward(dir.path(), {{"tevra"}, "/"});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(*next);
  guard.reset();  // the released guard's end does not disturb its successor
  EXPECT_TRUE(std::filesystem::exists(dir / "instance.sock"));
  (*next)->listen([this](SecondStart start) { inbox.put(std::move(start)); });
  ASSERT_TRUE(SingleInstanceGuard::acquire_or_forward(dir.path(), {{"tevra", "y.md"}, "/"}).ok());
  ASSERT_TRUE(inbox.wait_for(1));
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedCopyIsReplaced) {
  // A stale socket file without a listener, and no lock holder.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (dir / "instance.sock").c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  const auto guard = first_copy();
  ASSERT_TRUE(SingleInstanceGuard::acquire_or_forward(dir.path(), {{"tevra", "z.md"}, "/"}).ok());
  ASSERT_TRUE(inbox.wait_for(1));
}

TEST(SecondStartMessage, RoundTripsAndReplacesInvalidText) {
  const SecondStart start{{"tevra", "a \"quoted\" name.md", "line\nbreak"}, "/w"};
  const auto decoded = decode_second_start(encode_second_start(start));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->args, start.args);
  EXPECT_EQ(decoded->cwd, start.cwd);
  // A name that is not UTF-8 still travels, with a replacement character.
  const auto lossy = decode_second_start(encode_second_start({{"caf\xe9.md"}, "/"}));
  ASSERT_TRUE(lossy.ok());
  EXPECT_EQ(lossy->args, std::vector<std::string>{"caf\xef\xbf\xbd.md"});
}

TEST(InstanceFolder, IsPrivateToTheUser) {
  TempDir runtime;
  const testing::ScopedEnv env({{"XDG_RUNTIME_DIR", runtime.path().string()}});
  const auto folder = instance_folder("com.tevra.desktop");
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, runtime.path() / "com.tevra.desktop");
  struct stat info;
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);

  // A folder others can enter, or a link planted in its place, is refused.
  std::filesystem::create_directory(runtime / "open");
  std::filesystem::permissions(runtime / "open", std::filesystem::perms(0755));
  EXPECT_FALSE(instance_folder("open").ok());
  std::filesystem::create_directory(runtime / "target");
  std::filesystem::permissions(runtime / "target", std::filesystem::perms(0700));
  std::filesystem::create_directory_symlink(runtime / "target", runtime / "planted");
  EXPECT_FALSE(instance_folder("planted").ok());
}

}  // namespace
}  // namespace tevra::platform
