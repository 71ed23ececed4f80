// SPDX-License-Identifier: Apache-2.0
// Wildcard matching of one name: a part of 1 to 10 stars ("*a*a...*ab")
// against a name of 120 'a's that it does not match, the case where a
// matcher that tries every place for each star takes exponential time; and
// the two-cursor matcher's own worst case, one star before a long literal
// ("*aa...ab") that fails only at its last byte at every start.
#include <benchmark/benchmark.h>

#include <string>

#include "kelvast_internal.h"

namespace {

void BM_StarsAgainstLongName(benchmark::State& state) {
  std::string part;
  for (int64_t i = 0; i < state.range(0); ++i) part += "*a";
  part += "b";
  const std::string name(120, 'a');
  for (auto _ : state) {
    bool matched = FindMatchName(part, name.c_str(), false);
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_StarsAgainstLongName)->DenseRange(1, 10)->Unit(benchmark::kMicrosecond);

void BM_LongLiteralAfterStar(benchmark::State& state) {
  std::string part = "*";
  part.append(static_cast<size_t>(state.range(0)), 'a');
  part += 'b';
  const std::string name(120, 'a');
  for (auto _ : state) {
    bool matched = FindMatchName(part, name.c_str(), false);
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_LongLiteralAfterStar)->Arg(10)->Arg(60)->Arg(110)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
