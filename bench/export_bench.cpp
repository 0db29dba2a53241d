// What a 20 MB export costs on the native side in each form the page can send it.
//
// BM_ExportArgsJson decodes the JSON form ({"path", "bytes": [0-255, ...]}) as the command
// does: parse the request text, then read the byte list. BM_ExportArgsRaw takes the raw form:
// one copy of the posted body into the job. Both report "request_MB" (what crosses the
// bridge) and "held_MB" (heap in use while the arguments are held, request text included),
// measured with mallinfo2 (arena and mapped blocks). BM_ExportWrite times write_export_file itself
// (staging write, fsync, rename, folder flush) under $TEVRA_BENCH_DIR (or $TMPDIR, or /tmp).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "fs/export_file.h"
#include "util/json_read.h"

namespace {

constexpr std::size_t kExportSize = 20 * 1024 * 1024;

std::vector<std::uint8_t> export_bytes() {
  std::vector<std::uint8_t> bytes(kExportSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
  return bytes;
}

double heap_in_use_mb() {
  const struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped on their own and counted apart from the arena.
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void BM_ExportArgsJson(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = export_bytes();
  const std::string body = nlohmann::json{{"path", "/tmp/report.pdf"}, {"bytes", bytes}}.dump();
  double held = 0;
  for (auto _ : state) {
    const double before = heap_in_use_mb();
    auto parsed = nlohmann::json::parse(body);
    auto decoded = tevra::json_read::list(parsed["bytes"], tevra::json_read::u8);
    held = heap_in_use_mb() - before + static_cast<double>(body.size()) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["request_MB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
  state.counters["held_MB"] = held;
}
BENCHMARK(BM_ExportArgsJson)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportArgsRaw(benchmark::State& state) {
  const std::vector<std::uint8_t> body = export_bytes();
  double held = 0;
  for (auto _ : state) {
    const double before = heap_in_use_mb();
    std::vector<std::uint8_t> copy = body;
    held = heap_in_use_mb() - before + static_cast<double>(body.size()) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(copy);
  }
  state.counters["request_MB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
  state.counters["held_MB"] = held;
}
BENCHMARK(BM_ExportArgsRaw)->Unit(benchmark::kMillisecond);

void BM_ExportWrite(benchmark::State& state) {
  const char* base = std::getenv("TEVRA_BENCH_DIR");
  if (!base) base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/tevra-export-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create the bench folder");
  const std::string target = pattern + "/report.pdf";
  const std::vector<std::uint8_t> bytes = export_bytes();
  for (auto _ : state) {
    if (!tevra::fs::write_export_file(target, bytes)) state.SkipWithError("the export failed");
  }
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
}
BENCHMARK(BM_ExportWrite)->Unit(benchmark::kMillisecond);

}  // namespace
