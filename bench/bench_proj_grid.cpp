// The county formula approximated inside PROJ against the exact
// deliverables, on the same points: PROJ's hgridshift with the grids that
// fylktrans export-grid writes (NTv2 at 0.001 degree, GeoTIFF at 0.0005
// degree, the README's recommended spacings), and the road MRB 1948 axis 1
// -> EUREF89 UTM 32 as a printed pipeline (inverse TM, hgridshift, UTM),
// against GeoTrans 5 -> 6 and TaviTrans 1 -> 22 of fylkold and fylkren,
// loaded with dlopen as a host loads them.
//
// Batches of 1000 points: "coherent" is a traverse with steps of up to 10 m
// (one survey job, a few hundred metres), "spread" random points over the
// county.  PROJ reads its grids through a small block cache, so spread
// points cost it file reads (NTv2) or tile decompression (GeoTIFF) that a
// coherent batch does not.
//
// The grids are written once per run into a temporary folder (about half a
// minute on all cores); FYLK_BENCH_GRID_DIR names a folder that already
// holds old.gsb, old.tif, renovated.gsb and renovated.tif instead.
//
// usage: build/bench/bench_proj_grid [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#ifdef FYLK_BENCH_PROJ
#include <proj.h>
#endif

#include "fylk.h"
#include "ratio_report.hpp"

namespace {

constexpr int kPoints = 1000;
constexpr double kDeg = std::numbers::pi / 180;
constexpr double kInSecondToRadian = 4.848136811097625e-06;
constexpr double kOsloMeridian = 0.187150201332923;

struct Library {
  decltype(&::GeoTrans) geo = nullptr;
  decltype(&::TaviTrans) tavi = nullptr;
  decltype(&::finomr) finomr = nullptr;
};

Library load(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "bench_proj_grid: cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  Library lib;
  lib.geo = reinterpret_cast<decltype(lib.geo)>(dlsym(h, "_GeoTrans"));
  lib.tavi = reinterpret_cast<decltype(lib.tavi)>(dlsym(h, "_TaviTrans"));
  lib.finomr = reinterpret_cast<decltype(lib.finomr)>(dlsym(h, "_finomr"));
  if (!lib.geo || !lib.tavi || !lib.finomr) std::exit(1);
  return lib;
}

const Library& library(bool old) {
  static const Library o = load(FYLKOLD_PATH), r = load(FYLKREN_PATH);
  return old ? o : r;
}

// A batch in MRB 1948 geographic radians (lat, lon from Greenwich) and the
// same points on axis 1 (n, e metres).
struct Batch {
  std::vector<double> lat, lon, n, e;
};

Batch make_batch(bool coherent) {
  const Library& lib = library(true);
  std::mt19937_64 random(coherent ? 11 : 12);
  std::uniform_real_distribution<double> lat(57.76, 59.98), lon(4.16, 7.52), step(-1, 1);
  Batch b;
  double la = 58.9 * kDeg, lo = 5.8 * kDeg;
  while (b.lat.size() < kPoints) {
    if (coherent) {
      la += step(random) * 10 / 6.37e6;  // steps of up to 10 m
      lo += step(random) * 10 / 3.3e6;
    } else {
      la = lat(random) * kDeg;
      lo = lon(random) * kDeg;
    }
    std::int32_t inside = 0;
    lib.finomr(&la, &lo, &inside);
    if (inside != 1) continue;
    const std::int16_t from = 5, zone = 0, to = 4;
    std::int16_t axis = 1, error = 0;
    const double n = la / kInSecondToRadian, e = (lo - kOsloMeridian) / kInSecondToRadian, h = 0;
    double an = 0, ae = 0, ah = 0;
    lib.geo(&from, &zone, &n, &e, &h, &to, &axis, &an, &ae, &ah, &error);
    if (error > 0) continue;
    b.lat.push_back(la);
    b.lon.push_back(lo);
    b.n.push_back(an);
    b.e.push_back(ae);
  }
  return b;
}

const Batch& batch(bool coherent) {
  static const Batch c = make_batch(true), s = make_batch(false);
  return coherent ? c : s;
}

void exact_geographic(benchmark::State& state, bool old, const Batch& b) {
  const Library& lib = library(old);
  const std::int16_t from = 5, zone = 0, to = 6;
  double sink = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < b.lat.size(); ++k) {
      std::int16_t to_zone = 0, error = 0;
      const double n = b.lat[k] / kInSecondToRadian;
      const double e = (b.lon[k] - kOsloMeridian) / kInSecondToRadian, h = 0;
      double no = 0, eo = 0, ho = 0;
      lib.geo(&from, &zone, &n, &e, &h, &to, &to_zone, &no, &eo, &ho, &error);
      sink += no;
    }
  }
  benchmark::DoNotOptimize(sink);
}

void exact_road(benchmark::State& state, bool old, const Batch& b) {
  const Library& lib = library(old);
  const std::int16_t from = 1, to = 22;
  double sink = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < b.n.size(); ++k) {
      std::int16_t error = 0;
      const double h = 0;
      double no = 0, eo = 0, ho = 0;
      lib.tavi(&from, &b.n[k], &b.e[k], &h, &to, &no, &eo, &ho, &error);
      sink += no;
    }
  }
  benchmark::DoNotOptimize(sink);
}

#ifdef FYLK_BENCH_PROJ

std::string& grid_dir_to_remove() {
  static std::string dir;
  return dir;
}

// The grids of both deliverables in both formats.
std::string grid(bool old, bool gtiff) {
  static const std::string dir = [] {
    if (const char* d = std::getenv("FYLK_BENCH_GRID_DIR"); d && *d) return std::string(d);
    char name[] = "/tmp/fylk-bench-grids-XXXXXX";
    if (!mkdtemp(name)) std::exit(1);
    const std::string made = name;
    for (const char* basis : {"old", "renovated"}) {
      for (const char* ext : {".gsb", ".tif"}) {
        const std::string out = made + "/" + basis + ext;
        const pid_t pid = fork();
        if (pid == 0) {
          // The bands alone (--refine 0): the grids these figures were
          // first measured on; docs/grids.md has the cost of finer sub-grids.
          execl(FYLKTRANS_PATH, FYLKTRANS_PATH, "export-grid", "--basis", basis, "--refine", "0",
                "-q", out.c_str(), static_cast<char*>(nullptr));
          _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "bench_proj_grid: fylktrans export-grid failed for %s\n",
                       out.c_str());
          std::exit(1);
        }
      }
    }
    // The name is stored before the handler is registered, so that it is
    // destroyed after the handler has run.
    grid_dir_to_remove() = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(grid_dir_to_remove(), ec);
    });
    return made;
  }();
  return dir + "/" + (old ? "old" : "renovated") + (gtiff ? ".tif" : ".gsb");
}

void proj_batch(benchmark::State& state, const std::string& operation,
                std::vector<PJ_COORD> input) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* pj = proj_create(ctx, operation.c_str());
  if (!pj) {
    state.SkipWithError("PROJ cannot build the operation");
    proj_context_destroy(ctx);
    return;
  }
  std::vector<PJ_COORD> work(input.size());
  for (auto _ : state) {
    work = input;
    proj_trans_array(pj, PJ_FWD, work.size(), work.data());
    benchmark::DoNotOptimize(work.data());
  }
  proj_destroy(pj);
  proj_context_destroy(ctx);
}

#endif

const bool registered = [] {
  for (const bool coherent : {true, false}) {
    const std::string set = coherent ? "/coherent" : "/spread";
    for (const bool old : {true, false}) {
      const std::string lib = old ? "/fylkold" : "/fylkren";
#ifdef FYLK_BENCH_PROJ
      for (const bool gtiff : {false, true}) {
        const std::string format = gtiff ? "/gtiff" : "/ntv2";
        bench::add("proj/hgridshift" + format + set + lib, kPoints, [=](benchmark::State& s) {
          std::vector<PJ_COORD> in;
          const Batch& b = batch(coherent);
          for (std::size_t k = 0; k < b.lat.size(); ++k)
            in.push_back(proj_coord(b.lon[k], b.lat[k], 0, 0));
          proj_batch(s, "+proj=hgridshift +grids=" + grid(old, gtiff), in);
        });
        bench::add("proj/road_pipeline" + format + set + lib, kPoints, [=](benchmark::State& s) {
          std::vector<PJ_COORD> in;
          const Batch& b = batch(coherent);
          for (std::size_t k = 0; k < b.n.size(); ++k) in.push_back(proj_coord(b.e[k], b.n[k], 0, 0));
          proj_batch(s,
                     "+proj=pipeline +step +inv +proj=tmerc +lat_0=58 +lon_0=6.05625 +k=1 "
                     "+x_0=0 +y_0=0 +a=6377492.0176 +rf=299.1528129 +step +proj=hgridshift "
                     "+grids=" + grid(old, gtiff) + " +step +proj=utm +zone=32 +ellps=GRS80",
                     in);
        });
      }
#endif
      bench::add("exact/geographic" + set + lib, kPoints,
                 [=](benchmark::State& s) { exact_geographic(s, old, batch(coherent)); },
                 "proj/hgridshift/ntv2" + set + lib);
      bench::add("exact/road_axis1_to_utm32" + set + lib, kPoints,
                 [=](benchmark::State& s) { exact_road(s, old, batch(coherent)); },
                 "proj/road_pipeline/ntv2" + set + lib);
    }
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
