// gridcheck: how far PROJ's hgridshift with an exported county shift grid
// lies from the exact county formula of the deliverable.
//
//   gridcheck --basis old|renovated --grid FILE [--points N] [--seed S]
//             [--library FILE]
//
// Draws N random points (default 10000) uniformly over the county area
// (rejection in the polygon's bounding box with the deliverable's own area
// test), converts them with the deliverable (GeoTrans, MRB 1948 geographic
// to EUREF89 geographic and back) and with PROJ (hgridshift forward and
// inverse with the grid), and prints the distances between the two on the
// ground in millimetres (GRS80 radii of curvature at the point): median,
// 95 %, 99 % and largest, for each direction, and the size of the grid
// file.  The inverse is measured at the EUREF89 positions of the points.
// The same for the road MRB 1948 axis 1 -> EUREF89 UTM zone 32 and back
// (TaviTrans 1 -> 22 and 22 -> 1 against the pipelines that fylktrans
// proj-pipeline prints for the two roads: inverse TM, the grid, UTM, with
// the library's Oslo meridian of each direction), which adds the difference
// between the library's projection series and PROJ's, and for the library's
// own way there and back (its forward and backward formulas are not exact
// inverses).  The end-to-end figures through PROJ's programs, with the grids
// of whole roads, come from bench/proj_roads.py.
//
// Method: the distance is computed from the latitude and longitude
// differences with the meridian and prime-vertical radii; at millimetre
// distances the approximation is exact to far below a micrometre.
#include <dlfcn.h>
#include <proj.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "entry_points.hpp"

namespace {

// The driver's unit factors and the Oslo meridian of type-5 longitudes.
constexpr double kInSecondToRadian = 4.848136811097625e-06;
constexpr double kOutRadianToSecond = 206264.806247;
constexpr double kOsloMeridian = 0.187150201332923;
constexpr double kGrs80A = 6378137.0, kGrs80F = 1 / 298.257222101;
constexpr double kDeg = std::numbers::pi / 180;

struct Geo {
  double lat, lon;  // radians, longitude from Greenwich
};

class Deliverable {
 public:
  explicit Deliverable(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
    const std::string missing = fylkhost::bind_entry_points(handle_, api_, false);
    if (!missing.empty()) throw std::runtime_error(path + " lacks" + missing);
  }
  ~Deliverable() { dlclose(handle_); }
  const fylkhost::EntryPoints& api() const { return api_; }

  // MRB 1948 (5) to EUREF89 (6), or back; false when the library fails.
  bool convert(bool forward, const Geo& in, Geo* out) const {
    const std::int16_t from = forward ? 5 : 6, to = forward ? 6 : 5, zone = 0;
    std::int16_t to_zone = 0, error = 0;
    const double oslo_in = forward ? kOsloMeridian : 0.0, oslo_out = forward ? 0.0 : kOsloMeridian;
    const double n = in.lat / kInSecondToRadian, e = (in.lon - oslo_in) / kInSecondToRadian, h = 0;
    double n_out = 0, e_out = 0, h_out = 0;
    api_.GeoTrans(&from, &zone, &n, &e, &h, &to, &to_zone, &n_out, &e_out, &h_out, &error);
    if (error > 0) return false;
    out->lat = n_out / kOutRadianToSecond;
    out->lon = e_out / kOutRadianToSecond + oslo_out;
    return true;
  }
  // TaviTrans between Tavi codes (plane coordinates n, e); false on failure.
  bool tavi(std::int16_t from, std::int16_t to, double n, double e, double* n_out,
            double* e_out) const {
    std::int16_t error = 0;
    const double h = 0;
    double h_out = 0;
    api_.TaviTrans(&from, &n, &e, &h, &to, n_out, e_out, &h_out, &error);
    return error <= 0;
  }
  // MRB 1948 geographic to axis 1.
  bool axis1(const Geo& p, double* n, double* e) const {
    const std::int16_t from = 5, zone = 0, to = 4;
    std::int16_t axis = 1, error = 0;
    const double pn = p.lat / kInSecondToRadian, pe = (p.lon - kOsloMeridian) / kInSecondToRadian, h = 0;
    double h_out = 0;
    api_.GeoTrans(&from, &zone, &pn, &pe, &h, &to, &axis, n, e, &h_out, &error);
    return error <= 0;
  }
  bool inside(const Geo& p) const {
    std::int32_t in = 0;
    api_.finomr(&p.lat, &p.lon, &in);
    return in == 1;
  }

 private:
  void* handle_ = nullptr;
  fylkhost::EntryPoints api_{};
};

double ground_mm(const Geo& a, const Geo& b) {
  const double e2 = kGrs80F * (2 - kGrs80F);
  const double s = std::sin(a.lat), w = std::sqrt(1 - e2 * s * s);
  const double meridian = kGrs80A * (1 - e2) / (w * w * w), normal = kGrs80A / w;
  const double dn = (b.lat - a.lat) * meridian, de = (b.lon - a.lon) * normal * std::cos(a.lat);
  return std::hypot(dn, de) * 1000;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  const auto k = static_cast<std::size_t>(std::min<double>(static_cast<double>(v.size() - 1), std::floor(q * static_cast<double>(v.size() - 1) + 0.5)));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "gridcheck: %s\nusage: gridcheck --basis old|renovated --grid FILE [--points N] "
               "[--seed S] [--library FILE]\n",
               why.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string basis, grid, library;
  long points = 10000;
  unsigned long seed = 1948;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--basis") {
      basis = value();
    } else if (arg == "--grid") {
      grid = value();
    } else if (arg == "--points") {
      points = std::strtol(value().c_str(), nullptr, 10);
    } else if (arg == "--seed") {
      seed = std::strtoul(value().c_str(), nullptr, 10);
    } else if (arg == "--library") {
      library = value();
    } else {
      usage("unknown argument " + arg);
    }
  }
  if (basis != "old" && basis != "renovated") usage("--basis takes old or renovated");
  if (grid.empty()) usage("name the grid with --grid");
  if (points < 1) usage("--points takes a positive number");
  if (library.empty()) library = basis == "old" ? FYLKOLD_PATH : FYLKREN_PATH;

  try {
    const Deliverable lib(library);
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* shift = proj_create(ctx, ("+proj=hgridshift +grids=" + std::filesystem::absolute(grid).string()).c_str());
    if (!shift) throw std::runtime_error("PROJ cannot open the grid " + grid);

    double poly_lat[7], poly_lon[7];
    std::int32_t inside = 0, count = 0;
    const double zero = 0;
    lib.api().finomr2(&zero, &zero, &inside, poly_lat, poly_lon, &count);
    const auto [s, n] = std::minmax_element(poly_lat, poly_lat + count);
    const auto [w, e] = std::minmax_element(poly_lon, poly_lon + count);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> lat(*s, *n), lon(*w, *e);

    std::vector<double> forward, inverse, round_trip, road_forward, road_inverse;
    // The roads' pipelines as fylktrans proj-pipeline prints them: axis 1's
    // central meridian from the library's Oslo meridian of each direction.
    auto axis1 = [](double oslo) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "+proj=tmerc +lat_0=58 +lon_0=%.17g +k=1 +x_0=0 +y_0=0 +a=6377492.0176 "
                    "+rf=299.1528129", (-28 / 343.774677078 + oslo) * 180 / std::numbers::pi);
      return std::string(text);
    };
    const std::string grids = " +proj=hgridshift +grids=" + std::filesystem::absolute(grid).string();
    const std::string road_pipeline = "+proj=pipeline +step +inv " + axis1(0.1871502013) +
                                      " +step" + grids + " +step +proj=utm +zone=32 +ellps=GRS80";
    const std::string back_pipeline = "+proj=pipeline +step +inv +proj=utm +zone=32 +ellps=GRS80 "
                                      "+step +inv" + grids + " +step " + axis1(0.18715020125);
    PJ* road = proj_create(ctx, road_pipeline.c_str());
    PJ* back_road = proj_create(ctx, back_pipeline.c_str());
    if (!road || !back_road) throw std::runtime_error("PROJ cannot build the road pipelines");
    long refused = 0, failed = 0;
    while (static_cast<long>(forward.size()) + failed < points) {
      const Geo p{lat(random) * kDeg, lon(random) * kDeg};
      if (!lib.inside(p)) continue;
      Geo exact{}, back{};
      if (!lib.convert(true, p, &exact)) {
        ++failed;
        continue;
      }
      PJ_COORD c = proj_coord(p.lon, p.lat, 0, 0);
      const PJ_COORD g = proj_trans(shift, PJ_FWD, c);
      if (!std::isfinite(g.lp.lam) || g.lp.lam == HUGE_VAL) {
        ++refused;
        continue;
      }
      forward.push_back(ground_mm(exact, {g.lp.phi, g.lp.lam}));
      double an = 0, ae = 0, un = 0, ue = 0, bn = 0, be = 0;
      if (lib.axis1(p, &an, &ae) && lib.tavi(1, 22, an, ae, &un, &ue) &&
          lib.tavi(22, 1, un, ue, &bn, &be)) {
        const PJ_COORD f = proj_trans(road, PJ_FWD, proj_coord(ae, an, 0, 0));
        const PJ_COORD b = proj_trans(back_road, PJ_FWD, proj_coord(ue, un, 0, 0));
        if (f.xy.x != HUGE_VAL) road_forward.push_back(std::hypot(f.xy.x - ue, f.xy.y - un) * 1000);
        if (b.xy.x != HUGE_VAL) road_inverse.push_back(std::hypot(b.xy.x - be, b.xy.y - bn) * 1000);
      }
      if (lib.convert(false, exact, &back)) {
        round_trip.push_back(ground_mm(p, back));
        const PJ_COORD gi = proj_trans(shift, PJ_INV, proj_coord(exact.lon, exact.lat, 0, 0));
        if (std::isfinite(gi.lp.lam) && gi.lp.lam != HUGE_VAL)
          inverse.push_back(ground_mm(back, {gi.lp.phi, gi.lp.lam}));
      }
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(grid, ec);
    std::printf("# basis %s, grid %s (%.1f MB), %zu points (seed %lu)%s\n", basis.c_str(),
                grid.c_str(), static_cast<double>(size) / 1e6, forward.size(), seed,
                refused + failed > 0 ? ", some refused" : "");
    std::printf("# direction              median(mm)     95%%(mm)     99%%(mm)  largest(mm)\n");
    const char* names[5] = {"mrb->euref89", "euref89->mrb", "axis1->utm32", "utm32->axis1",
                            "library-there-and-back"};
    const std::vector<double>* sets[5] = {&forward, &inverse, &road_forward, &road_inverse,
                                          &round_trip};
    for (int d = 0; d < 5; ++d) {
      const auto& v = *sets[d];
      std::printf("%-22s %12.5f %11.3f %11.3f %12.3f\n", names[d],
                  quantile(v, 0.5), quantile(v, 0.95), quantile(v, 0.99),
                  v.empty() ? NAN : *std::max_element(v.begin(), v.end()));
    }
    if (refused > 0) std::printf("# %ld points refused by PROJ (outside the grid)\n", refused);
    if (failed > 0) std::printf("# %ld points refused by the library\n", failed);
    proj_destroy(road);
    proj_destroy(back_road);
    proj_destroy(shift);
    proj_context_destroy(ctx);
    return refused > 0 ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gridcheck: %s\n", e.what());
    return 2;
  }
}
