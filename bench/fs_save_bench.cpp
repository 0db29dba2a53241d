// The careful note save and the text read, at 100 KB and 10 MB.
//
// BM_NoteSave and BM_PlainReplace time the save and a plain write + fsync + rename of the same
// bytes on their own; BM_SaveVsPlain alternates the two in one run and reports their ratio
// ("x_plain"), which is the number to watch: the save's extra work (metadata, the first
// clean-up listing of its folder, the folder flush) over the bare atomic replacement; and
// "x_plain_folder_flushed" against a plain replacement that flushes its folder as well. BM_ReadText
// reads a note with read_text_file and reports its ratio to a plain read of the same file.
//
// Files live in a folder under $TEVRA_BENCH_DIR (or $TMPDIR, or /tmp), removed at exit; the
// numbers mean most on a disk-backed file system, where fsync does real work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fs/text_read.h"
#include "fs/text_save.h"
#include "side_by_side.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

class BenchFolder {
 public:
  static const stdfs::path& path() {
    static BenchFolder folder;
    return folder.path_;
  }
  ~BenchFolder() {
    std::error_code ec;
    stdfs::remove_all(path_, ec);
  }

 private:
  BenchFolder() {
    const char* base = std::getenv("TEVRA_BENCH_DIR");
    if (!base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/tevra-fs-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create the bench folder");
    path_ = pattern;
  }
  stdfs::path path_;
};

std::string note_text(std::size_t size, char fill) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += std::string("Some words of a note ") + fill + "\n";
  text.resize(size);
  return text;
}

// The baseline: write a temporary file beside the target, flush it, rename it over the target;
// with `flush_folder`, flush the folder too, so that the rename itself is on disk as well.
void plain_replace(const std::string& target, const std::string& bytes, bool flush_folder = false) {
  const std::string temporary = target + ".plain-tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("open failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd) != 0) throw std::runtime_error("fsync failed");
  ::close(fd);
  if (::rename(temporary.c_str(), target.c_str()) != 0) throw std::runtime_error("rename failed");
  if (flush_folder) {
    const int folder = ::open(stdfs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0 || ::fsync(folder) != 0) throw std::runtime_error("folder flush failed");
    ::close(folder);
  }
}

void careful_save(const std::string& target, const std::string& bytes) {
  if (!tevra::fs::write_text_file(target, bytes)) throw std::runtime_error("save failed");
}

void BM_NoteSave(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string target = (BenchFolder::path() / "save.md").string();
  const std::string texts[] = {note_text(size, 'a'), note_text(size, 'b')};
  careful_save(target, texts[1]);
  std::size_t i = 0;
  for (auto _ : state) careful_save(target, texts[i++ % 2]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_PlainReplace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string target = (BenchFolder::path() / "plain.md").string();
  const std::string texts[] = {note_text(size, 'a'), note_text(size, 'b')};
  std::size_t i = 0;
  for (auto _ : state) plain_replace(target, texts[i++ % 2]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_SaveVsPlain(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string saved = (BenchFolder::path() / "pair-save.md").string();
  const std::string plain = (BenchFolder::path() / "pair-plain.md").string();
  const std::string durable = (BenchFolder::path() / "pair-durable.md").string();
  const std::string texts[] = {note_text(size, 'a'), note_text(size, 'b')};
  careful_save(saved, texts[1]);
  plain_replace(plain, texts[1]);
  plain_replace(durable, texts[1], true);
  double save_seconds = 0, plain_seconds = 0, durable_seconds = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % 2];
    const auto t0 = Clock::now();
    careful_save(saved, text);
    const auto t1 = Clock::now();
    plain_replace(plain, text);
    const auto t2 = Clock::now();
    plain_replace(durable, text, true);
    const auto t3 = Clock::now();
    save_seconds += std::chrono::duration<double>(t1 - t0).count();
    plain_seconds += std::chrono::duration<double>(t2 - t1).count();
    durable_seconds += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = save_seconds / n * 1e3;
  state.counters["plain_ms"] = plain_seconds / n * 1e3;
  state.counters["x_plain"] = plain_seconds > 0 ? save_seconds / plain_seconds : 0;
  // The same against the plain replacement that also flushes its folder, as the save does.
  state.counters["x_plain_folder_flushed"] =
      durable_seconds > 0 ? save_seconds / durable_seconds : 0;
}

// The save side by side with the durable replacement (side_by_side.h), for the ratio list.
void BM_SaveVsDurableReplace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string saved = (BenchFolder::path() / "side-save.md").string();
  const std::string durable = (BenchFolder::path() / "side-durable.md").string();
  const std::string texts[] = {note_text(size, 'a'), note_text(size, 'b')};
  std::size_t ours = 0, theirs = 0;
  tevra::bench::compare(
      state,
      {"save of " + std::to_string(size / 1024) + " KB", "write+fsync+rename+folder fsync",
       std::nullopt},
      [&] { return tevra::fs::write_text_file(saved, texts[ours++ % 2]).ok(); },
      [&] {
        plain_replace(durable, texts[theirs++ % 2], true);
        return true;
      });
}

void BM_ReadText(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string target = (BenchFolder::path() / "read.md").string();
  const std::string text = note_text(size, 'r');
  plain_replace(target, text);
  std::string buffer(size + 1, '\0');
  double read_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto read = tevra::fs::read_text_file(target, false);
    const auto t1 = Clock::now();
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;) {
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const auto t2 = Clock::now();
    if (!read || read->content.size() != size || got != size) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read);
    read_seconds += std::chrono::duration<double>(t1 - t0).count();
    plain_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["x_plain_read"] = plain_seconds > 0 ? read_seconds / plain_seconds : 0;
}

constexpr std::int64_t k100KB = 100 * 1024;
constexpr std::int64_t k10MB = 10 * 1024 * 1024;

BENCHMARK(BM_NoteSave)->Arg(k100KB)->Arg(k10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReplace)->Arg(k100KB)->Arg(k10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveVsPlain)->Arg(k100KB)->Arg(k10MB)->Unit(benchmark::kMillisecond);
TEVRA_SIDE_BY_SIDE(BM_SaveVsDurableReplace)->Arg(k100KB);
BENCHMARK(BM_ReadText)->Arg(k100KB)->Arg(k10MB)->Unit(benchmark::kMillisecond);

}  // namespace
