// fylkren's county formula per point (forward and backward) on the built-in
// points and with a full store of 2500 extra points added, with its caches
// and shortcuts and computed plainly (the working table rebuilt and sorted at
// every call, every row of the band taken with its azimuth), and the reading
// of a 2500-point extra-points file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "county_formula.hpp"
#include "county_formula_bench.hpp"
#include "iniekstr.hpp"
#include "module_state.hpp"

namespace {

using bench::kRho;
using bench::pass_through;

void fill_extra_points() {
  auto& extra = fylk::module_state().extra_points;
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> lat(58.4, 59.7), lon(5.3, 6.9);
  extra.count = static_cast<std::int32_t>(fylk::kMaxExtraPoints);
  for (std::size_t i = 0; i < fylk::kMaxExtraPoints; ++i) {
    extra.lat[i] = lat(rng);
    extra.lon[i] = lon(rng);
    extra.dlat[i] = 0.0007;
    extra.dlon[i] = -0.0043;
  }
}

// range(0): direction; range(1): 1 with 2500 extra points added; range(2):
// 1 for the plain computation (no cache, no shortcut), for comparison;
// range(3): 0 points at random over the county (spread), 1 a walk of steps
// of up to 10 m (coherent, as a survey job), 2 a walk of steps of up to
// 100 m.  Counters: the candidate lists built and the calls they served, a
// call; the rows of a list on average.
void county_formula(benchmark::State& state) {
  fylk::module_state() = fylk::ModuleState{};
  fylk::module_state().county_cache.plain = state.range(2) != 0;
  if (state.range(1) != 0) {
    fill_extra_points();
    fylk::module_state().extra_mode = fylk::kExtraAdded;
  }
  fylk::PassThrough pass = pass_through();
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> lat(58.4, 59.7), lon(5.3, 6.9), unit(-1.0, 1.0);
  const std::int32_t direction = static_cast<std::int32_t>(state.range(0));
  const double step = state.range(3) == 1 ? 1e-4 : 1e-3;  // degrees of latitude
  double y = 59.0, x = 6.0;  // a walk from near 59 N, 6 E
  double a = 0, b = 0;
  for (auto _ : state) {
    if (state.range(3) == 0) {
      y = lat(rng);
      x = lon(rng);
    } else {
      y = std::clamp(y + step * unit(rng), 58.4, 59.7);
      x = std::clamp(x + 2 * step * unit(rng), 5.3, 6.9);
    }
    benchmark::DoNotOptimize(fylk::traw(direction, y / kRho, x / kRho, a, b, pass));
    benchmark::DoNotOptimize(a);
  }
  const auto& cells = fylk::module_state().county_cache.candidate_cells;
  double rows = 0, lists = 0;
  for (const auto& slot : cells.slots)
    if (slot.state == 1) {
      rows += slot.n;
      ++lists;
    }
  const double calls = static_cast<double>(state.iterations());
  state.counters["built"] = static_cast<double>(cells.built) / calls;
  state.counters["served"] = static_cast<double>(cells.used) / calls;
  state.counters["rows"] = lists > 0 ? rows / lists : 0.0;
}
BENCHMARK(county_formula)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"backward", "extra", "plain", "walk"});

void read_2500_extra_points(benchmark::State& state) {
  const std::string file = "bench_extra_points_2500.txt";
  if (std::FILE* out = std::fopen(file.c_str(), "w")) {
    std::fprintf(out, "Sone 32 Akse 1 P,N,E\n");
    for (int i = 0; i < 2500; ++i)
      std::fprintf(out, "P%05d  %.3f  %.3f  %.3f  %.3f\n", i, 6540101.954 + i, 343821.927 + i,
                   108190.150 + i, 13312.304 + i);
    std::fclose(out);
  }
  fylk::module_state() = fylk::ModuleState{};
  for (auto _ : state)
    benchmark::DoNotOptimize(fylk::ekstrapkt_on(file.data(), static_cast<std::int16_t>(file.size()),
                                                fylk::kExtraAdded));
  std::remove(file.c_str());
}
BENCHMARK(read_2500_extra_points)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
