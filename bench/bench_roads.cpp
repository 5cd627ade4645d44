// Whole roads through the exported entry points of both deliverables, loaded
// with dlopen as a host loads them, on batches of 1000 points, side by side
// with the same work in PROJ measured in the same run.
//
// Batches: "coherent" is one survey job, a traverse of 1000 points with steps
// of up to 10 m (all within a few hundred metres); "spread" is 1000 points at
// random over the county area.  Both are made on MRB 1948 axis 1 and carried
// into the other systems by fylkold.
//
// Roads (TaviTrans unless said; each deliverable also with 2500 extra common
// points added, "fylkold+2500" and "fylkren+2500"):
//   axis1_to_utm32       code 1 -> 22 (MRB 1948 axis 1 -> EUREF89 UTM 32)
//   utm32_to_axis1       code 22 -> 1
//   ed50utm32_to_euref89 code 32 -> 84 (ED50 UTM 32 -> EUREF89 geographic)
//   localplane_to_utm32  code 53 -> 22
//   euref89_to_utm32     code 84 -> 22 (no county formula)
//   utm32_to_euref89     code 22 -> 84
//   euref89_to_geocentric  GeoTrans 6 -> 8 with the shipped grid
//                        (data/LUVREF96.BIN), which every lookup opens
//   gdec                 the height model alone (beside PROJ's vgridshift on
//                        the shipped grid converted to GTX, and on EGM96)
// PROJ (proj_trans_array, grids loaded once by PROJ): the Helmert pipeline
// (inverse TM on Bessel for axis 1, geocentric, 7-parameter Helmert,
// geographic and UTM 32 on GRS80) forward and inverse; the same from ED50 UTM
// 32 on International 1924 to geographic; a plane 2D Helmert in front of the
// pipeline for the local plane; UTM 32 forward and inverse; vgridshift on
// EGM96 (proj-data) followed by the geocentric conversion; vgridshift alone.
// The Helmert parameters are of realistic size, not a datum's published set.
// On the road axis 1 <-> UTM 32 also PROJ's tinshift: a Delaunay
// triangulation of the same deliverable's built-in common points (written by
// the benchmark, bench/proj_grid_files.hpp) between the inverse TM on Bessel
// and UTM on GRS80.
//
// With FYLK_BENCH_BEFORE=FOLDER the deliverables of an earlier build in
// FOLDER (libfylkold.so, libfylkren.so), each loaded into a namespace of its
// own, run the same roads in the same run, as "fylkold-before",
// "fylkren-before" and with "+2500"; the county rows of the ratio table are
// then compared with their earlier twin instead of with tinshift.
//
// usage: [FYLK_BENCH_BEFORE=/path/to/old/build] build/bench/bench_roads
//        [--benchmark_repetitions=5] [--benchmark_filter=axis1]
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef FYLK_BENCH_PROJ
#include <proj.h>
#endif

#include "fylk.h"
#include "proj_grid_files.hpp"
#include "ratio_report.hpp"
#include "tm_project.hpp"

namespace {

constexpr int kPoints = 1000;
constexpr double kRho = 57.2957795131;
constexpr double kSecondsPerRadian = 206264.80624709636;

// The entry points of one loaded deliverable.
struct Library {
  decltype(&::TaviTrans) tavi = nullptr;
  decltype(&::GeoTrans) geo = nullptr;
  decltype(&::gdec) gdec = nullptr;
  decltype(&::InitLuTrans) init = nullptr;
  decltype(&::EkstrapktOn) extra_on = nullptr;
  decltype(&::EkstrapktOff) extra_off = nullptr;
};

Library load(const char* path, bool own_namespace = false) {
  Library lib;
  void* h = own_namespace ? dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL)
                          : dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    std::fprintf(stderr, "bench_roads: cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  const auto sym = [h](const char* name) {
    void* s = dlsym(h, name);
    if (s == nullptr) {
      std::fprintf(stderr, "bench_roads: no %s\n", name);
      std::exit(1);
    }
    return s;
  };
  lib.tavi = reinterpret_cast<decltype(lib.tavi)>(sym("_TaviTrans"));
  lib.geo = reinterpret_cast<decltype(lib.geo)>(sym("_GeoTrans"));
  lib.gdec = reinterpret_cast<decltype(lib.gdec)>(sym("_gdec"));
  lib.init = reinterpret_cast<decltype(lib.init)>(sym("_InitLuTrans"));
  lib.extra_on = reinterpret_cast<decltype(lib.extra_on)>(sym("_EkstrapktOn"));
  lib.extra_off = reinterpret_cast<decltype(lib.extra_off)>(sym("_EkstrapktOff"));
  return lib;
}

const Library& fylkold() {
  static const Library lib = load(FYLKOLD_PATH);
  return lib;
}
const Library& fylkren() {
  static const Library lib = load(FYLKREN_PATH);
  return lib;
}

struct Point {
  double n, e, h;
};
using Batch = std::vector<Point>;

// TaviTrans of a whole batch; false when a point fails.
bool tavi(const Library& lib, std::int16_t from, std::int16_t to, const Batch& in, Batch& out) {
  out.resize(in.size());
  bool ok = true;
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::int16_t error = 0;
    lib.tavi(&from, &in[i].n, &in[i].e, &in[i].h, &to, &out[i].n, &out[i].e, &out[i].h, &error);
    ok = ok && error <= 0;
  }
  return ok;
}

bool inside_county(const Point& axis1) {
  Batch in{axis1}, out;
  return tavi(fylkold(), 1, 22, in, out);
}

// Inside the county also for the roads from ED50, whose area test takes the
// ED50 position (a point within about 100 m of the border can fail it).
bool usable(const Point& axis1) {
  Batch in{axis1}, ed50, out;
  return inside_county(axis1) && tavi(fylkold(), 1, 32, in, ed50) &&
         tavi(fylkold(), 32, 84, ed50, out) && tavi(fylkren(), 32, 84, ed50, out);
}

// The two batches on axis 1 (metres).
Batch make_axis1(bool coherent) {
  std::mt19937_64 rng(coherent ? 17 : 18);
  std::uniform_real_distribution<double> n(-30000, 230000), e(-115000, 90000), step(-10, 10),
      height(0, 300);
  Batch b;
  if (!coherent) {
    while (b.size() < kPoints) {
      const Point p{n(rng), e(rng), height(rng)};
      if (usable(p)) b.push_back(p);
    }
    return b;
  }
  Point p{105000, -2000, 40};  // near 59 deg N, 6 deg E
  while (b.size() < kPoints) {
    const Point next{p.n + step(rng), p.e + step(rng), p.h + 0.1 * step(rng)};
    if (usable(next)) p = next;
    b.push_back(p);
  }
  return b;
}

// The batches in every system of the roads, made once.
struct Batches {
  Batch axis1, utm32, ed50utm32, euref89, localplane;
};

const Batches& batches(bool coherent) {
  static std::map<bool, Batches> made;
  if (const auto it = made.find(coherent); it != made.end()) return it->second;
  Batches b;
  b.axis1 = make_axis1(coherent);
  tavi(fylkold(), 1, 22, b.axis1, b.utm32);
  tavi(fylkold(), 1, 32, b.axis1, b.ed50utm32);
  tavi(fylkold(), 1, 84, b.axis1, b.euref89);
  tavi(fylkold(), 1, 53, b.axis1, b.localplane);
  return made.emplace(coherent, b).first->second;
}

std::string grid_file() { return std::string(FYLK_SOURCE_DIR) + "/data/LUVREF96.BIN"; }

// 2500 extra common points over the county (EUREF89 UTM 32, axis 1).
std::string extra_points_file() {
  static const std::string file = [] {
    const std::string name =
        (std::filesystem::temp_directory_path() / "bench_roads_extra_2500.txt").string();
    std::FILE* out = std::fopen(name.c_str(), "w");
    if (out == nullptr) return name;
    std::fprintf(out, "Bench points Sone 32 Akse 1 P,N,E\n");
    std::mt19937_64 rng(2500);
    std::uniform_real_distribution<double> lat(58.3, 59.8), lon(4.9, 7.1), noise(-2e-6, 2e-6);
    for (int i = 0; i < 2500;) {
      const double a = lat(rng), b = lon(rng);
      double n1 = 0, e1 = 0, n2 = 0, e2 = 0;
      fylk::tm_project(1, 1, a / kRho, (b - 6.05625) / kRho, n1, e1);
      if (!inside_county({n1, e1, 0})) continue;
      fylk::tm_project(3, 1, (a + 0.00072 + noise(rng)) / kRho,
                       (b - 0.0044 + noise(rng) - 9.0) / kRho, n2, e2);
      std::fprintf(out, "X%07d %.4f %.4f %.4f %.4f\n", i++, n2, e2, n1, e1);
    }
    std::fclose(out);
    return name;
  }();
  // Removed when the program ends.
  static const struct Remove {
    ~Remove() { std::remove(file.c_str()); }
  } remove;
  return file;
}

// The deliverables of this build, with and without the extra points, and
// those of an earlier build in the folder that FYLK_BENCH_BEFORE names (for
// figures before and after a change measured in one run).
enum class Variant {
  Old, OldExtra, Renovated, RenovatedExtra,
  OldBefore, OldBeforeExtra, RenovatedBefore, RenovatedBeforeExtra
};

bool is_old(Variant v) {
  return v == Variant::Old || v == Variant::OldExtra || v == Variant::OldBefore ||
         v == Variant::OldBeforeExtra;
}
bool with_extra(Variant v) {
  return v == Variant::OldExtra || v == Variant::RenovatedExtra || v == Variant::OldBeforeExtra ||
         v == Variant::RenovatedBeforeExtra;
}
bool is_before(Variant v) {
  return v == Variant::OldBefore || v == Variant::OldBeforeExtra ||
         v == Variant::RenovatedBefore || v == Variant::RenovatedBeforeExtra;
}

const char* before_folder() { return std::getenv("FYLK_BENCH_BEFORE"); }

const Library& library(Variant v) {
  if (!is_before(v)) return is_old(v) ? fylkold() : fylkren();
  static const Library old_before =
      load((std::string(before_folder()) + "/libfylkold.so").c_str(), true);
  static const Library ren_before =
      load((std::string(before_folder()) + "/libfylkren.so").c_str(), true);
  return is_old(v) ? old_before : ren_before;
}

// Sets the deliverable's state for a run: the extra points and the grid.
void prepare(Variant v, benchmark::State& state) {
  const Library& lib = library(v);
  const std::string grid = grid_file();
  const auto grid_len = static_cast<std::int16_t>(grid.size());
  std::int16_t error = 0;
  lib.init(grid.data(), &grid_len, &error);
  if (error != 0) state.SkipWithError("InitLuTrans failed");
  if (with_extra(v)) {
    const std::string file = extra_points_file();
    const auto len = static_cast<std::int16_t>(file.size());
    const std::int16_t mode = 1;
    lib.extra_on(file.data(), &len, &mode, &error);
    if (error != 0) state.SkipWithError("EkstrapktOn failed");
  } else {
    lib.extra_off();
  }
}

void road_tavi(benchmark::State& state, Variant v, std::int16_t from, std::int16_t to,
               const Batch& in) {
  prepare(v, state);
  const Library& lib = library(v);
  Batch out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      std::int16_t error = 0;
      lib.tavi(&from, &in[i].n, &in[i].e, &in[i].h, &to, &out[i].n, &out[i].e, &out[i].h,
               &error);
      benchmark::DoNotOptimize(error);
    }
    benchmark::ClobberMemory();
  }
  // Every point must convert, or the figure would time failures.
  Batch check;
  if (!tavi(lib, from, to, in, check)) state.SkipWithError("a point failed");
}

void road_geocentric(benchmark::State& state, Variant v, const Batch& euref89) {
  prepare(v, state);
  const Library& lib = library(v);
  const std::int16_t from = 6, from_zone = 0, to = 8;
  Batch out(euref89.size());
  std::int16_t worst = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < euref89.size(); ++i) {
      std::int16_t to_zone = 0, error = 0;
      lib.geo(&from, &from_zone, &euref89[i].n, &euref89[i].e, &euref89[i].h, &to, &to_zone,
              &out[i].n, &out[i].e, &out[i].h, &error);
      worst = std::max(worst, error);
    }
    benchmark::ClobberMemory();
  }
  if (worst != 0) state.SkipWithError("a height lookup failed");
}

void road_gdec(benchmark::State& state, Variant v, const Batch& euref89) {
  prepare(v, state);
  const Library& lib = library(v);
  std::vector<double> lat(euref89.size()), lon(euref89.size());
  for (std::size_t i = 0; i < euref89.size(); ++i) {
    lat[i] = euref89[i].n / kSecondsPerRadian;
    lon[i] = euref89[i].e / kSecondsPerRadian;
  }
  std::int16_t worst = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < lat.size(); ++i) {
      double value = 0;
      std::int16_t error = 0;
      lib.gdec(&lat[i], &lon[i], &value, &error);
      benchmark::DoNotOptimize(value);
      worst = std::max(worst, error);
    }
  }
  if (worst != 0) state.SkipWithError("a height lookup failed");
}

#ifdef FYLK_BENCH_PROJ
// Helmert parameters of realistic size (metres, arc seconds, ppm).
#define FYLK_HELMERT \
  "+step +proj=helmert +x=-315.4 +y=-103.9 +z=-456.2 +rx=-5.12 +ry=1.35 +rz=-3.71 +s=-4.8 " \
  "+convention=position_vector "
#define FYLK_AXIS1 "+proj=tmerc +lat_0=58 +lon_0=6.05625 +k=1 +x_0=0 +y_0=0 +ellps=bessel "

// The files of the PROJ comparisons, written once and removed when the
// program ends: the triangulations of both deliverables' built-in common
// points and the shipped height grid as GTX.
struct ProjFiles {
  std::string tin_old, tin_ren, gtx;
  ProjFiles() {
    const auto tmp = std::filesystem::temp_directory_path();
    tin_old = (tmp / "bench_roads_tin_fylkold.json").string();
    tin_ren = (tmp / "bench_roads_tin_fylkren.json").string();
    gtx = (tmp / "bench_roads_luvref96.gtx").string();
    const std::string src = FYLK_SOURCE_DIR;
    bool ok = bench::write_tinshift(
        tin_old, bench::read_common_points(src + "/fylkold/rogah_tables.cpp", "rogahB", "rogahL",
                                           "rogahDB", "rogahDL"));
    ok = bench::write_tinshift(tin_ren, bench::read_common_points(
                                            src + "/fylkren/rogal_tables.cpp", "ROGALB", "ROGALL",
                                            "ROGALDB", "ROGALDL")) && ok;
    ok = bench::write_gtx_of_grid(grid_file(), gtx) && ok;
    if (!ok) std::fprintf(stderr, "bench_roads: cannot write the PROJ comparison files\n");
  }
  ~ProjFiles() {
    for (const std::string& f : {tin_old, tin_ren, gtx}) std::remove(f.c_str());
  }
};
const ProjFiles& proj_files() {
  static const ProjFiles files;
  return files;
}

std::string tinshift_pipeline(const std::string& file) {
  return "+proj=pipeline +step +inv " FYLK_AXIS1
         "+step +proj=unitconvert +xy_in=rad +xy_out=deg +step +proj=tinshift +file=" +
         file + " +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                "+step +proj=utm +zone=32 +ellps=GRS80";
}

const std::map<std::string, std::string>& proj_pipelines() {
  static const std::map<std::string, std::string> p = {
      {"tinshift_fylkold", tinshift_pipeline(proj_files().tin_old)},
      {"tinshift_fylkren", tinshift_pipeline(proj_files().tin_ren)},
      {"vgridshift_shipped_grid",
       "+proj=vgridshift +grids=" + proj_files().gtx + " +multiplier=1"},
      {"helmert_pipeline",
       "+proj=pipeline +step +inv " FYLK_AXIS1 "+step +proj=cart +ellps=bessel " FYLK_HELMERT
       "+step +inv +proj=cart +ellps=GRS80 +step +proj=utm +zone=32 +ellps=GRS80"},
      {"ed50_pipeline",
       "+proj=pipeline +step +inv +proj=utm +zone=32 +ellps=intl +step +proj=cart +ellps=intl "
       FYLK_HELMERT "+step +inv +proj=cart +ellps=GRS80"},
      {"plane_helmert_pipeline",
       "+proj=pipeline +step +proj=helmert +x=-6210.31 +y=102437.85 +s=13.7 +theta=-1.91 "
       "+step +inv " FYLK_AXIS1 "+step +proj=cart +ellps=bessel " FYLK_HELMERT
       "+step +inv +proj=cart +ellps=GRS80 +step +proj=utm +zone=32 +ellps=GRS80"},
      {"utm", "+proj=utm +zone=32 +ellps=GRS80"},
      {"vgridshift_cart",
       "+proj=pipeline +step +proj=vgridshift +grids=egm96_15.gtx +multiplier=1 "
       "+step +proj=cart +ellps=GRS80"},
      {"vgridshift", "+proj=vgridshift +grids=egm96_15.gtx +multiplier=1"},
  };
  return p;
}

// PROJ on a batch given as (x, y, z) = (easting or longitude, northing or
// latitude, height); geographic coordinates in radians.
void proj_batch(benchmark::State& state, const std::string& pipeline, PJ_DIRECTION direction,
                const std::vector<PJ_COORD>& in) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* pj = proj_create(ctx, proj_pipelines().at(pipeline).c_str());
  if (pj == nullptr) {
    state.SkipWithError(("PROJ cannot create " + pipeline).c_str());
    proj_context_destroy(ctx);
    return;
  }
  std::vector<PJ_COORD> work(in.size());
  for (auto _ : state) {
    work = in;
    proj_trans_array(pj, direction, work.size(), work.data());
    benchmark::DoNotOptimize(work.data());
  }
  for (const PJ_COORD& c : work)
    if (!std::isfinite(c.xyz.x)) {
      state.SkipWithError("PROJ: a point failed");
      break;
    }
  proj_destroy(pj);
  proj_context_destroy(ctx);
}

std::vector<PJ_COORD> plane(const Batch& b) {
  std::vector<PJ_COORD> c;
  for (const Point& p : b) c.push_back(proj_coord(p.e, p.n, p.h, 0));
  return c;
}
std::vector<PJ_COORD> geographic(const Batch& seconds) {
  std::vector<PJ_COORD> c;
  for (const Point& p : seconds)
    c.push_back(proj_coord(p.e / kSecondsPerRadian, p.n / kSecondsPerRadian, p.h, 0));
  return c;
}
#endif

const bool registered = [] {
  std::vector<std::pair<Variant, std::string>> variants = {
      {Variant::Old, "fylkold"}, {Variant::OldExtra, "fylkold+2500"},
      {Variant::Renovated, "fylkren"}, {Variant::RenovatedExtra, "fylkren+2500"}};
  if (before_folder() != nullptr)
    variants.insert(variants.end(), {{Variant::OldBefore, "fylkold-before"},
                                     {Variant::OldBeforeExtra, "fylkold-before+2500"},
                                     {Variant::RenovatedBefore, "fylkren-before"},
                                     {Variant::RenovatedBeforeExtra, "fylkren-before+2500"}});
  for (const bool coherent : {true, false}) {
    const std::string set = coherent ? "/coherent" : "/spread";
    const auto batch = [coherent] { return &batches(coherent); };
#ifdef FYLK_BENCH_PROJ
    const auto proj = [&](const std::string& name, const std::string& pipeline,
                          PJ_DIRECTION direction, auto input) {
      bench::add("proj/" + name + set, kPoints,
                 [=](benchmark::State& s) { proj_batch(s, pipeline, direction, input(*batch())); });
    };
    proj("helmert_pipeline/forward", "helmert_pipeline", PJ_FWD,
         [](const Batches& b) { return plane(b.axis1); });
    proj("helmert_pipeline/inverse", "helmert_pipeline", PJ_INV,
         [](const Batches& b) { return plane(b.utm32); });
    proj("ed50_pipeline", "ed50_pipeline", PJ_FWD,
         [](const Batches& b) { return plane(b.ed50utm32); });
    proj("plane_helmert_pipeline", "plane_helmert_pipeline", PJ_FWD,
         [](const Batches& b) { return plane(b.localplane); });
    proj("utm/forward", "utm", PJ_FWD, [](const Batches& b) { return geographic(b.euref89); });
    proj("utm/inverse", "utm", PJ_INV, [](const Batches& b) { return plane(b.utm32); });
    proj("vgridshift_cart", "vgridshift_cart", PJ_FWD,
         [](const Batches& b) { return geographic(b.euref89); });
    proj("vgridshift", "vgridshift", PJ_FWD,
         [](const Batches& b) { return geographic(b.euref89); });
    proj("vgridshift_shipped_grid", "vgridshift_shipped_grid", PJ_FWD,
         [](const Batches& b) { return geographic(b.euref89); });
    proj("tinshift_fylkold/forward", "tinshift_fylkold", PJ_FWD,
         [](const Batches& b) { return plane(b.axis1); });
    proj("tinshift_fylkren/forward", "tinshift_fylkren", PJ_FWD,
         [](const Batches& b) { return plane(b.axis1); });
    proj("tinshift_fylkold/inverse", "tinshift_fylkold", PJ_INV,
         [](const Batches& b) { return plane(b.utm32); });
    proj("tinshift_fylkren/inverse", "tinshift_fylkren", PJ_INV,
         [](const Batches& b) { return plane(b.utm32); });
#endif
    struct TaviRoad {
      std::string name;
      std::int16_t from, to;
      Batch Batches::*input;
      std::string proj;
      bool county;  // passes through the county formula
    };
    const TaviRoad roads[] = {
        {"axis1_to_utm32", 1, 22, &Batches::axis1, "helmert_pipeline/forward", true},
        {"utm32_to_axis1", 22, 1, &Batches::utm32, "helmert_pipeline/inverse", true},
        {"ed50utm32_to_euref89", 32, 84, &Batches::ed50utm32, "ed50_pipeline", true},
        {"localplane_to_utm32", 53, 22, &Batches::localplane, "plane_helmert_pipeline", true},
        {"euref89_to_utm32", 84, 22, &Batches::euref89, "utm/forward", false},
        {"utm32_to_euref89", 22, 84, &Batches::utm32, "utm/inverse", false},
    };
    for (const TaviRoad& r : roads) {
      for (const auto& [v, lib] : variants) {
        if (!r.county && v != Variant::Old) continue;
        const Variant variant = v;
        const auto from = r.from, to = r.to;
        const auto input = r.input;
        // Beside the pipeline of the same shape, PROJ's triangulation of the
        // same deliverable's common points on the road axis 1 <-> UTM 32.
        std::string tin;
        if (r.from == 1 && r.to == 22) tin = "forward";
        if (r.from == 22 && r.to == 1) tin = "inverse";
        if (!tin.empty())
          tin = "proj/tinshift_" + std::string(is_old(v) ? "fylkold" : "fylkren") + "/" +
                tin + set;
        // This build's county rows beside the earlier build, when there is one.
        if (r.county && before_folder() != nullptr)
          tin = is_before(v) ? std::string()
                             : "road/" + r.name + set + "/" + (is_old(v) ? "fylkold" : "fylkren") +
                                   "-before" + (with_extra(v) ? "+2500" : "");
        bench::add(
            "road/" + r.name + set + "/" + (r.county ? lib : std::string("either")), kPoints,
            [=](benchmark::State& s) { road_tavi(s, variant, from, to, (*batch()).*input); },
            "proj/" + r.proj + set, tin);
      }
    }
    bench::add("road/euref89_to_geocentric" + set, kPoints,
               [=](benchmark::State& s) { road_geocentric(s, Variant::Old, batch()->euref89); },
               "proj/vgridshift_cart" + set);
    bench::add("gdec" + set, kPoints,
               [=](benchmark::State& s) { road_gdec(s, Variant::Old, batch()->euref89); },
               "proj/vgridshift_shipped_grid" + set, "proj/vgridshift" + set);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
