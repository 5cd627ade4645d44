// fylkold's county formula per point (forward and backward, prepared table,
// with its caches and shortcuts and computed plainly; on parallels; and on
// walks of 10 m and 100 m steps, with the share of searches the certificate
// saved and the node collocations computed a call),
// the preparation of the working table with a full store of extra points, and
// the area test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "county_formula.hpp"
#include "county_formula_bench.hpp"
#include "module_state.hpp"

namespace {

using bench::kRho;
using bench::pass_through;

// range(0): direction; range(1): 1 for the plain computation (no cache, no
// shortcut), for comparison.
void county_formula(benchmark::State& state) {
  fylk::module_state() = fylk::ModuleState{};
  fylk::module_state().county_cache.plain = state.range(1) != 0;
  fylk::PassThrough pass = pass_through();
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> lat(58.4, 59.7), lon(5.3, 6.9);
  const std::int32_t direction = static_cast<std::int32_t>(state.range(0));
  double a = 0, b = 0;
  fylk::traw(direction, 59.0 / kRho, 6.0 / kRho, a, b, pass);  // prepares the table
  for (auto _ : state) {
    benchmark::DoNotOptimize(fylk::traw(direction, lat(rng) / kRho, lon(rng) / kRho, a, b, pass));
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(county_formula)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"backward", "plain"});

// Points on parallels, as a grid in geographic coordinates is taken row by
// row: neighbours on one latitude choose the same common points, so the
// collocation of their set at the node of their cos_lat serves again.
void county_formula_on_parallels(benchmark::State& state) {
  fylk::module_state() = fylk::ModuleState{};
  fylk::module_state().county_cache.plain = state.range(0) != 0;
  fylk::PassThrough pass = pass_through();
  double lat = 58.6, lon = 5.6, a = 0, b = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fylk::traw(0, lat / kRho, lon / kRho, a, b, pass));
    lon += 0.0018;  // 100 m
    if (lon > 6.6) {
      lon = 5.6;
      lat = lat < 59.4 ? lat + 0.0009 : 58.6;
    }
  }
}
BENCHMARK(county_formula_on_parallels)->Arg(0)->Arg(1)->ArgName("plain");

// Walks of steps up to range(0) metres (about 1e-5 degree a metre) forward,
// with the built-in points or 2500 extra points at random (range(1)): the
// counters give the share of calls whose nearest points the certificate
// gave without a search and the node collocations computed a call.
void county_formula_walk(benchmark::State& state) {
  fylk::module_state() = fylk::ModuleState{};
  auto& extra = fylk::module_state().extra_points;
  if (state.range(1) != 0) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> lat(58.4, 59.7), lon(5.3, 6.9), noise(-2e-6, 2e-6);
    extra.count = static_cast<std::int32_t>(fylk::kMaxExtraPoints);
    for (std::size_t i = 0; i < fylk::kMaxExtraPoints; ++i) {
      extra.lat[i] = lat(rng);
      extra.lon[i] = lon(rng);
      extra.dlat[i] = 0.00072 + noise(rng);
      extra.dlon[i] = -0.0044 + noise(rng);
    }
    fylk::module_state().extra_mode = fylk::kExtraAdded;
    ++fylk::module_state().extra_points_version;
  }
  fylk::PassThrough pass = pass_through();
  std::mt19937 rng(5);
  const double step = static_cast<double>(state.range(0)) * 1e-5;
  std::uniform_real_distribution<double> move(-step, step);
  double lat = 59.0, lon = 6.0, a = 0, b = 0;
  std::int64_t calls = 0;
  for (auto _ : state) {
    lat = std::clamp(lat + move(rng), 58.6, 59.5);
    lon = std::clamp(lon + 2 * move(rng), 5.5, 6.6);
    benchmark::DoNotOptimize(fylk::traw(0, lat / kRho, lon / kRho, a, b, pass));
    ++calls;
  }
  const auto& cache = fylk::module_state().county_cache;
  state.counters["certified"] =
      static_cast<double>(cache.certificate[0].uses) / static_cast<double>(calls);
  state.counters["collocations"] =
      static_cast<double>(cache.node_collocations.computed) / static_cast<double>(calls);
}
BENCHMARK(county_formula_walk)
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->ArgNames({"step_m", "extra2500"});

void prepare_with_extra_points(benchmark::State& state) {
  fylk::module_state() = fylk::ModuleState{};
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
  for (auto _ : state) {
    fylk::module_state().extra_mode = fylk::kExtraAdded;
    fylk::prepare_common_points(fylk::TableVariant::Old);
    benchmark::DoNotOptimize(fylk::module_state().common_points.count);
  }
}
BENCHMARK(prepare_with_extra_points);

void area_test(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> lat(57.5 / kRho, 60.2 / kRho), lon(4.0 / kRho, 7.7 / kRho);
  for (auto _ : state) benchmark::DoNotOptimize(fylk::finomr(lat(rng), lon(rng)));
}
BENCHMARK(area_test);

}  // namespace

BENCHMARK_MAIN();
