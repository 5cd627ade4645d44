// fylkren's county formula per point (forward and backward) on the built-in
// points and with a full store of 2500 extra points added, with its caches
// and shortcuts and computed plainly (the working table rebuilt and sorted at
// every call, every row of the band taken with its azimuth), and the reading
// of a 2500-point extra-points file.
#include <benchmark/benchmark.h>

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
// 1 for the plain computation (no cache, no shortcut), for comparison.
void county_formula(benchmark::State& state) {
  fylk::module_state() = fylk::ModuleState{};
  fylk::module_state().county_cache.plain = state.range(2) != 0;
  if (state.range(1) != 0) {
    fill_extra_points();
    fylk::module_state().extra_mode = fylk::kExtraAdded;
  }
  fylk::PassThrough pass = pass_through();
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> lat(58.4, 59.7), lon(5.3, 6.9);
  const std::int32_t direction = static_cast<std::int32_t>(state.range(0));
  double a = 0, b = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fylk::traw(direction, lat(rng) / kRho, lon(rng) / kRho, a, b, pass));
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(county_formula)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"backward", "extra", "plain"});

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
