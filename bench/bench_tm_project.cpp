// tm_project over Norway, forward and inverse on each ellipsoid: the series
// path, the rigorous path on the same points (as tm_project's fallback runs
// it), and PROJ's default transverse Mercator (tmerc, Poder/Engsager) on the
// same points through proj_trans_array.  The points lie between 58 and 71
// deg N within 3 deg of the central meridian, where tm_project sums its
// series.  Each iteration converts kPoints points; the table at the end
// gives the time per point and the ratio to PROJ.
//
// usage: build/bench/bench_tm_project [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#ifdef FYLK_BENCH_PROJ
#include <proj.h>
#endif

#include "grid_constants.hpp"
#include "ratio_report.hpp"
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

// tm_project in direction 1 (forward, on geographic points) or 2 (inverse,
// on their plane coordinates).
void series(benchmark::State& state, std::int32_t k, std::int32_t direction) {
  const std::vector<Point> pts = direction == 1 ? geographic_points() : plane_points(k);
  for (auto _ : state) {
    for (const Point& p : pts) {
      double out1 = 0.0;
      double out2 = 0.0;
      benchmark::DoNotOptimize(fylk::tm_project(k, direction, p.a, p.b, out1, out2));
      benchmark::DoNotOptimize(out1);
      benchmark::DoNotOptimize(out2);
    }
  }
}

void rigorous_forward(benchmark::State& state, std::int32_t k) {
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
}

void rigorous_inverse(benchmark::State& state, std::int32_t k) {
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
}

#ifdef FYLK_BENCH_PROJ
// PROJ's tmerc with the grid constants of ellipsoid k, longitudes from the
// central meridian: in radians (lam, phi), out (easting, northing).
const char* proj_definition(std::int32_t k) {
  switch (k) {
    case 1: return "+proj=tmerc +lat_0=58 +lon_0=0 +k=1 +x_0=0 +y_0=0 +ellps=bessel";
    case 2: return "+proj=tmerc +lat_0=0 +lon_0=0 +k=0.9996 +x_0=500000 +y_0=0 +ellps=intl";
    default: return "+proj=tmerc +lat_0=0 +lon_0=0 +k=0.9996 +x_0=500000 +y_0=0 +ellps=GRS80";
  }
}

void proj_tmerc(benchmark::State& state, std::int32_t k, PJ_DIRECTION direction) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* pj = proj_create(ctx, proj_definition(k));
  if (pj == nullptr) {
    state.SkipWithError("PROJ cannot create tmerc");
    proj_context_destroy(ctx);
    return;
  }
  const std::vector<Point> pts = direction == PJ_FWD ? geographic_points() : plane_points(k);
  std::vector<PJ_COORD> in(pts.size()), work(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i)
    in[i] = proj_coord(pts[i].b, pts[i].a, 0, 0);  // (lam, phi) or (easting, northing)
  for (auto _ : state) {
    work = in;
    proj_trans_array(pj, direction, work.size(), work.data());
    benchmark::DoNotOptimize(work.data());
  }
  proj_destroy(pj);
  proj_context_destroy(ctx);
}
#endif

const bool registered = [] {
  for (std::int32_t k = 1; k <= 3; ++k) {
    const std::string e = "/k:" + std::to_string(k);
    const std::string proj_fwd = "proj/tmerc/forward" + e, proj_inv = "proj/tmerc/inverse" + e;
#ifdef FYLK_BENCH_PROJ
    bench::add(proj_fwd, kPoints, [k](benchmark::State& s) { proj_tmerc(s, k, PJ_FWD); });
    bench::add(proj_inv, kPoints, [k](benchmark::State& s) { proj_tmerc(s, k, PJ_INV); });
#endif
    bench::add("tm_project/series/forward" + e, kPoints,
               [k](benchmark::State& s) { series(s, k, 1); }, proj_fwd);
    bench::add("tm_project/series/inverse" + e, kPoints,
               [k](benchmark::State& s) { series(s, k, 2); }, proj_inv);
    bench::add("tm_rigorous/forward" + e, kPoints,
               [k](benchmark::State& s) { rigorous_forward(s, k); }, proj_fwd);
    bench::add("tm_rigorous/inverse" + e, kPoints,
               [k](benchmark::State& s) { rigorous_inverse(s, k); }, proj_inv);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
