// The one entry point of the benchmarks; each bench/*.cpp only registers its benchmarks. The
// ratios of the side-by-side comparisons are printed last.
#include <benchmark/benchmark.h>

#include "side_by_side.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tevra::bench::print_ratios();
  return 0;
}
