// The guarded save: a note that no longer holds the text the caller last read or wrote is never
// written over, whenever the other program's write lands (before the save, while it stages its
// text, right before its rename, or between its comparison and its rename), and every such
// save answers the one distinct refusal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "fs/content_hash.h"
#include "fs/staging.h"
#include "fs/text_read.h"
#include "fs/text_save.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

ExpectedText expecting(const std::string& text) {
  return {content_hash_hex(text), text.size()};
}

bool staging_left(const stdfs::path& dir) {
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    if (is_staging_file_name(entry.path().filename().string())) return true;
  }
  return false;
}

// How another program writes the note: in place (open, truncate, write), or as sync tools and
// most editors do, a new file renamed over it.
enum class OutsideWrite { in_place, renamed };

void write_outside(const stdfs::path& note, const std::string& text, OutsideWrite how) {
  if (how == OutsideWrite::in_place) {
    write_file(note, text);
    return;
  }
  const stdfs::path fresh = note.parent_path() / ".outside-writer.tmp";
  write_file(fresh, text);
  stdfs::rename(fresh, note);
}

class GuardedSave : public ::testing::Test {
 protected:
  void TearDown() override { set_save_fault_for_tests(nullptr); }
  TempDir dir;
  stdfs::path note = dir / "note.md";
};

TEST_F(GuardedSave, SavesOnlyOverTheExpectedText) {
  write_file(note, "read by the page\n");
  auto saved = save_text_file(note.string(), "typed\n", expecting("read by the page\n"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(note), "typed\n");
  EXPECT_EQ(saved->hash, content_hash_hex("typed\n"));
  EXPECT_EQ(saved->size, 6u);

  // The answer names the saved text well enough to guard the next save.
  auto next = save_text_file(note.string(), "typed more\n", ExpectedText{saved->hash, saved->size});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(read_file(note), "typed more\n");
  EXPECT_FALSE(staging_left(dir.path()));
}

TEST_F(GuardedSave, RefusesEveryOtherTextAndLeavesItAlone) {
  struct Case {
    const char* name;
    std::string on_disk;  // empty: no note at all
    ExpectedText expected;
  };
  const std::string base = "# Plan\nline\n";
  const Case cases[] = {
      {"same size, other text", "# Plan\nLINE\n", expecting(base)},
      {"other size", "# Plan\nline\nmore\n", expecting(base)},
      {"the right size but a hash of another text", base, {content_hash_hex("x"), base.size()}},
      {"hash only, other text", "# Plan\n", {content_hash_hex(base), std::nullopt}},
      {"the note is gone", "", expecting(base)},
      {"a note that is not UTF-8, even with the hash of its text as read",
       "caf\xE9\n",
       {content_hash_hex(decode_utf8_lossy(std::string_view("caf\xE9\n")).text), 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove(note);
    if (!c.on_disk.empty()) write_file(note, c.on_disk);
    auto saved = save_text_file(note.string(), "typed\n", c.expected);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), kChangedOnDisk);
    if (c.on_disk.empty()) {
      EXPECT_FALSE(stdfs::exists(note));
    } else {
      EXPECT_EQ(read_file(note), c.on_disk);
    }
    EXPECT_FALSE(staging_left(dir.path()));
  }
}

TEST_F(GuardedSave, GuardsTheInPlaceRoadToo) {
  // A note with two names is written in place; the comparison stands right before that write.
  write_file(note, "base\n");
  stdfs::create_hard_link(note, dir / "other-name.md");
  write_file(dir / "other-name.md", "outside\n");
  auto saved = save_text_file(note.string(), "typed\n", expecting("base\n"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kChangedOnDisk);
  EXPECT_EQ(read_file(note), "outside\n");

  ASSERT_TRUE(save_text_file(note.string(), "typed\n", expecting("outside\n")));
  EXPECT_EQ(read_file(dir / "other-name.md"), "typed\n");
}

TEST_F(GuardedSave, AWriteBetweenTheComparisonAndTheRenameIsPutBack) {
  // The comparison passed; the other program writes before the rename. Either way of writing
  // ends with its text on disk and the save refused.
  for (const OutsideWrite how : {OutsideWrite::in_place, OutsideWrite::renamed}) {
    write_file(note, "base\n");
    set_save_fault_for_tests([&](SaveStep step) {
      if (step == SaveStep::replacement) write_outside(note, "outside\n", how);
      return 0;
    });
    auto saved = save_text_file(note.string(), "typed\n", expecting("base\n"));
    set_save_fault_for_tests(nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), kChangedOnDisk);
    EXPECT_EQ(read_file(note), "outside\n");
    EXPECT_FALSE(staging_left(dir.path()));
  }
}

// Watches the folder and, once armed, writes the note as soon as the save reads it.
class WriterOnRead {
 public:
  explicit WriterOnRead(const stdfs::path& note) : note_(note) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, note.parent_path().c_str(), IN_ACCESS);
    thread_ = std::thread([this] { run(); });
  }
  ~WriterOnRead() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  void arm(std::string text, OutsideWrite how) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    how_ = how;
    wrote_ = false;
    armed_ = true;
  }
  // Waits for the write the save's read set off; whether it happened.
  bool wait_written() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        if (wrote_) return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::lock_guard lock(mutex_);
    armed_ = false;
    return wrote_;
  }

 private:
  void run() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || note_.filename() != event->name) continue;
        std::lock_guard lock(mutex_);
        if (!armed_) continue;
        armed_ = false;
        write_outside(note_, text_, how_);
        wrote_ = true;
      }
    }
  }

  stdfs::path note_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  bool armed_ = false;
  bool wrote_ = false;
  std::string text_;
  OutsideWrite how_ = OutsideWrite::renamed;
  std::thread thread_;
};

TEST_F(GuardedSave, AWriterAtEveryStepLosesNothingInAThousandRounds) {
  enum class When { never, before_lock, after_staging, before_comparison, before_rename, on_read };
  constexpr When kWhens[] = {When::never,         When::before_lock,
                             When::after_staging, When::before_comparison,
                             When::before_rename, When::on_read};
  WriterOnRead on_read(note);
  int lost = 0;
  int refused = 0;
  int other_errors = 0;
  for (int round = 0; round < 1000; ++round) {
    const When when = kWhens[round % std::size(kWhens)];
    const OutsideWrite how =
        (round / std::size(kWhens)) % 2 ? OutsideWrite::in_place : OutsideWrite::renamed;
    const std::string base = "base " + std::to_string(round) + "\n";
    const std::string outside = "outside " + std::to_string(round) + "\n";
    write_file(note, base);
    bool wrote = false;
    const auto at = [&](SaveStep step) {
      if ((when == When::after_staging && step == SaveStep::staging_flush) ||
          (when == When::before_comparison && step == SaveStep::comparison) ||
          (when == When::before_rename && step == SaveStep::replacement)) {
        if (!wrote) write_outside(note, outside, how);
        wrote = true;
      }
      return 0;
    };
    set_save_fault_for_tests(at);
    if (when == When::before_lock) {
      write_outside(note, outside, how);
      wrote = true;
    }
    if (when == When::on_read) on_read.arm(outside, OutsideWrite::renamed);
    auto saved =
        save_text_file(note.string(), "typed " + std::to_string(round) + "\n", expecting(base));
    set_save_fault_for_tests(nullptr);
    if (when == When::on_read) wrote = on_read.wait_written();

    const std::string disk = read_file(note);
    if (wrote && disk != outside) ++lost;
    if (!saved) {
      if (saved.error() == kChangedOnDisk) {
        ++refused;
      } else {
        ++other_errors;
        ADD_FAILURE() << "round " << round << ": " << saved.error();
      }
    } else if (!wrote || when != When::on_read) {
      // A save that went through found the text it expected; only a write set off by its own
      // read may land after it, over the saved text.
      EXPECT_FALSE(wrote) << "round " << round;
      EXPECT_EQ(disk, "typed " + std::to_string(round) + "\n") << "round " << round;
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(other_errors, 0);
  EXPECT_GE(refused, 1000 * 4 / 6);
  EXPECT_FALSE(staging_left(dir.path()));
  std::printf("guarded save under a writer: 1000 rounds, %d refused, %d outside texts lost\n",
              refused, lost);
}

}  // namespace
}  // namespace tevra::fs
