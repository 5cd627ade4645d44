// tm_project over Norway: the series path against the rigorous path, forward
// and inverse, on each ellipsoid.  The points lie between 58 and 71 deg N
// within 3 deg of the central meridian, where tm_project sums its series;
// the rigorous figures run the same points through tm_rigorous as
// tm_project's fallback does.  Each iteration converts kPoints points; the
// reported time per iteration divided by kPoints is the time per point
// (items_per_second gives the same).
//
// usage: build/bench/bench_tm_project
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "grid_constants.hpp"
#include "tm_project.hpp"

namespace {

constexpr int kPoints = 1024;
constexpr double kDeg = std::numbers::pi / 180.0;

struct Point {
  double a, b;
};

struct GridConstants {
  double k0, fe, northing_origin;
};

GridConstants grid(std::int32_t k) {
  if (k == 1) return {1.0, 0.0, fylk::kNorthing58};
  return {fylk::kUtmScale, fylk::kUtmFalseEasting, 0.0};
}

std::vector<Point> geographic_points() {
  std::mt19937_64 rng(1948);
  std::uniform_real_distribution<double> lat(58.0, 71.0);
  std::uniform_real_distribution<double> lon(-3.0, 3.0);
  std::vector<Point> pts(kPoints);
  for (Point& p : pts) p = {lat(rng) * kDeg, lon(rng) * kDeg};
  return pts;
}

std::vector<Point> plane_points(std::int32_t k) {
  std::vector<Point> pts = geographic_points();
  for (Point& p : pts) {
    double x = 0.0;
    double y = 0.0;
    fylk::tm_project(k, 1, p.a, p.b, x, y);
    p = {x, y};
  }
  return pts;
}

void series_forward(benchmark::State& state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  const std::vector<Point> pts = geographic_points();
  for (auto _ : state) {
    for (const Point& p : pts) {
      double x = 0.0;
      double y = 0.0;
      benchmark::DoNotOptimize(fylk::tm_project(k, 1, p.a, p.b, x, y));
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void rigorous_forward(benchmark::State& state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  const fylk::Ellipsoid& el = fylk::ellipsoid(k);
  const GridConstants g = grid(k);
  const std::vector<Point> pts = geographic_points();
  for (auto _ : state) {
    for (const Point& p : pts) {
      double lat = p.a;
      double lon = p.b;
      double x = 0.0;
      double y = 0.0;
      fylk::tm_rigorous(el.a, el.f, 0, g.k0, g.fe, lat, lon, x, y);
      x -= g.northing_origin;
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void series_inverse(benchmark::State& state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  const std::vector<Point> pts = plane_points(k);
  for (auto _ : state) {
    for (const Point& p : pts) {
      double lat = 0.0;
      double lon = 0.0;
      benchmark::DoNotOptimize(fylk::tm_project(k, 2, p.a, p.b, lat, lon));
      benchmark::DoNotOptimize(lat);
      benchmark::DoNotOptimize(lon);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void rigorous_inverse(benchmark::State& state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  const fylk::Ellipsoid& el = fylk::ellipsoid(k);
  const GridConstants g = grid(k);
  const std::vector<Point> pts = plane_points(k);
  for (auto _ : state) {
    for (const Point& p : pts) {
      double x = p.a + g.northing_origin;
      double y = p.b;
      double lat = 0.0;
      double lon = 0.0;
      fylk::tm_rigorous(el.a, el.f, 1, g.k0, g.fe, lat, lon, x, y);
      benchmark::DoNotOptimize(lat);
      benchmark::DoNotOptimize(lon);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(series_forward)->DenseRange(1, 3)->ArgName("k");
BENCHMARK(rigorous_forward)->DenseRange(1, 3)->ArgName("k");
BENCHMARK(series_inverse)->DenseRange(1, 3)->ArgName("k");
BENCHMARK(rigorous_inverse)->DenseRange(1, 3)->ArgName("k");

}  // namespace

BENCHMARK_MAIN();
