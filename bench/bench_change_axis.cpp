// change_axis between neighbouring axes and zones (the polynomials) and
// between distant ones (two rigorous projections); bxtran both ways; the
// national formula both ways.
#include <benchmark/benchmark.h>

#include "bxtran.hpp"
#include "change_axis.hpp"
#include "national_formula.hpp"

namespace {

// Times single-point conversions, one call or one there-and-back pair per iteration, with fixed
// inputs so that runs compare. Results pass through DoNotOptimize, which keeps the compiler from
// dropping the work. The cases share no variables, so they can run in any order or alone.
void change(benchmark::State& state, std::int32_t from, std::int32_t to, double x, double y) {
  double xo = 0, yo = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fylk::change_axis(from, to, x, y, xo, yo));
    benchmark::DoNotOptimize(xo);
    benchmark::DoNotOptimize(yo);
  }
}
BENCHMARK_CAPTURE(change, axis_1_2_polynomial, 1, 2, 300000.0, 100000.0);
// Same point and source axis as the case above; only the target differs, so the gap in time is the
// cost of the general route.
BENCHMARK_CAPTURE(change, axis_1_4_general, 1, 4, 300000.0, 100000.0);
BENCHMARK_CAPTURE(change, ed50_31_32_polynomial, 31, 32, 7000000.0, 700000.0);
BENCHMARK_CAPTURE(change, euref_131_132_polynomial, 131, 132, 7000000.0, 700000.0);
BENCHMARK_CAPTURE(change, euref_131_133_general, 131, 133, 7000000.0, 700000.0);

void normalise(benchmark::State& state) {
  for (auto _ : state) {
    // Set afresh inside the loop, so every iteration starts from the same values.
    double x = 7000000.0, y = 700000.0, xo = 0, yo = 0;
    std::int32_t zone = 0;
    fylk::normalise_utm_zone(1, 33, zone, x, y, xo, yo);
    benchmark::DoNotOptimize(zone);
    benchmark::DoNotOptimize(xo);
  }
}
BENCHMARK(normalise);

void bxtran_both_ways(benchmark::State& state) {
  for (auto _ : state) {
    double lat = 1.03, lon = 0.1, h = 250.0, x = 0, y = 0, z = 0;
    benchmark::DoNotOptimize(fylk::bxtran(6378137.0, 0.003352810681, lat, lon, h, x, y, z));
    // The second call gets latitude 0.0 instead of 1.03, plus the x, y, z left by the first, so
    // the order matters.
    double lat2 = 0.0;
    benchmark::DoNotOptimize(fylk::bxtran(6378137.0, 0.003352810681, lat2, lon, h, x, y, z));
    benchmark::DoNotOptimize(lat2);
  }
}
BENCHMARK(bxtran_both_ways);

void national_formula_both_ways(benchmark::State& state) {
  for (auto _ : state) {
    std::int32_t zone = 0, axis = 1;
    double u = 0, v = 0, x = 0, y = 0;
    benchmark::DoNotOptimize(fylk::national_formula(1, zone, 300000.0, 50000.0, u, v));
    // Takes zone, u and v from the call above; the reported time covers both.
    benchmark::DoNotOptimize(fylk::national_formula(zone, axis, u, v, x, y));
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(national_formula_both_ways);

}  // namespace

BENCHMARK_MAIN();
