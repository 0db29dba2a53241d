// Our code timed against a well-known baseline in the same process run: each round times both,
// the one that goes first alternating from round to round, so that the load of a shared machine
// falls on both alike. A comparison is one Google Benchmark whose iterations are its rounds (at
// least 7; TEVRA_BENCH_ROUNDS sets more) and whose time is ours; its ratio, ours over the
// baseline, is recorded with its median and range over the rounds and printed last, after every
// benchmark has run, with the target when there is one.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tevra::bench {

// Rounds per comparison: TEVRA_BENCH_ROUNDS, at least 7; 9 when unset.
int rounds();

struct Comparison {
  std::string name;              // what is measured, on what
  std::string baseline;          // what it is measured against
  std::optional<double> target;  // the ratio it must not exceed
};

// Runs the rounds of one comparison inside a benchmark registered with
// `->Iterations(rounds())->UseManualTime()`. Both sides run once untimed first. A side that
// answers false ends the comparison with an error. `note`, when set, is called after the rounds
// and its text is printed with the ratio (the hits found, say).
void compare(benchmark::State& state, const Comparison& comparison,
             const std::function<bool()>& ours, const std::function<bool()>& baseline,
             const std::function<std::string()>& note = {});

// Prints every recorded ratio; bench/main.cpp calls it after the benchmarks.
void print_ratios();

// Starts a program with `args` (found on the PATH), reads its standard output to the end and
// waits for it; answers the output, or nothing when it could not start or failed.
std::optional<std::string> run_program(const std::vector<std::string>& args);

}  // namespace tevra::bench

// Registers a comparison benchmark: one iteration per round, timed by `compare`.
#define TEVRA_SIDE_BY_SIDE(function)         \
  BENCHMARK(function)                        \
      ->Iterations(::tevra::bench::rounds()) \
      ->UseManualTime()                      \
      ->Unit(benchmark::kMillisecond)
