// The ratio that every benchmark reports: ours timed against a baseline doing
// the same work, both over the same number of rounds in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

template <class F>
double Seconds(int rounds, F&& work) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs ours inside the benchmark loop, then sets the counter `ratio` to our
// time divided by the baseline's (below 1: faster).
template <class Ours, class Base>
void Compare(benchmark::State& state, Ours&& ours, Base&& baseline, int rounds = 20000) {
  for (auto _ : state) ours();
  double base = Seconds(rounds, baseline);
  double mine = Seconds(rounds, ours);
  state.counters["ratio"] = base > 0 ? mine / base : 0;
}

}  // namespace bench
