// The county formula and the height model inside PROJ: grids written by
// fylktrans export-grid and export-height-grid, applied by PROJ's own
// programs (cct, cs2cs, ogr2ogr, gdalinfo) and compared with the library
// called directly.  Coarse grids keep the tests fast; their errors against
// the exact library are the README's figures for that spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "grid_constants.hpp"
#include "loaded_library.hpp"
#include "program_run.hpp"

namespace fylktest {
namespace {

namespace fs = std::filesystem;

// ---- Running programs ------------------------------------------------------

Outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::string& input = "") {
  return run_program({.program = program, .args = args, .input = input});
}

Outcome fylktrans(const std::vector<std::string>& args) { return run(FYLKTRANS_PATH, args); }

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The numbers of each output line of cct or cs2cs (NaN for "inf" or "*").
std::vector<std::vector<double>> numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<double> row;
    for (const auto& w : words(line)) {
      char* end = nullptr;
      const double v = std::strtod(w.c_str(), &end);
      row.push_back(end == w.c_str() + w.size() && std::isfinite(v) ? v : NAN);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// ---- Geometry ----------------------------------------------------------------

constexpr double kDeg = std::numbers::pi / 180;
constexpr double kInSecondToRadian = 4.848136811097625e-06;
constexpr double kOutRadianToSecond = 206264.806247;
constexpr double kOsloMeridian = 0.187150201332923;

// Distance in millimetres between two positions in degrees (lat, lon).
double ground_mm(double lat1, double lon1, double lat2, double lon2) {
  const double a = 6378137.0, f = 1 / 298.257222101, e2 = f * (2 - f);
  const double s = std::sin(lat1 * kDeg), w = std::sqrt(1 - e2 * s * s);
  const double dn = (lat2 - lat1) * kDeg * a * (1 - e2) / (w * w * w);
  const double de = (lon2 - lon1) * kDeg * a / w * std::cos(lat1 * kDeg);
  return std::hypot(dn, de) * 1000;
}

struct LatLon {
  double lat = 0, lon = 0;  // degrees, longitude from Greenwich
};

// MRB 1948 geographic to EUREF89 (forward) or back through GeoTrans; false
// when the library refuses the point.
bool county_formula(const LoadedLibrary& lib, bool forward, LatLon in, LatLon* out) {
  const int16_t from = forward ? 5 : 6, to = forward ? 6 : 5, zone = 0;
  int16_t to_zone = 0, error = 0;
  const double n = in.lat * kDeg / kInSecondToRadian;
  const double e = (in.lon * kDeg - (forward ? kOsloMeridian : 0)) / kInSecondToRadian, h = 0;
  double no = 0, eo = 0, ho = 0;
  lib->GeoTrans(&from, &zone, &n, &e, &h, &to, &to_zone, &no, &eo, &ho, &error);
  if (error > 0) return false;
  out->lat = no / kOutRadianToSecond / kDeg;
  out->lon = (eo / kOutRadianToSecond + (forward ? 0 : kOsloMeridian)) / kDeg;
  return true;
}

bool inside(const LoadedLibrary& lib, LatLon p) {
  const double lat = p.lat * kDeg, lon = p.lon * kDeg;
  int32_t in = 0;
  lib->finomr(&lat, &lon, &in);
  return in == 1;
}

// Random points of the county area (MRB 1948), fixed seed.
std::vector<LatLon> county_points(const LoadedLibrary& lib, std::size_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> lat(57.75, 59.99), lon(4.15, 7.53);
  std::vector<LatLon> points;
  while (points.size() < count) {
    const LatLon p{lat(random), lon(random)};
    if (inside(lib, p)) points.push_back(p);
  }
  return points;
}


const char* basis_option(Basis b) { return b == Basis::Old ? "old" : "renovated"; }

// The test grids: whole county, 0.005 degrees.
constexpr double kTestSpacing = 0.005;

// The README's figures for the 0.005-degree grid (mm), measured by
// apps/gridcheck over 100 000 points: median and 95 % of PROJ against the
// library in each direction.  The inverse direction is compared with the
// library's backward formula, which is not the exact inverse of its forward
// one (fylkren: 28 mm at 5 % of the county).  On the road axis 1 -> UTM 32
// the median takes 0.19 mm more: the library's projection series against
// PROJ's transverse Mercator.
struct Figures {
  double forward_median, forward_95, inverse_median, inverse_95;
};
Figures readme_figures(Basis b) {
  return b == Basis::Old ? Figures{0.055, 7.6, 0.145, 7.6} : Figures{0.041, 20.1, 0.69, 28.3};
}
Figures readme_road_figures(Basis b) {
  return b == Basis::Old ? Figures{0.19, 7.6, 0.14, 7.6} : Figures{0.19, 20.1, 0.70, 28.4};
}

// A sample of a few thousand points agrees with the README's quantiles (of
// 100 000 points) when the share of its errors above each figure is the
// quantile's share within three standard deviations of a binomial count.
void expect_quantiles(const std::vector<double>& mm, double median, double p95,
                      const std::string& what) {
  const double n = static_cast<double>(mm.size());
  for (const auto [figure, share] : {std::pair{median, 0.5}, std::pair{p95, 0.05}}) {
    const double above =
        static_cast<double>(std::count_if(mm.begin(), mm.end(), [&](double v) { return v > figure; }));
    EXPECT_LT(above / n, share + 3 * std::sqrt(share * (1 - share) / n))
        << what << ": " << above << " of " << n << " points above " << figure << " mm";
  }
}

const std::string& grid_file(Basis b, const std::string& format) {
  static std::map<std::string, std::string> files;
  const std::string key = std::string(basis_option(b)) + "." + format;
  auto& file = files[key];
  if (file.empty()) {
    file = scratch() + "/county-" + key + (format == "gtiff" ? ".tif" : ".gsb");
    const Outcome r = fylktrans({"export-grid", "--basis", basis_option(b), "--spacing",
                                 fixed(kTestSpacing, 4), "--format", format, "--refine", "0",
                                 "-q", file});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return file;
}

std::string hgridshift(const std::string& grid) { return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=hgridshift +grids=" + grid + " +step +proj=unitconvert +xy_in=rad +xy_out=deg"; }

// cct on lon/lat lines (degrees); returns lat, lon per line (NaN refused).
std::vector<LatLon> cct(const std::string& operation, bool inverse,
                        const std::vector<LatLon>& points) {
  std::string input;
  for (const auto& p : points) input += fixed(p.lon, 12) + " " + fixed(p.lat, 12) + " 0\n";
  std::vector<std::string> args{"-d", "12"};
  if (inverse) args.push_back("-I");
  for (const auto& w : words(operation)) args.push_back(w);
  const Outcome r = run(CCT_PATH, args, input);
  std::vector<LatLon> out;
  for (const auto& row : numbers(r.out))
    out.push_back(row.size() >= 2 ? LatLon{row[1], row[0]} : LatLon{NAN, NAN});
  EXPECT_EQ(out.size(), points.size()) << r.err;
  return out;
}

using Case = std::tuple<Basis, std::string>;
class GridThroughProj : public testing::TestWithParam<Case> {};

// Within a cell whose four nodes lie in the county, PROJ's value is the
// bilinear interpolation of the library's shifts at the nodes: this checks
// the node order, the signs and units of the shifts and the extent in the
// file.  Tolerance: the float32 storage of shifts of up to 20" (0.05 mm).
TEST_P(GridThroughProj, InsideTheCountyItIsTheBilinearValueOfTheLibrarysNodes) {
  const auto& [basis, format] = GetParam();
  const LoadedLibrary lib(basis);
  std::vector<LatLon> points, expected;
  for (const LatLon& p : county_points(lib, 400, 17)) {
    const double s = kTestSpacing;
    const double i = std::floor(p.lat / s), j = std::floor(p.lon / s);
    const double t = p.lat / s - i, u = p.lon / s - j;
    double dlat = 0, dlon = 0;
    bool all = true;
    for (int di = 0; di < 2 && all; ++di) {
      for (int dj = 0; dj < 2 && all; ++dj) {
        const LatLon node{(i + di) * s, (j + dj) * s};
        LatLon out;
        all = inside(lib, node) && county_formula(lib, true, node, &out);
        const double w = (di ? t : 1 - t) * (dj ? u : 1 - u);
        dlat += w * (out.lat - node.lat);
        dlon += w * (out.lon - node.lon);
      }
    }
    if (!all) continue;  // an edge cell: extrapolated corners
    points.push_back(p);
    expected.push_back({p.lat + dlat, p.lon + dlon});
  }
  ASSERT_GT(points.size(), 300u);
  const auto got = cct(hgridshift(grid_file(basis, format)), false, points);
  for (std::size_t k = 0; k < points.size(); ++k)
    EXPECT_LT(ground_mm(expected[k].lat, expected[k].lon, got[k].lat, got[k].lon), 0.05)
        << "at " << fixed(points[k].lat, 6) << " " << fixed(points[k].lon, 6);
}

// Random county points, both directions: PROJ and the library agree within
// the README's figures for this spacing.
TEST_P(GridThroughProj, BothDirectionsAgreeWithTheLibraryWithinTheReadmeFigures) {
  const auto& [basis, format] = GetParam();
  const LoadedLibrary lib(basis);
  const auto points = county_points(lib, 3000, 23);
  std::vector<LatLon> euref(points.size()), back(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    ASSERT_TRUE(county_formula(lib, true, points[k], &euref[k]));
    ASSERT_TRUE(county_formula(lib, false, euref[k], &back[k]));
  }
  const auto forward = cct(hgridshift(grid_file(basis, format)), false, points);
  const auto inverse = cct(hgridshift(grid_file(basis, format)), true, euref);
  std::vector<double> fwd_mm, inv_mm;
  for (std::size_t k = 0; k < points.size(); ++k) {
    fwd_mm.push_back(ground_mm(euref[k].lat, euref[k].lon, forward[k].lat, forward[k].lon));
    inv_mm.push_back(ground_mm(back[k].lat, back[k].lon, inverse[k].lat, inverse[k].lon));
  }
  const Figures f = readme_figures(basis);
  expect_quantiles(fwd_mm, f.forward_median, f.forward_95, "forward");
  expect_quantiles(inv_mm, f.inverse_median, f.inverse_95, "inverse");
}

// The formats this fylktrans writes (GeoTIFF needs GDAL).
#ifdef FYLK_TEST_GTIFF
const std::string kFormats[] = {"ntv2", "gtiff"};
#else
const std::string kFormats[] = {"ntv2"};
#endif
const std::string kRichFormat = kFormats[std::size(kFormats) - 1];

INSTANTIATE_TEST_SUITE_P(BasesAndFormats, GridThroughProj,
                         testing::Combine(testing::ValuesIn(kBothBases),
                                          testing::ValuesIn(kFormats)),
                         [](const auto& info) {
                           return std::string(basis_option(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param);
                         });

// ---- Printed pipelines: cct, cs2cs, ogr2ogr -------------------------------

struct Plane {
  double n = 0, e = 0;
};

// Random points of the county on MRB 1948 axis 1 and their EUREF89 UTM 32
// positions by the library (TaviTrans 1 -> 22), with the library's way back.
struct Road {
  std::vector<Plane> axis1, utm32, back;
};
Road axis1_road(const LoadedLibrary& lib, std::size_t count) {
  Road r;
  for (const LatLon& p : county_points(lib, count, 31)) {
    const int16_t from = 5, zone = 0, to = 4;
    int16_t axis = 1, error = 0;
    const double n = p.lat * kDeg / kInSecondToRadian;
    const double e = (p.lon * kDeg - kOsloMeridian) / kInSecondToRadian, h = 0;
    Plane a, u, b;
    double ho = 0;
    lib->GeoTrans(&from, &zone, &n, &e, &h, &to, &axis, &a.n, &a.e, &ho, &error);
    if (error > 0) continue;
    const int16_t code1 = 1, code22 = 22;
    lib->TaviTrans(&code1, &a.n, &a.e, &h, &code22, &u.n, &u.e, &ho, &error);
    if (error > 0) continue;
    lib->TaviTrans(&code22, &u.n, &u.e, &h, &code1, &b.n, &b.e, &ho, &error);
    if (error > 0) continue;
    r.axis1.push_back(a);
    r.utm32.push_back(u);
    r.back.push_back(b);
  }
  return r;
}

std::string plane_lines(const std::vector<Plane>& points) {
  std::string text;
  for (const auto& p : points) text += fixed(p.e, 6) + " " + fixed(p.n, 6) + " 10\n";
  return text;
}

std::vector<double> plane_mm(const std::vector<Plane>& expected, const std::string& output) {
  const auto rows = numbers(output);
  EXPECT_EQ(rows.size(), expected.size());
  std::vector<double> mm;
  for (std::size_t k = 0; k < expected.size() && k < rows.size(); ++k)
    mm.push_back(rows[k].size() < 2 ? INFINITY
                                    : std::hypot(rows[k][0] - expected[k].e,
                                                 rows[k][1] - expected[k].n) * 1000);
  return mm;
}

class PipelineByBasis : public testing::TestWithParam<Basis> {};

// fylktrans proj-pipeline's road from axis 1 to EUREF89 UTM 32 and back
// through cct and its cs2cs form through cs2cs, both ways.
TEST_P(PipelineByBasis, CctAndCs2csApplyTheRoadBothWays) {
  const Basis basis = GetParam();
  const LoadedLibrary lib(basis);
  const Road road = axis1_road(lib, 3000);
  ASSERT_GT(road.axis1.size(), 2900u);
  const std::string grid = grid_file(basis, "ntv2");
  const Figures f = readme_road_figures(basis);

  const Outcome pipe = fylktrans({"proj-pipeline", "--basis", basis_option(basis), "--from", "1",
                                  "--to", "22", "--grid", grid, "-q"});
  ASSERT_EQ(pipe.status, 0) << pipe.err;
  std::vector<std::string> args{"-d", "6"};
  for (const auto& w : words(pipe.out)) args.push_back(w);
  expect_quantiles(plane_mm(road.utm32, run(CCT_PATH, args, plane_lines(road.axis1)).out),
                        f.forward_median, f.forward_95, "cct forward");
  // The way back is the road 22 -> 1's own pipeline: cct -I of the road
  // 1 -> 22 would take the axis's Oslo meridian of the other direction,
  // 5e-11 rad (0.16 mm) off the library's step back.
  const Outcome back = fylktrans({"proj-pipeline", "--basis", basis_option(basis), "--from", "22",
                                  "--to", "1", "--grid", grid, "-q"});
  ASSERT_EQ(back.status, 0) << back.err;
  std::vector<std::string> back_args{"-d", "6"};
  for (const auto& w : words(back.out)) back_args.push_back(w);
  expect_quantiles(plane_mm(road.back, run(CCT_PATH, back_args, plane_lines(road.utm32)).out),
                   f.inverse_median, f.inverse_95, "cct 22 -> 1");

  for (const bool forward : {true, false}) {
    const Outcome pair = fylktrans({"proj-pipeline", "--basis", basis_option(basis), "--form",
                                    "cs2cs", "--from", forward ? "1" : "22", "--to",
                                    forward ? "22" : "1", "--grid", grid, "-q"});
    ASSERT_EQ(pair.status, 0) << pair.err;
    std::vector<std::string> cs{"-f", "%.6f"};
    for (const auto& w : words(pair.out)) cs.push_back(w);
    const Outcome r = run(CS2CS_PATH, cs, plane_lines(forward ? road.axis1 : road.utm32));
    expect_quantiles(plane_mm(forward ? road.utm32 : road.back, r.out),
                          forward ? f.forward_median : f.inverse_median,
                          forward ? f.forward_95 : f.inverse_95, "cs2cs " + pair.out);
  }
}

// The ogr2ogr recipe: a GeoPackage in EPSG:27391 (MRB 1948 axis 1), -t_srs
// EPSG:25832 and -ct with the pipeline in the EPSG systems' axis order
// (GDAL hands ogr2ogr -ct the coordinates in that order: northing first for
// EPSG:27391): the output layer is in EPSG:25832 and its points are the
// library's.  The pipeline in GIS order (easting first) fails there.
TEST_P(PipelineByBasis, Ogr2ogrRecipeWritesEpsg25832) {
  const Basis basis = GetParam();
  const LoadedLibrary lib(basis);
  const Road road = axis1_road(lib, 2000);
  const std::string grid = grid_file(basis, kRichFormat);
  const std::string dir = scratch() + "/ogr-" + basis_option(basis);
  fs::create_directories(dir);
  {
    std::ofstream csv(dir + "/points.csv");
    csv << "id,x,y\n";
    for (std::size_t k = 0; k < road.axis1.size(); ++k)
      csv << k << "," << fixed(road.axis1[k].e, 6) << "," << fixed(road.axis1[k].n, 6) << "\n";
  }
  auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of("\n") + 1); };
  Outcome r = run(OGR2OGR_PATH, {"-f", "GPKG", dir + "/axis1.gpkg", dir + "/points.csv", "-oo",
                                 "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo",
                                 "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:27391", "-nln", "points"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Outcome gis = fylktrans({"proj-pipeline", "--basis", basis_option(basis), "--from", "1",
                                 "--to", "22", "--grid", grid, "-q"});
  r = run(OGR2OGR_PATH, {"-f", "GPKG", dir + "/wrong.gpkg", dir + "/axis1.gpkg", "-t_srs",
                         "EPSG:25832", "-ct", trimmed(gis.out)});
  EXPECT_NE(r.status, 0) << "ogr2ogr took the pipeline in GIS order";
  const Outcome epsg = fylktrans({"proj-pipeline", "--basis", basis_option(basis), "--from", "1",
                                  "--to", "22", "--grid", grid, "--axis-order", "epsg", "-q"});
  ASSERT_EQ(epsg.status, 0) << epsg.err;
  EXPECT_EQ(epsg.out.rfind("+proj=pipeline +step +proj=axisswap +order=2,1 +step +inv +proj=tmerc", 0), 0u)
      << epsg.out;
  r = run(OGR2OGR_PATH, {"-f", "GPKG", dir + "/utm32.gpkg", dir + "/axis1.gpkg", "-t_srs",
                         "EPSG:25832", "-ct", trimmed(epsg.out)});
  ASSERT_EQ(r.status, 0) << r.err;
  const Outcome info = run(OGRINFO_PATH, {"-so", dir + "/utm32.gpkg", "points"});
  EXPECT_NE(info.out.find("ID[\"EPSG\",25832]]"), std::string::npos) << info.out;
  r = run(OGR2OGR_PATH, {"-f", "CSV", "/vsistdout/", dir + "/utm32.gpkg", "-lco",
                         "GEOMETRY=AS_XY", "-lco", "SEPARATOR=SPACE"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string body = r.out.substr(r.out.find('\n') + 1);  // after the header line
  std::replace(body.begin(), body.end(), '"', ' ');       // the CSV writer quotes text
  // Lines are "X Y id x y": the id gives the point.
  std::vector<double> mm;
  for (const auto& row : numbers(body)) {
    ASSERT_GE(row.size(), 3u);
    const auto k = static_cast<std::size_t>(row[2]);
    ASSERT_LT(k, road.utm32.size());
    mm.push_back(std::hypot(row[0] - road.utm32[k].e, row[1] - road.utm32[k].n) * 1000);
  }
  ASSERT_EQ(mm.size(), road.utm32.size());
  const Figures f = readme_road_figures(basis);
  expect_quantiles(mm, f.forward_median, f.forward_95, "ogr2ogr");
}

INSTANTIATE_TEST_SUITE_P(Bases, PipelineByBasis, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return std::string(basis_option(info.param)); });

// ---- Grids of a road and of the backward formula -----------------------------

// A system at the end of a road: its Tavi code and whether it is a plane one.
struct RoadCase {
  Basis basis;
  int from, to;
};

std::string road_name(const RoadCase& c) { return std::to_string(c.from) + ":" + std::to_string(c.to); }

bool plane_code(int code) { return code != 9 && code != 84; }

const std::string& road_grid(const RoadCase& c) {
  static std::map<std::string, std::string> files;
  auto& file = files[std::string(basis_option(c.basis)) + road_name(c)];
  if (file.empty()) {
    file = scratch() + "/road-" + basis_option(c.basis) + "-" + std::to_string(c.from) + "-" +
           std::to_string(c.to) + ".gsb";
    const Outcome r = fylktrans({"export-grid", "--basis", basis_option(c.basis), "--road",
                                 road_name(c), "--spacing", fixed(kTestSpacing, 4), "--refine",
                                 "0", "-q", file});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return file;
}

// TaviTrans in the library's units (seconds of arc for geographic codes);
// false when it refuses the point.
bool tavi(const LoadedLibrary& lib, int from, int to, Plane in, Plane* out) {
  const auto f = static_cast<int16_t>(from), t = static_cast<int16_t>(to);
  const double h = 0;
  double ho = 0;
  int16_t error = 0;
  lib->TaviTrans(&f, &in.n, &in.e, &h, &t, &out->n, &out->e, &ho, &error);
  return error <= 0;
}

class RoadGrid : public testing::TestWithParam<RoadCase> {};

// At the nodes of a road's own grid (and of the county formula's grids in
// their own direction) cct with the printed pipeline gives the library's
// result of the road: the pipeline's projections and Oslo meridians are the
// library's to far below the float32 storage of the shifts (0.04 mm), and
// the grid's direction is the road's.  No node of the county is refused.
TEST_P(RoadGrid, AtItsNodesThePipelineGivesTheLibrarysRoad) {
  const RoadCase c = GetParam();
  const LoadedLibrary lib(c.basis);
  const bool from_euref = c.from == 84 || (c.from >= 21 && c.from <= 26);
  // Nodes of the grid in its source datum's geographic coordinates, and
  // the road's source position of each node by the library.
  std::mt19937_64 random(static_cast<unsigned>(c.from * 100 + c.to));
  std::uniform_int_distribution<int> row(static_cast<int>(57.76 / kTestSpacing), static_cast<int>(59.98 / kTestSpacing));
  std::uniform_int_distribution<int> col(static_cast<int>(4.16 / kTestSpacing), static_cast<int>(7.52 / kTestSpacing));
  std::vector<Plane> source, expected;
  while (source.size() < 300) {
    const LatLon node{row(random) * kTestSpacing, col(random) * kTestSpacing};
    LatLon mrb = node;
    if (from_euref && !county_formula(lib, false, node, &mrb)) continue;
    if (!inside(lib, mrb)) continue;
    const double oslo = from_euref ? 0 : kOsloMeridian / kDeg;
    Plane geo{node.lat * 3600, (node.lon - oslo) * 3600}, start = geo, out;
    if (plane_code(c.from) && !tavi(lib, from_euref ? 84 : 9, c.from, geo, &start)) continue;
    if (!tavi(lib, c.from, c.to, start, &out)) continue;
    // A node where the formula itself jumps (fylkren's classes change on
    // round meridians such as 5.69 deg E) has two values a micrometre apart.
    bool jumps = false;
    for (const double side : {-1.0, 1.0}) {
      const double d = side * (plane_code(c.from) ? 1e-6 : 3e-8);
      Plane out_near;
      jumps |= !tavi(lib, c.from, c.to, {start.n + d, start.e + d}, &out_near) ||
               std::hypot(out_near.n - out.n, out_near.e - out.e) * (plane_code(c.to) ? 1 : 30.9) > 1e-5;
    }
    if (jumps) continue;
    source.push_back(start);
    expected.push_back(out);
  }
  const Outcome pipe = fylktrans({"proj-pipeline", "--basis", basis_option(c.basis), "--from",
                                  std::to_string(c.from), "--to", std::to_string(c.to), "--grid",
                                  road_grid(c), "-q"});
  ASSERT_EQ(pipe.status, 0) << pipe.err;
  std::string input;
  for (const auto& p : source)
    input += plane_code(c.from) ? fixed(p.e, 6) + " " + fixed(p.n, 6) + " 0\n"
                                : fixed(p.e / 3600, 12) + " " + fixed(p.n / 3600, 12) + " 0\n";
  std::vector<std::string> args{"-d", "12"};
  for (const auto& w : words(pipe.out)) args.push_back(w);
  const auto rows = numbers(run(CCT_PATH, args, input).out);
  ASSERT_EQ(rows.size(), source.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_TRUE(std::isfinite(rows[k][0])) << "refused: line " << k + 1;
    const double mm = plane_code(c.to)
                          ? std::hypot(rows[k][0] - expected[k].e, rows[k][1] - expected[k].n) * 1000
                          : ground_mm(expected[k].n / 3600, expected[k].e / 3600, rows[k][1], rows[k][0]);
    EXPECT_LT(mm, 0.05) << road_name(c) << " at " << fixed(source[k].n, 6) << " " << fixed(source[k].e, 6) << " library " << fixed(expected[k].n, 7) << " " << fixed(expected[k].e, 7) << " PROJ " << fixed(rows[k][1], 10) << " " << fixed(rows[k][0], 10);
  }
}

const RoadCase kRoadCases[] = {
    {Basis::Old, 9, 84},       {Basis::Old, 84, 9},       {Basis::Old, 1, 22},
    {Basis::Old, 22, 1},       {Basis::Renovated, 9, 84}, {Basis::Renovated, 84, 9},
    {Basis::Renovated, 1, 22}, {Basis::Renovated, 22, 1},
};
INSTANTIATE_TEST_SUITE_P(Roads, RoadGrid, testing::ValuesIn(kRoadCases), [](const auto& info) {
  return std::string(basis_option(info.param.basis)) + "_" + std::to_string(info.param.from) +
         "_to_" + std::to_string(info.param.to);
});

// Roads within a datum need no grid: the pipelines' projections and Oslo
// meridians give the library's results to its own series' error against
// PROJ's exact projections (medians measured 0.004 mm and 0.013 mm; with
// 10d43'22.5" in every step they were 0.17 mm).  North of 59.182 deg N the
// library's inverse projection (axis -> geographic) takes another method for
// the latitude, 0.128 mm off the exact one; the grid of a road holds it.
TEST(PipelineConstants, RoadsWithinTheDatumsAgreeWithTheLibrary) {
  const LoadedLibrary lib(Basis::Old);
  const auto points = county_points(lib, 2000, 41);
  for (const auto& [from, to, median_mm] : {std::tuple{9, 1, 0.01}, std::tuple{1, 9, 0.02},
                                            std::tuple{9, 2, 0.01}}) {
    std::vector<Plane> source, expected;
    for (const LatLon& p : points) {
      const Plane geo{p.lat * 3600, (p.lon - kOsloMeridian / kDeg) * 3600};
      Plane start = geo, out;
      if (from != 9 && !tavi(lib, 9, from, geo, &start)) continue;
      if (!tavi(lib, from, to, start, &out)) continue;
      source.push_back(start);
      expected.push_back(out);
    }
    const Outcome pipe = fylktrans({"proj-pipeline", "--from", std::to_string(from), "--to",
                                    std::to_string(to), "-q"});
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    std::string input;
    for (const auto& p : source)
      input += plane_code(from) ? fixed(p.e, 6) + " " + fixed(p.n, 6) + " 0\n"
                                : fixed(p.e / 3600, 12) + " " + fixed(p.n / 3600, 12) + " 0\n";
    std::vector<std::string> args{"-d", "12"};
    for (const auto& w : words(pipe.out)) args.push_back(w);
    const auto rows = numbers(run(CCT_PATH, args, input).out);
    ASSERT_EQ(rows.size(), source.size());
    std::vector<double> mm;
    for (std::size_t k = 0; k < rows.size(); ++k)
      mm.push_back(plane_code(to) ? std::hypot(rows[k][0] - expected[k].e, rows[k][1] - expected[k].n) * 1000
                                  : ground_mm(expected[k].n / 3600, expected[k].e / 3600, rows[k][1], rows[k][0]));
    std::nth_element(mm.begin(), mm.begin() + static_cast<std::ptrdiff_t>(mm.size() / 2), mm.end());
    EXPECT_LT(mm[mm.size() / 2], median_mm) << from << " -> " << to;
  }
}

// ---- Finer sub-grids ----------------------------------------------------------

// --refine nests sub-grids 4 times finer in the cells of a coarse grid that
// err by more than 1 mm; PROJ reads them (NTv2 children named by PARENT) and
// they take the share of the county within 1 mm from 58 % to 85 % and the
// median from 0.60 to 0.020 mm on a 0.01-degree grid (measured over 2000
// points: bench/proj_roads.py).
TEST(RefinedGrid, ProjReadsTheNestedSubGridsAndTheyCloseTheGap) {
  const LoadedLibrary lib(Basis::Old);
  const std::string coarse = scratch() + "/coarse.gsb", refined = scratch() + "/refined.gsb";
  for (const auto& [file, refine] : {std::pair{coarse, "0"}, std::pair{refined, "1"}}) {
    const Outcome r = fylktrans({"export-grid", "--spacing", "0.01", "--refine", refine, "-q", file});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Children name their band as PARENT; a band's PARENT is NONE.
  const std::string bytes = read_file(refined);
  EXPECT_NE(bytes.find("SUB_NAMEOC000000PARENT  O51B"), std::string::npos);
  EXPECT_EQ(read_file(coarse).find("SUB_NAMEOC"), std::string::npos);

  const auto points = county_points(lib, 2000, 29);
  std::vector<LatLon> euref(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) ASSERT_TRUE(county_formula(lib, true, points[k], &euref[k]));
  auto errors = [&](const std::string& grid) {
    const auto got = cct(hgridshift(grid), false, points);
    std::vector<double> mm;
    for (std::size_t k = 0; k < points.size(); ++k)
      mm.push_back(ground_mm(euref[k].lat, euref[k].lon, got[k].lat, got[k].lon));
    std::sort(mm.begin(), mm.end());
    return mm;
  };
  const auto before = errors(coarse), after = errors(refined);
  auto within_1mm = [](const std::vector<double>& mm) {
    return static_cast<double>(std::upper_bound(mm.begin(), mm.end(), 1.0) - mm.begin()) / static_cast<double>(mm.size());
  };
  EXPECT_LT(within_1mm(before), 0.62);
  EXPECT_GT(within_1mm(after), 0.82);
  EXPECT_GT(before[before.size() / 2], 0.5);
  EXPECT_LT(after[after.size() / 2], 0.03);
}

// ---- Outside the county ------------------------------------------------------

// Points beyond the grid's pad lie in no sub-grid: PROJ refuses them.
// Points outside the county area but inside the pad (0.01 degree beyond the
// cells the county touches) or the margin of a band (0.01 degree or two
// cells, whichever is wider) get the extrapolated shift.
TEST_P(GridThroughProj, OutsideTheCountyProjRefusesBeyondTheMargin) {
  const auto& [basis, format] = GetParam();
  const LoadedLibrary lib(basis);
  const std::string op = hgridshift(grid_file(basis, format));
  // Far away: Oslo, the North Sea, and just beyond the northern vertex.
  const std::vector<LatLon> far{{59.91, 10.75}, {58.5, 3.0}, {59.9862 + 0.01 + 2 * kTestSpacing, 6.1801}};
  for (const auto& p : cct(op, false, far)) EXPECT_TRUE(std::isnan(p.lat)) << p.lat;

  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> lat(57.6, 60.15), lon(4.0, 7.7);
  std::vector<LatLon> outside;
  while (outside.size() < 400) {
    const LatLon p{lat(random), lon(random)};
    if (!inside(lib, p)) outside.push_back(p);
  }
  const auto got = cct(op, false, outside);
  int refused = 0;
  for (std::size_t k = 0; k < outside.size(); ++k) {
    if (std::isnan(got[k].lat)) {
      ++refused;
      continue;
    }
    // A delivered point lies within the margin and one cell of a node
    // inside the county.
    const double s = kTestSpacing, i = std::floor(outside[k].lat / s), j = std::floor(outside[k].lon / s);
    const int reach = static_cast<int>(std::ceil(std::max(2.0, 0.01 / s)) + std::ceil(0.01 / s)) + 1;
    bool touches = false;
    for (int di = -reach; di <= reach + 1; ++di)
      for (int dj = -reach; dj <= reach + 1; ++dj) touches |= inside(lib, {(i + di) * s, (j + dj) * s});
    EXPECT_TRUE(touches) << fixed(outside[k].lat, 5) << " " << fixed(outside[k].lon, 5);
  }
  EXPECT_GT(refused, 250);
}

// ---- Header fields read by GDAL ---------------------------------------------

TEST(ExportedGrid, GdalReadsTheHeaderFields) {
  const std::string file = grid_file(Basis::Old, "ntv2");
  const Outcome info = run(GDALINFO_PATH, {file});
  ASSERT_EQ(info.status, 0) << info.err;
  for (const char* item : {"GS_TYPE=SECONDS", "SYSTEM_F=MRB1948", "SYSTEM_T=EUREF89",
                           "SUB_NAME=O51B1", "PARENT=NONE"})
    EXPECT_NE(info.out.find(item), std::string::npos) << item << "\n" << info.out;
  // The spacing.
  EXPECT_NE(info.out.find("Pixel Size = (0.005000000000000,-0.005000000000000)"), std::string::npos)
      << info.out;

#ifdef FYLK_TEST_GTIFF
  const Outcome tif = run(GDALINFO_PATH, {grid_file(Basis::Renovated, "gtiff")});
  ASSERT_EQ(tif.status, 0) << tif.err;
  for (const char* item : {"TYPE=HORIZONTAL_OFFSET", "grid_name=R33B1", "AREA_OR_POINT=Point",
                           "fylkren 3.3", "Pixel Size = (0.005000000000000,-0.005000000000000)"})
    EXPECT_NE(tif.out.find(item), std::string::npos) << item << "\n" << tif.out;
#endif
}

// The overview records of the NTv2 file name the two systems and hold their
// ellipsoids' semi-axes as the library holds them (PROJ does not read them;
// other programs that list or check the grid do).
TEST(ExportedGrid, TheOverviewRecordsHoldTheLibrarysEllipsoids) {
  for (const Basis basis : kBothBases) {
    SCOPED_TRACE(basis_option(basis));
    const std::string bytes = read_file(grid_file(basis, "ntv2"));
    ASSERT_GE(bytes.size(), 11u * 16);
    std::map<std::string, std::string> value;  // the 8 value bytes of each key
    for (std::size_t r = 0; r < 11; ++r) {
      std::string key = bytes.substr(r * 16, 8);
      key.erase(key.find_last_not_of(' ') + 1);
      value[key] = bytes.substr(r * 16 + 8, 8);
    }
    auto real = [&](const char* key) {
      std::uint64_t v = 0;
      for (int k = 7; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(value[key][k]);
      return std::bit_cast<double>(v);
    };
    auto integer = [&](const char* key) {
      std::uint32_t v = 0;
      for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(value[key][k]);
      return static_cast<std::int32_t>(v);
    };
    EXPECT_EQ(integer("NUM_OREC"), 11);
    EXPECT_EQ(integer("NUM_SREC"), 11);
    EXPECT_GE(integer("NUM_FILE"), 1);
    EXPECT_EQ(value["GS_TYPE"], "SECONDS ");
    EXPECT_EQ(value["SYSTEM_F"], "MRB1948 ");
    EXPECT_EQ(value["SYSTEM_T"], "EUREF89 ");
    const fylk::Ellipsoid& bessel = fylk::ellipsoid(1);
    const fylk::Ellipsoid& grs80 = fylk::ellipsoid(3);
    EXPECT_EQ(real("MAJOR_F"), bessel.a);
    EXPECT_NEAR(real("MINOR_F"), bessel.a * (1 - bessel.f), 1e-6);
    EXPECT_EQ(real("MAJOR_T"), grs80.a);
    EXPECT_NEAR(real("MINOR_T"), grs80.a * (1 - grs80.f), 1e-6);
    // and the same ellipsoids as the PROJ definitions fylktrans prints.
    const std::string axis = fylktrans({"proj-pipeline", "--proj-string", "1"}).out;
    EXPECT_NE(axis.find("+a=6377492.0176 +rf=299.1528129"), std::string::npos) << axis;
    EXPECT_NEAR(1 / bessel.f, 299.1528129, 5e-8);
  }
}

// ---- The height grid ---------------------------------------------------------

std::string shipped_height_grid() { return source_dir() + "/data/LUVREF96.BIN"; }

// Loads the shipped height grid into the library; its error code.
int16_t load_shipped_height_grid(const LoadedLibrary& lib) {
  std::string name = shipped_height_grid();
  const auto length = static_cast<int16_t>(name.size());
  int16_t error = 0;
  lib->InitLuTrans(name.data(), &length, &error);
  return error;
}

std::string vgridshift(const std::string& gtx) {
  return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
         "+proj=vgridshift +grids=" + gtx + " +multiplier=1 +step +proj=unitconvert "
         "+xy_in=rad +xy_out=deg";
}

// vgridshift with the exported GTX gives gdec's value at the nodes (to
// 1e-4 m) and between them the bilinear mean of gdec's node values.
TEST(ExportedHeightGrid, VgridshiftAgreesWithGdec) {
  const std::string gtx = scratch() + "/height.gtx";
  const Outcome r = fylktrans({"export-height-grid", "--height-model", shipped_height_grid(), "-q", gtx});
  ASSERT_EQ(r.status, 0) << r.err;
  const LoadedLibrary lib(Basis::Old);
  ASSERT_EQ(load_shipped_height_grid(lib), 0);
  auto gdec = [&](double lat, double lon) {
    const double la = lat * kDeg, lo = lon * kDeg;
    double v = 0;
    int16_t e = 0;
    lib->gdec(&la, &lo, &v, &e);
    EXPECT_EQ(e, 0) << lat << " " << lon;
    return v;
  };
  const double step = 0.25;  // the shipped grid's spacing
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> cell_lat(57.0, 63.75), cell_lon(3.0, 12.75), frac(0, 1);
  std::string input;
  std::vector<double> expected, tolerance;
  for (int k = 0; k < 200; ++k) {
    const double i = std::floor(cell_lat(random) / step) * step, j = std::floor(cell_lon(random) / step) * step;
    const bool node = k % 2 == 0;
    const double t = node ? 0 : frac(random), u = node ? 0 : frac(random);
    const double lat = i + t * step, lon = j + u * step;
    input += fixed(lon, 12) + " " + fixed(lat, 12) + " 0\n";
    if (node) {
      expected.push_back(gdec(lat, lon));
      tolerance.push_back(1e-4);
    } else {
      expected.push_back((1 - t) * (1 - u) * gdec(i, j) + (1 - t) * u * gdec(i, j + step) +
                         t * (1 - u) * gdec(i + step, j) + t * u * gdec(i + step, j + step));
      tolerance.push_back(1e-4);
    }
  }
  std::vector<std::string> args{"-d", "6"};
  for (const auto& w : words(vgridshift(gtx))) args.push_back(w);
  const auto rows = numbers(run(CCT_PATH, args, input).out);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_NEAR(rows[k][2], expected[k], tolerance[k]) << "line " << k + 1;
}

// On the grid's northern (64 N) and eastern (13 E) edges gdec finds no
// value (71, 9999) where vgridshift gives the node's: gdec turns radians
// into degrees with the single-precision 57.29578 (57.295780181884766, as the
// design of the height model prescribes), 1.17e-8 above 180/pi, so a point
// on 64 N is looked up 7.5e-7 degree (8 cm) north of the grid, one on 13 E
// 1.5e-7 degree east of it.  Points farther than that inside are served.
TEST(ExportedHeightGrid, GdecRefusesTheNorthAndEastEdgesThatVgridshiftServes) {
  const std::string gtx = scratch() + "/edges.gtx";
  ASSERT_EQ(fylktrans({"export-height-grid", "--height-model", shipped_height_grid(), "-q", gtx}).status, 0);
  const LoadedLibrary lib(Basis::Old);
  ASSERT_EQ(load_shipped_height_grid(lib), 0);
  std::string input;
  for (const auto& [lat, lon, code] : {std::tuple{64.0, 5.0, 71}, std::tuple{60.0, 13.0, 71},
                                       std::tuple{64.0 - 1e-6, 5.0, 0}, std::tuple{60.0, 13.0 - 3e-7, 0},
                                       std::tuple{63.75, 12.75, 0}}) {
    const double la = lat * kDeg, lo = lon * kDeg;
    double v = 0;
    int16_t e = 0;
    lib->gdec(&la, &lo, &v, &e);
    EXPECT_EQ(e, code) << lat << " " << lon;
    if (code == 71) EXPECT_EQ(v, 9999.0);
    input += fixed(lon, 9) + " " + fixed(lat, 9) + " 0\n";
  }
  std::vector<std::string> args{"-d", "4"};
  for (const auto& w : words(vgridshift(gtx))) args.push_back(w);
  for (const auto& row : numbers(run(CCT_PATH, args, input).out)) {
    ASSERT_EQ(row.size(), 4u);
    EXPECT_TRUE(std::isfinite(row[2]) && std::abs(row[2]) < 200) << row[2];
  }
}

// The road to EUREF89 geocentric coordinates and back through the printed
// pipeline (cart and vgridshift with the exported height grid) agrees with
// the library's GeoTrans 6 <-> 8 on the shipped grid: the same bilinear
// height and an exact geocentric conversion on both sides (1 mm).
TEST(ExportedHeightGrid, GeocentricRoadAgreesWithTheLibraryBothWays) {
  const std::string gtx = scratch() + "/road-height.gtx";
  ASSERT_EQ(fylktrans({"export-height-grid", "--height-model", shipped_height_grid(), "-q", gtx}).status, 0);
  const LoadedLibrary lib(Basis::Old);
  ASSERT_EQ(load_shipped_height_grid(lib), 0);
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> lat(57.8, 59.9), lon(4.5, 7.4), height(-20, 1500);
  std::string geographic, cartesian;
  std::vector<std::vector<double>> xyz, back;
  for (int k = 0; k < 200; ++k) {
    const double la = lat(random), lo = lon(random), h = height(random);
    const int16_t six = 6, eight = 8, zone = 0;
    int16_t to_zone = 0, e = 0;
    const double n = la * 3600, east = lo * 3600;
    double x = 0, y = 0, z = 0;
    lib->GeoTrans(&six, &zone, &n, &east, &h, &eight, &to_zone, &x, &y, &z, &e);
    ASSERT_EQ(e, 0);
    double bn = 0, be = 0, bh = 0;
    lib->GeoTrans(&eight, &zone, &x, &y, &z, &six, &to_zone, &bn, &be, &bh, &e);
    ASSERT_EQ(e, 0);
    geographic += fixed(lo, 12) + " " + fixed(la, 12) + " " + fixed(h, 6) + "\n";
    cartesian += fixed(x, 6) + " " + fixed(y, 6) + " " + fixed(z, 6) + "\n";
    xyz.push_back({x, y, z});
    back.push_back({be / 3600, bn / 3600, bh});
  }
  for (const bool forward : {true, false}) {
    const Outcome pipe = fylktrans({"proj-pipeline", "--from", forward ? "84" : "8:0", "--to",
                                    forward ? "8:0" : "84", "--height-grid", gtx, "-q"});
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    std::vector<std::string> args{"-d", "9"};
    for (const auto& w : words(pipe.out)) args.push_back(w);
    const auto rows = numbers(run(CCT_PATH, args, forward ? geographic : cartesian).out);
    ASSERT_EQ(rows.size(), xyz.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (forward) {
        EXPECT_LT(std::hypot(rows[k][0] - xyz[k][0], rows[k][1] - xyz[k][1], rows[k][2] - xyz[k][2]), 1e-3)
            << "line " << k + 1;
      } else {
        EXPECT_LT(ground_mm(back[k][1], back[k][0], rows[k][1], rows[k][0]), 1.0) << "line " << k + 1;
        EXPECT_NEAR(rows[k][2], back[k][2], 1e-3) << "line " << k + 1;
      }
    }
  }
}

// export-height-grid is the reverse of gtx2luv, byte for byte both ways.
TEST(ExportedHeightGrid, RoundTripsWithGtx2luvByteForByte) {
  const std::string gtx = scratch() + "/shipped.gtx", back = scratch() + "/shipped.bin";
  ASSERT_EQ(fylktrans({"export-height-grid", "--height-model", shipped_height_grid(), "-q", gtx}).status, 0);
  ASSERT_EQ(run(GTX2LUV_PATH, {gtx, back}).status, 0);
  EXPECT_EQ(read_file(back), read_file(shipped_height_grid()));
  // An output that is not a regular file is written directly, the same bytes.
  const Outcome piped =
      fylktrans({"export-height-grid", "--height-model", shipped_height_grid(), "-q", "/dev/stdout"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, read_file(gtx));

  // A small GTX grid with cells that are not square and a node without data:
  // 3 rows x 4 columns from 58N 5E, 0.25 degrees of latitude by 0.5 of
  // longitude, the north-eastern node without data.  Besides the bytes of
  // the round trip, each side is read by another program: the library's
  // lookup on gtx2luv's grid, PROJ's vgridshift on the exported one, at the
  // nodes whose cells have data (1e-5 degree inside the cell: the library's
  // float degrees per radian put a point on the edge up to 1e-6 degree
  // outside).
  constexpr int kRows = 3, kCols = 4, kNoData = 11;
  constexpr double kLat0 = 58, kLon0 = 5, kDlat = 0.25, kDlon = 0.5;
  auto node_value = [](int k) {
    return k == kNoData ? -88.8888f : 40.0f + 0.37f * static_cast<float>(k);
  };
  std::string bytes;
  auto put = [&](std::uint64_t v, int size) {
    for (int k = size - 1; k >= 0; --k) bytes += static_cast<char>((v >> (8 * k)) & 0xff);
  };
  for (const double v : {kLat0, kLon0, kDlat, kDlon}) put(std::bit_cast<std::uint64_t>(v), 8);
  put(kRows, 4);
  put(kCols, 4);
  for (int k = 0; k < kRows * kCols; ++k) put(std::bit_cast<std::uint32_t>(node_value(k)), 4);
  const std::string small = scratch() + "/small.gtx", luv = scratch() + "/small.bin",
                    again = scratch() + "/small-again.gtx";
  std::ofstream(small, std::ios::binary) << bytes;
  ASSERT_EQ(run(GTX2LUV_PATH, {small, luv}).status, 0);
  ASSERT_EQ(fylktrans({"export-height-grid", "--height-model", luv, "-q", again}).status, 0);
  EXPECT_EQ(read_file(again), bytes);

  const LoadedLibrary lib(Basis::Old);
  const auto length = static_cast<int16_t>(luv.size());
  int16_t error = 0;
  lib->InitLuTrans(luv.data(), &length, &error);
  ASSERT_EQ(error, 0);
  std::string input;
  std::vector<double> expected;
  for (int k = 0; k < kRows * kCols; ++k) {  // GTX order: rows from the south
    const int i = k / kCols, j = k % kCols;
    const bool north = i == kRows - 1, east = j == kCols - 1;
    const double lat = kLat0 + i * kDlat + (north ? -1e-5 : 1e-5);
    const double lon = kLon0 + j * kDlon + (east ? -1e-5 : 1e-5);
    const double la = lat * kDeg, lo = lon * kDeg;
    double v = 0;
    int16_t e = 0;
    lib->gdec(&la, &lo, &v, &e);
    if (k == kNoData) EXPECT_EQ(e, 71) << "node " << k;
    const int cell_row = north ? i - 1 : i, cell_col = east ? j - 1 : j;
    if (cell_row == kRows - 2 && cell_col == kCols - 2) continue;  // the no-data node's cell
    EXPECT_EQ(e, 0) << "node " << k;
    EXPECT_NEAR(v, node_value(k), 1e-4) << "node " << k << " at " << lat << " " << lon;
    input += fixed(lon, 12) + " " + fixed(lat, 12) + " 0\n";
    expected.push_back(node_value(k));
  }
  std::vector<std::string> args{"-d", "6"};
  for (const auto& w : words(vgridshift(again))) args.push_back(w);
  const auto rows = numbers(run(CCT_PATH, args, input).out);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_NEAR(rows[k][2], expected[k], 1e-4) << "line " << k + 1;
}

// ---- Every road of proj-pipeline ------------------------------------------------

// A system that takes part in pipelines: its name for proj-pipeline, the
// library's system type and zone, and how its coordinates are written.
enum class Form { Plane, Geographic, Geocentric };
struct RoadEnd {
  std::string name;
  int16_t type, zone;
  Form form;
  bool greenwich = false;  // 5:greenwich: the library's type 5 from Greenwich
};

// Every system of the pipelines, by Tavi code or by type and zone (both
// spellings appear).
std::vector<RoadEnd> road_ends() {
  std::vector<RoadEnd> ends;
  for (int16_t axis = 1; axis <= 8; ++axis)
    ends.push_back({axis % 2 ? std::to_string(axis) : "4:" + std::to_string(axis), 4, axis,
                    Form::Plane});
  ends.push_back({"9", 5, 0, Form::Geographic});
  ends.push_back({"5:greenwich", 5, 0, Form::Geographic, true});
  ends.push_back({"84", 6, 0, Form::Geographic});
  for (int16_t zone = 31; zone <= 36; ++zone)
    ends.push_back({zone % 2 ? "7:" + std::to_string(zone) : std::to_string(zone - 31 + 21), 7,
                    zone, Form::Plane});
  ends.push_back({"8:0", 8, 0, Form::Geocentric});
  return ends;
}

// A position in the library's units and order (northing easting height in
// metres; latitude longitude in seconds of arc, longitudes of type 5 from
// Oslo; X Y Z), and in PROJ's (easting northing height; longitude latitude in
// degrees, longitudes of 5:greenwich from Greenwich; X Y Z).
struct Triple {
  double n = 0, e = 0, h = 0;
};
std::vector<double> to_proj(const RoadEnd& s, const Triple& t) {
  switch (s.form) {
    case Form::Plane: return {t.e, t.n, t.h};
    case Form::Geocentric: return {t.n, t.e, t.h};
    case Form::Geographic: break;
  }
  return {t.e / 3600 + (s.greenwich ? kOsloMeridian / kDeg : 0), t.n / 3600, t.h};
}
Triple from_proj(const RoadEnd& s, const std::vector<double>& p) {
  switch (s.form) {
    case Form::Plane: return {p[1], p[0], p[2]};
    case Form::Geocentric: return {p[0], p[1], p[2]};
    case Form::Geographic: break;
  }
  return {p[1] * 3600, (p[0] - (s.greenwich ? kOsloMeridian / kDeg : 0)) * 3600, p[2]};
}

// Millimetres between two positions of one system in the library's units:
// the ground distance, with the height difference when the road carries
// heights (to or from geocentric coordinates).
double apart_mm(const RoadEnd& s, const Triple& a, const Triple& b, bool heights) {
  double mm = 0;
  if (s.form == Form::Geographic) {
    const double oslo = kOsloMeridian / kDeg;
    mm = ground_mm(a.n / 3600, a.e / 3600 + oslo, b.n / 3600, b.e / 3600 + oslo);
  } else {
    mm = std::hypot(a.n - b.n, a.e - b.e) * 1000;
  }
  if (heights || s.form == Form::Geocentric) mm = std::hypot(mm, (a.h - b.h) * 1000);
  return mm;
}

bool geo_trans(const LoadedLibrary& lib, int16_t from, int16_t from_zone, const Triple& in,
               int16_t to, int16_t to_zone, Triple* out) {
  int16_t zone = to_zone, error = 0;
  lib->GeoTrans(&from, &from_zone, &in.n, &in.e, &in.h, &to, &zone, &out->n, &out->e, &out->h,
                &error);
  return error <= 0;
}

// The largest median (mm) of a road on county points: 1 mm, and more where
// the library's own formulas depart from PROJ's exact projections: its
// projection series on the axes and zones whose central meridians lie 15 to
// 27 degrees from the county (axes 6..8, UTM 34..36), and its direct axis and
// zone changes.  Measured medians of those roads: axis 8 from the other axes
// 29 mm, axis 7 7.3 mm, UTM 36 from the other zones 86 mm, UTM 35 15 mm,
// axis 2 to axis 3 1.7 mm; every road that touches none of those axes and
// zones and changes no axis or zone, under 0.5 mm.
double road_median_bound(const RoadEnd& from, const RoadEnd& to) {
  auto far = [](const RoadEnd& s) {
    if (s.type == 4) return std::array<double, 8>{0, 0, 0, 0, 0, 2, 14, 60}[s.zone - 1];
    if (s.type == 7) return std::array<double, 6>{0, 0, 0, 3, 30, 175}[s.zone - 31];
    return 0.0;
  };
  const bool change = from.type == to.type && from.zone != to.zone && (from.type == 4 || from.type == 7);
  return 1.0 + far(from) + far(to) + (change ? 4.0 : 0.0);
}

// Every road that proj-pipeline offers between the systems above, through
// cct (and the cs2cs form of the roads to and from Tavi 84 and 9 through
// cs2cs), against the library, on random points of the county: their
// positions in the source system by the library (GeoTrans from MRB 1948
// geographic), and the library's GeoTrans of those positions to the target
// (or, where the source system's range refuses them, as for the axes 4..8,
// the library's GeoTrans of the same MRB 1948 geographic point).  The grids
// at 0.005 degrees: the median stays under the bound above, the largest
// distance under 45 mm (the shift grid's error near the county formula's
// jumps) plus four times the bound.  A wrong meridian, a sign of the Oslo
// meridian, a step in the wrong order or direction, or a unit is off by
// metres to hundreds of kilometres.
TEST(PipelineRoads, EveryRoadThroughCctAgreesWithTheLibrary) {
  const Basis basis = Basis::Old;
  const LoadedLibrary lib(basis);
  ASSERT_EQ(load_shipped_height_grid(lib), 0);
  const std::string grid = grid_file(basis, "ntv2");
  const std::string gtx = scratch() + "/roads-height.gtx";
  ASSERT_EQ(fylktrans({"export-height-grid", "--height-model", shipped_height_grid(), "-q", gtx}).status, 0);
  const auto ends = road_ends();
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> height(-20, 1500);
  std::vector<Triple> origin;  // MRB 1948 geographic, type 5
  for (const LatLon& p : county_points(lib, 60, 41))
    origin.push_back({p.lat * 3600, (p.lon * kDeg - kOsloMeridian) / kInSecondToRadian,
                      height(random)});
  int roads = 0;
  for (const RoadEnd& from : ends) {
    std::vector<Triple> source;
    std::string input;
    for (const Triple& o : origin) {
      Triple t;
      ASSERT_TRUE(geo_trans(lib, 5, 0, o, from.type, from.zone, &t)) << from.name;
      source.push_back(t);
      const auto p = to_proj(from, t);
      input += fixed(p[0], 10) + " " + fixed(p[1], 10) + " " + fixed(p[2], 6) + "\n";
    }
    for (const RoadEnd& to : ends) {
      const std::string road = from.name + " -> " + to.name;
      std::vector<std::string> args{"proj-pipeline", "--from", from.name, "--to", to.name, "-q"};
      args.insert(args.end(), {"--grid", grid, "--height-grid", gtx});
      const Outcome pipe = fylktrans(args);
      ASSERT_EQ(pipe.status, 0) << road << ": " << pipe.err;
      std::vector<std::string> cct_args{"-d", "10"};
      for (const auto& w : words(pipe.out)) cct_args.push_back(w);
      // The cs2cs form of the roads to and from EUREF89 and MRB 1948
      // geographic coordinates: every system's definition, as source and as
      // target, with and without the shift grid.
      const bool geocentric = from.form == Form::Geocentric || to.form == Form::Geocentric;
      const bool pair = !geocentric && (from.name == "84" || to.name == "84" || from.name == "9" ||
                                        to.name == "9");
      std::vector<std::string> cs2cs_args{"-f", "%.10f"};
      if (pair) {
        args.insert(args.end(), {"--form", "cs2cs"});
        const Outcome form = fylktrans(args);
        ASSERT_EQ(form.status, 0) << road << ": " << form.err;
        for (const auto& w : words(form.out)) cs2cs_args.push_back(w);
      }
      const Outcome by_cct = run(CCT_PATH, cct_args, input);
      std::vector<std::pair<std::string, Outcome>> outputs{{"cct", by_cct}};
      if (pair) outputs.emplace_back("cs2cs", run(CS2CS_PATH, cs2cs_args, input));
      for (const auto& [program, output] : outputs) {
        const auto rows = numbers(output.out);
        ASSERT_EQ(rows.size(), source.size()) << program << " " << road << ": " << output.err;
        std::vector<double> mm;
        for (std::size_t k = 0; k < source.size(); ++k) {
          Triple expected;
          if (!geo_trans(lib, from.type, from.zone, source[k], to.type, to.zone, &expected) &&
              !geo_trans(lib, 5, 0, origin[k], to.type, to.zone, &expected))
            continue;
          ASSERT_GE(rows[k].size(), 3u) << program << " " << road;
          const Triple got = from_proj(to, rows[k]);
          mm.push_back(std::isfinite(got.n + got.e + got.h)
                           ? apart_mm(to, expected, got, geocentric)
                           : INFINITY);
        }
        ASSERT_GE(mm.size(), source.size() / 2) << program << " " << road;
        std::sort(mm.begin(), mm.end());
        const double median = mm[mm.size() / 2], bound = road_median_bound(from, to);
        EXPECT_LT(median, bound) << program << " " << road;
        EXPECT_LT(mm.back(), 45 + 4 * bound) << program << " " << road << ": " << mm.size()
                                             << " points";
      }
      ++roads;
    }
  }
  EXPECT_EQ(roads, 18 * 18);
}

// ---- Bad input -----------------------------------------------------------------

// Every refusal: a clear message, exit status 2, and no file (nor temporary
// file) left behind.
TEST(ExportCommands, BadInputIsRefusedWithStatus2AndNoFileLeft) {
  const std::string dir = scratch() + "/bad";
  fs::create_directories(dir);
  fs::create_directories(dir + "/a-folder");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"export-grid", "--spacing", "0", dir + "/g.gsb"}, "--spacing takes degrees above 0"},
      {{"export-grid", "--spacing", "-0.01", dir + "/g.gsb"}, "--spacing takes degrees above 0"},
      {{"export-grid", "--spacing", "nan", dir + "/g.gsb"}, "--spacing takes a finite number"},
      {{"export-grid", "--spacing", "0.00002", dir + "/g.gsb"}, "over 2 GiB"},
      {{"export-grid", "--spacing", "0.00001", "--format", kRichFormat, dir + "/g.grid"}, "over 2 GiB"},
      {{"export-grid", "--basis", "modern", dir + "/g.gsb"}, "--basis takes old or renovated"},
      {{"export-grid", "--format", "shp", dir + "/g.gsb"}, "--format takes ntv2 or gtiff"},
      {{"export-grid", "--spacing", "0.05", dir + "/no-such-folder/g.gsb"}, "cannot write"},
      {{"export-grid", "--spacing", "0.05", dir + "/a-folder"}, "is a directory"},
      {{"export-grid", "--spacing", "0.05"}, "name the output file"},
      {{"export-height-grid", "--height-model", dir + "/missing.bin", dir + "/h.gtx"}, "cannot open"},
      {{"export-height-grid", dir + "/no-such-folder/h.gtx"}, "cannot write"},
      {{"proj-pipeline", "--from", "1", "--to", "22"}, "needs the shift grid"},
      {{"proj-pipeline", "--from", "31", "--to", "22", "--grid", "x"}, "national formula"},
      {{"proj-pipeline", "--from", "53", "--to", "22"}, "no PROJ definition"},
      {{"proj-pipeline", "--from", "84", "--to", "8:0"}, "needs the height grid"},
      {{"proj-pipeline", "--basis", "renovated", "--from", "1", "--to", "22", "--grid",
        grid_file(Basis::Old, "ntv2")}, "holds the county formula of fylkold"},
      {{"proj-pipeline", "--from", "9", "--to", "84", "--grid",
        road_grid({Basis::Old, 1, 22})}, "holds the whole road from Tavi 1 to 22"},
      {{"proj-pipeline", "--from", "1", "--to", "22", "--form", "cs2cs", "--axis-order", "epsg",
        "--grid", grid_file(Basis::Old, "ntv2")}, "--form cs2cs takes the systems' PROJ order"},
      {{"proj-pipeline", "--from", "1", "--to", "22", "--axis-order", "en"}, "--axis-order takes gis or epsg"},
      {{"export-grid", "--road", "1:9", dir + "/g.gsb"}, "a road grid joins an MRB 1948 system"},
      {{"export-grid", "--road", "31:84", dir + "/g.gsb"}, "a road grid joins"},
      {{"export-grid", "--road", "22", dir + "/g.gsb"}, "--road 22: give FROM:TO"},
      {{"export-grid", "--road", "1:22", "--format", "gtiff", dir + "/g.tif"}, "NTv2 only"},
      {{"export-grid", "--refine", "1,-2", dir + "/g.gsb"}, "--refine takes millimetres"},
      {{"export-grid", "--refine", "1,,2", dir + "/g.gsb"}, "--refine takes millimetres"},
      {{"export-grid", "--refine", "1,1,1,1,1,1,1", dir + "/g.gsb"}, "at most 6 levels"},
      {{"export-grid", "--refine", "1", "--format", "gtiff", dir + "/g.tif"}, "NTv2 only"},
  };
  for (const auto& c : cases) {
    const Outcome r = fylktrans(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, 2) << line << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file()) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << line << ": left " << (left.empty() ? "" : left.front());
  }
}

}  // namespace
}  // namespace fylktest
