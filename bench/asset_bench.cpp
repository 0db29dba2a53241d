// The asset scheme's answer for a 5 MB image against a plain read of the same file.
//
// BM_AssetAnswerVsRead/0 times them side by side (target: at most 1.5): the answer is the whole
// road of one request as the engine sees it: the grant lookup, a permit, the checked open
// (final path, regular file) on the receiving thread or the blocking pool, the answer with its
// headers, and then the body read to its end through the stream the engine is given, in 64 KiB
// reads as the engine reads it; the baseline is open, fstat, read() into a buffer of the file's
// size, close, on the calling thread. BM_AssetAnswerVsRead/1 compares the answer with the same
// plain read run as a job of the blocking pool. The file lives under $TEVRA_BENCH_DIR (or
// $TMPDIR, or /tmp), warm in the page cache.
//
// Before timing, a few answers and pool reads are made, so that every blocking-pool thread has
// run once and the first-use costs of the process are not measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

#include "platform/file_range_stream.h"
#include "render/asset_scheme.h"
#include "render/image_assets.h"
#include "shell/app.h"
#include "side_by_side.h"
#include "util/percent.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kImageSize = 5 * 1024 * 1024;
constexpr int kWarmUpAnswers = 256;  // a few rounds over the 64 blocking-pool threads
constexpr int kPerRound = 20;

std::string bench_folder() {
  const char* base = std::getenv("TEVRA_BENCH_DIR");
  if (!base) base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/tevra-asset-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create the bench folder");
  return pattern;
}

std::size_t plain_read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  ::fstat(fd, &st);
  std::string buffer(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  for (ssize_t n;
       got < buffer.size() && (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(buffer);
  return got;
}

// Reads an answer's body to its end as the engine does: through its stream, a chunk at a time.
std::size_t drain_body(tevra::shell::SchemeResponse& response) {
  if (!response.file_body) return response.body.size();
  auto& file = *response.file_body;
  auto stream = tevra::platform::file_range_stream(std::move(file.fd), file.length,
                                                   std::move(file.keep_alive));
  static thread_local std::string chunk(64 * 1024, '\0');
  std::size_t total = 0;
  for (gssize got; (got = g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr,
                                              nullptr)) > 0;) {
    total += static_cast<std::size_t>(got);
    benchmark::DoNotOptimize(chunk.data());
  }
  return total;
}

void BM_AssetAnswerVsRead(benchmark::State& state) {
  const std::string folder = std::filesystem::canonical(bench_folder()).string();
  const std::string image = folder + "/photo.png";
  {
    std::string bytes(kImageSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131);
    std::ofstream(image, std::ios::binary) << bytes;
  }
  const tevra::shell::AppHandle app(tevra::shell::make_core(
      std::make_shared<const tevra::shell::ApplicationContext>(), {"tevra-bench"}, nullptr));
  auto assets = std::make_shared<tevra::render::ImageAssets>();
  app.manage(assets);
  assets->grant(image);
  std::string path = "/";
  for (const char c : image) path += c == '/' ? std::string("%2F") : std::string(1, c);

  const auto answer_once = [&] {
    std::promise<tevra::shell::SchemeResponse> answered;
    auto answer = answered.get_future();
    tevra::shell::SchemeRequest request;
    request.method = "GET";
    request.path = path;
    tevra::render::handle_asset_request(app, request,
                                        tevra::shell::SchemeResponder([&](auto response) {
                                          answered.set_value(std::move(response));
                                        }));
    return answer.get();
  };
  for (int i = 0; i < kWarmUpAnswers; ++i) {
    auto warm = answer_once();
    drain_body(warm);
    (void)app.runtime().spawn_blocking([&] { return plain_read(image); }).join();
  }

  // A round times a batch of each side, so that one round is long enough to time well.
  const auto answers = [&] {
    for (int i = 0; i < kPerRound; ++i) {
      tevra::shell::SchemeResponse response = answer_once();
      if (response.status != 200 || drain_body(response) != kImageSize) return false;
    }
    return true;
  };
  const auto plain_reads = [&] {
    for (int i = 0; i < kPerRound; ++i) {
      if (plain_read(image) != kImageSize) return false;
    }
    return true;
  };
  const auto pool_reads = [&] {
    for (int i = 0; i < kPerRound; ++i) {
      const auto read = app.runtime().spawn_blocking([&] { return plain_read(image); }).join();
      if (!read || *read != kImageSize) return false;
    }
    return true;
  };
  if (state.range(0) == 0) {
    tevra::bench::compare(state, {"asset answer, 5 MB image", "plain read()", 1.5}, answers,
                          plain_reads);
  } else {
    tevra::bench::compare(state, {"asset answer, 5 MB image", "read() as a pool job", {}}, answers,
                          pool_reads);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
TEVRA_SIDE_BY_SIDE(BM_AssetAnswerVsRead)->Arg(0)->Arg(1);

}  // namespace
