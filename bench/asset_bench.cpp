// The asset scheme's answer for a 5 MB image against a plain read of the same file.
//
// BM_AssetAnswerVsRead alternates them in one run and reports their ratio ("x_plain_read"),
// the number to watch (target: at most 1.5): the answer is the whole road of one request as
// the engine sees it: the task, the grant lookup, a permit, the blocking pool, the checked open
// (final path, regular file), the answer with its headers, and then the body read to its end
// through the stream the engine is given, in 64 KiB reads as the engine reads it; the baseline
// is open, fstat, read() into a buffer of the file's size, close, on the calling thread. The
// same plain read run as a job of the blocking pool gives "x_pool_read". The file lives under
// $TEVRA_BENCH_DIR (or $TMPDIR, or /tmp), warm in the page cache.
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
#include "util/percent.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kImageSize = 5 * 1024 * 1024;
constexpr int kWarmUpAnswers = 256;  // a few rounds over the 64 blocking-pool threads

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

  double answer_seconds = 0, plain_seconds = 0, pool_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    tevra::shell::SchemeResponse response = answer_once();
    const std::size_t served = drain_body(response);
    const auto t1 = Clock::now();
    const std::size_t read = plain_read(image);
    const auto t2 = Clock::now();
    const auto pool_read = app.runtime().spawn_blocking([&] { return plain_read(image); }).join();
    const auto t3 = Clock::now();
    if (response.status != 200 || served != kImageSize || read != kImageSize || !pool_read ||
        *pool_read != kImageSize) {
      state.SkipWithError("the image was not read whole");
    }
    answer_seconds += std::chrono::duration<double>(t1 - t0).count();
    plain_seconds += std::chrono::duration<double>(t2 - t1).count();
    pool_seconds += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["answer_ms"] = answer_seconds / n * 1e3;
  state.counters["plain_ms"] = plain_seconds / n * 1e3;
  state.counters["pool_ms"] = pool_seconds / n * 1e3;
  state.counters["x_plain_read"] = plain_seconds > 0 ? answer_seconds / plain_seconds : 0;
  state.counters["x_pool_read"] = pool_seconds > 0 ? answer_seconds / pool_seconds : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_AssetAnswerVsRead)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
