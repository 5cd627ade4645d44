// fylktrans export-layers DST.gpkg: writes the county's own data as layers of
// one GeoPackage, for users who want to see where the county formula's
// results come from:
//
//   county_area            the county polygon as each deliverable holds it
//                          (finomr2), one feature per deliverable
//   common_points_fylkold  fylkold's 798 built-in common points
//   common_points_fylkren  fylkren's 871 built-in common points
//   quality_fylkren        fylkren's quality class over the county: one cell
//                          of 0.02 degree of latitude by 0.04 degree of
//                          longitude (about 2.2 by 2.3 km) for every grid node
//                          inside the county area, the class of the node at
//                          its centre as attribute
//   grid_error_fylkold     with BASIS=GRID arguments after DST (old=FILE,
//   grid_error_fylkren     renovated=FILE): the measured error of a shift
//                          grid of export-grid (the county formula forward,
//                          or its backward formula) through PROJ's
//                          hgridshift against the deliverable, per tile of
//                          0.005 degree of latitude by 0.01 degree of
//                          longitude (about 560 by 580 m) inside the county:
//                          16 points a tile (one in each of 4 x 4 parts, at
//                          a random place of a fixed seed), with their median
//                          and largest error, the share over 1 mm and the
//                          points PROJ refused.  It shows where the grid is
//                          not good enough and only the library is.
//
// Every layer is in MRB 1948 geographic coordinates with longitudes from
// Greenwich, the coordinates in which the county formula states its area,
// its tables and its search; the common points carry their EUREF89 position
// as attributes.  Fields of the common points: row (stored order, from 1),
// name (fylkold; null in fylkren, whose points have none), mrb_lat, mrb_lon,
// euref89_lat, euref89_lon, dlat, dlon (degrees, as stored), shift_north_m,
// shift_east_m.  Fields of the cells: lat, lon (the node), code (the
// library's code for the node) and quality_class (the code when it is a
// class, null when the node failed).
//
// Where the data come from:
//   - the polygon, the area test of the nodes and the classes: the loaded
//     deliverables, through their entry points (finomr2, finomr, GeoTrans from
//     MRB 1948 geographic to EUREF89 geographic);
//   - the common points: the converter's copy of the two generated tables
//     (builtin_tables.hpp), since the interface lists neither fylkren's points
//     nor fylkold's MRB 1948 positions.  Before anything is written the copy
//     is checked against the loaded deliverables: fylkold's listing
//     (SkrivFellespkt) must name the same points in the same order, and
//     fylkren must deliver every point's own EUREF89 position with class -1
//     (a position on a common point takes that point's shift).  A deliverable
//     built from other tables is refused with a message.
//
// The shifts in metres are the arcs on GRS80 between the two positions,
// computed with PROJ's geodesic routines: north along the meridian at the
// mean longitude, east along the mean latitude (a geodesic that short lies
// within a nanometre of the parallel).  They describe the shift; no
// coordinate of any layer is computed from them.
//
// DST is written as a new GeoPackage in a staging folder beside it
// (fylkio::OutputFolder), read back with GDAL (every layer with the number
// of features written) and renamed into place when complete (an existing
// DST is replaced); on any failure, or a signal, nothing is left behind.  A
// DST that is not a regular file (a device, a FIFO) is refused: a
// GeoPackage is a database that is written with seeks.
//
// The layers' system, EPSG:4273, is one fylktrans vector reads as a source
// (MRB 1948 geographic from Greenwich, --from-type 5:greenwich).
#include "export_layers.hpp"

#include <gdal_priv.h>
#include <geodesic.h>
#include <ogrsf_frmts.h>
#include <proj.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "builtin_tables.hpp"
#include "library.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "systems.hpp"

namespace fylktrans {
namespace {

namespace fs = std::filesystem;

// MRB 1948 geographic, longitudes from Greenwich: the layers' system.
constexpr int kLayerEpsg = kEpsgMrbGreenwich;

// The quality grid: cell size in degrees of MRB 1948 latitude and longitude.
constexpr double kCellLat = 0.02;
constexpr double kCellLon = 0.04;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// GRS80, the ellipsoid of the shifts in metres.
constexpr double kGrs80A = 6378137.0;
constexpr double kGrs80F = 1.0 / 298.257222101;

// fylkren's class of a result taken from a common point's own shift, and the
// largest difference (degrees) from that point's EUREF89 position that the
// check of the table copy accepts: the library turns type-5 longitudes to
// Greenwich with its own rounding of the Oslo meridian, 4.7e-9 degree
// (0.3 mm) from 10d43'22.5"; tables that differ at all differ by far more.
constexpr int kClassOnCommonPoint = -1;
constexpr double kTableCheckTolerance = 1e-8;

constexpr int16_t kTypeMrbGeographic = 5;
constexpr int16_t kTypeEuref89Geographic = 6;

constexpr int kExitWriteFailed = 1;

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// GDAL's messages are collected instead of printed; the last failure is told
// with the step that failed.
class GdalMessages {
 public:
  GdalMessages() { CPLPushErrorHandlerEx(&GdalMessages::handler, this); }
  ~GdalMessages() { CPLPopErrorHandler(); }
  GdalMessages(const GdalMessages&) = delete;
  GdalMessages& operator=(const GdalMessages&) = delete;

  // Throws with what failed and GDAL's last message.
  [[noreturn]] void fail(const std::string& what) const {
    throw Failure(what + (last_.empty() ? "" : ": " + last_));
  }
  bool failed() const { return failures_ > 0; }

 private:
  static void CPL_STDCALL handler(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
    if (level >= CE_Failure) {
      ++self->failures_;
      self->last_ = message ? message : "";
    }
  }
  std::string last_;
  int failures_ = 0;
};


struct Position {
  double lat, lon;  // degrees
};

// ---- What the deliverables say -------------------------------------------------

std::vector<Position> county_polygon(const Library& lib) {
  const double zero = 0;
  int32_t inside = 0, count = 0;
  double lat[7] = {}, lon[7] = {};
  lib->finomr2(&zero, &zero, &inside, lat, lon, &count);
  if (count < 4 || count > 7)
    throw Failure(std::string(basis_name(lib.basis())) + " returns no county polygon");
  std::vector<Position> ring;
  for (int32_t k = 0; k < count; ++k) ring.push_back({lat[k], lon[k]});
  return ring;
}

bool inside_county(const Library& lib, Position p) {
  const double lat = p.lat * kRadiansPerDegree, lon = p.lon * kRadiansPerDegree;
  int32_t inside = 0;
  lib->finomr(&lat, &lon, &inside);
  return inside == 1;
}

struct Converted {
  Position euref89;
  int code;
};

// MRB 1948 geographic (longitude from Greenwich) to EUREF89 geographic.
Converted to_euref89(const Library& lib, Position p) {
  const int16_t from_type = kTypeMrbGeographic, from_zone = 0, to_type = kTypeEuref89Geographic;
  int16_t to_zone = 0, error = 0;
  const double n = p.lat * kSecondsPerDegree;
  const double e = p.lon * kSecondsPerDegree - kOsloMeridianSeconds;
  const double h = 0;
  double n_out = 0, e_out = 0, h_out = 0;
  lib->GeoTrans(&from_type, &from_zone, &n, &e, &h, &to_type, &to_zone, &n_out, &e_out, &h_out,
                &error);
  return {{n_out / kSecondsPerDegree, e_out / kSecondsPerDegree}, error};
}

// The names of fylkold's listing, in its order (lines 3 on, columns 1-8).
std::vector<std::string> listed_names(const Library& lib) {
  const char* tmp = std::getenv("TMPDIR");
  // A listing of this run only: the folder is removed afterwards, and by
  // the signal handler.
  const fylkio::OutputFolder folder((fs::path(tmp && *tmp ? tmp : "/tmp") /
                                     ("fylktrans-listing-" + std::to_string(getpid())))
                                        .string());
  const std::string file = folder.path();
  if (file.size() >= 128) throw Failure("the temporary folder's name is too long: " + file);
  const auto length = static_cast<int16_t>(file.size());
  int16_t error = 0;
  lib->SkrivFellespkt(file.data(), &length, &error);
  if (error != 0)
    throw Failure("fylkold cannot write its listing of common points (error " +
                  std::to_string(error) + ")");
  std::ifstream in(file);
  std::vector<std::string> names;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number < 3) continue;
    std::string name = line.substr(0, fylk::kNameLength);
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

std::string table_name(const fylk::BuiltinTable& table, int32_t row) {
  if (!table.name) return "";
  const auto& n = table.name[row];
  std::string name(n.begin(), n.end());
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// The converter's copy of a table must be the table of the loaded deliverable.
void check_table(const Library& lib) {
  const fylk::BuiltinTable& table = builtin_table(lib.basis());
  const std::string refused = std::string("the loaded ") + basis_name(lib.basis()) + " (" +
                              lib.path() +
                              ") has other built-in common points than this "
                              "fylktrans was built with (";
  if (lib.basis() == Basis::Old) {
    const auto names = listed_names(lib);
    if (names.size() != static_cast<std::size_t>(table.count))
      throw Failure(refused + std::to_string(names.size()) + " points, not " +
                    std::to_string(table.count) + ")");
    for (int32_t k = 0; k < table.count; ++k) {
      if (names[static_cast<std::size_t>(k)] != table_name(table, k))
        throw Failure(refused + "point " + std::to_string(k + 1) + " is " +
                      names[static_cast<std::size_t>(k)] + ", not " + table_name(table, k) + ")");
    }
    return;
  }
  for (int32_t k = 0; k < table.count; ++k) {
    const Converted c = to_euref89(lib, {table.lat[k], table.lon[k]});
    if (c.code != kClassOnCommonPoint ||
        std::fabs(c.euref89.lat - (table.lat[k] + table.dlat[k])) > kTableCheckTolerance ||
        std::fabs(c.euref89.lon - (table.lon[k] + table.dlon[k])) > kTableCheckTolerance)
      throw Failure(refused + "point " + std::to_string(k + 1) + " does not take its own shift)");
  }
}

// ---- Shifts in metres -----------------------------------------------------------

struct ShiftMetres {
  double north, east;
};

ShiftMetres shift_metres(const geod_geodesic& g, Position from, Position to) {
  double north = 0, east = 0;
  const double mid_lat = (from.lat + to.lat) / 2, mid_lon = (from.lon + to.lon) / 2;
  geod_inverse(&g, from.lat, mid_lon, to.lat, mid_lon, &north, nullptr, nullptr);
  geod_inverse(&g, mid_lat, from.lon, mid_lat, to.lon, &east, nullptr, nullptr);
  return {std::copysign(north, to.lat - from.lat), std::copysign(east, to.lon - from.lon)};
}

// ---- Writing --------------------------------------------------------------------

struct FieldSpec {
  const char* name;
  OGRFieldType type;
  int width;
};

class Writer {
 public:
  Writer(const std::string& file, const GdalMessages& messages) : messages_(messages) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    if (!driver) messages_.fail("GDAL has no GeoPackage driver");
    dataset_ = driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset_) messages_.fail("cannot create a GeoPackage");
    if (srs_.importFromEPSG(kLayerEpsg) != OGRERR_NONE)
      messages_.fail("PROJ's database does not know EPSG:" + std::to_string(kLayerEpsg));
    srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  }
  ~Writer() {
    if (dataset_) GDALClose(dataset_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  OGRLayer* layer(const char* name, OGRwkbGeometryType type,
                  std::initializer_list<FieldSpec> fields) {
    OGRLayer* layer = dataset_->CreateLayer(name, &srs_, type, nullptr);
    if (!layer) messages_.fail(std::string("cannot create the layer ") + name);
    for (const auto& f : fields) {
      OGRFieldDefn definition(f.name, f.type);
      if (f.width > 0) definition.SetWidth(f.width);
      if (layer->CreateField(&definition) != OGRERR_NONE)
        messages_.fail(std::string("cannot create the field ") + f.name + " of " + name);
    }
    if (layer->StartTransaction() != OGRERR_NONE)
      messages_.fail(std::string("cannot write the layer ") + name);
    return layer;
  }

  void add(OGRLayer* layer, OGRFeature& feature) {
    if (layer->CreateFeature(&feature) != OGRERR_NONE)
      messages_.fail(std::string("cannot write a feature of ") + layer->GetName());
  }

  void finish(OGRLayer* layer) {
    if (layer->CommitTransaction() != OGRERR_NONE)
      messages_.fail(std::string("cannot write the layer ") + layer->GetName());
  }

  // Closes the file; throws when GDAL reported a failure on the way.
  void close() {
    GDALClose(dataset_);
    dataset_ = nullptr;
    if (messages_.failed()) messages_.fail("cannot complete the GeoPackage");
  }

 private:
  const GdalMessages& messages_;
  GDALDataset* dataset_ = nullptr;
  OGRSpatialReference srs_;
};

OGRPolygon ring_polygon(const std::vector<Position>& ring) {
  OGRLinearRing r;
  for (const auto& p : ring) r.addPoint(p.lon, p.lat);
  r.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&r);
  return polygon;
}

void write_county_area(Writer& w, const std::vector<const Library*>& libs) {
  OGRLayer* layer = w.layer("county_area", wkbPolygon, {{"basis", OFTString, 0}});
  for (const Library* lib : libs) {
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("basis", basis_name(lib->basis()));
    OGRPolygon polygon = ring_polygon(county_polygon(*lib));
    feature.SetGeometry(&polygon);
    w.add(layer, feature);
  }
  w.finish(layer);
}

std::size_t write_common_points(Writer& w, Basis basis) {
  const fylk::BuiltinTable& table = builtin_table(basis);
  const std::string name = std::string("common_points_") + basis_name(basis);
  OGRLayer* layer = w.layer(name.c_str(), wkbPoint,
                            {{"row", OFTInteger, 0},
                             {"name", OFTString, static_cast<int>(fylk::kNameLength)},
                             {"mrb_lat", OFTReal, 0},
                             {"mrb_lon", OFTReal, 0},
                             {"euref89_lat", OFTReal, 0},
                             {"euref89_lon", OFTReal, 0},
                             {"dlat", OFTReal, 0},
                             {"dlon", OFTReal, 0},
                             {"shift_north_m", OFTReal, 0},
                             {"shift_east_m", OFTReal, 0}});
  geod_geodesic g;
  geod_init(&g, kGrs80A, kGrs80F);
  for (int32_t k = 0; k < table.count; ++k) {
    const Position mrb{table.lat[k], table.lon[k]};
    const Position euref89{table.lat[k] + table.dlat[k], table.lon[k] + table.dlon[k]};
    const ShiftMetres shift = shift_metres(g, mrb, euref89);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("row", k + 1);
    if (table.name) feature.SetField("name", table_name(table, k).c_str());
    feature.SetField("mrb_lat", mrb.lat);
    feature.SetField("mrb_lon", mrb.lon);
    feature.SetField("euref89_lat", euref89.lat);
    feature.SetField("euref89_lon", euref89.lon);
    feature.SetField("dlat", table.dlat[k]);
    feature.SetField("dlon", table.dlon[k]);
    feature.SetField("shift_north_m", shift.north);
    feature.SetField("shift_east_m", shift.east);
    OGRPoint point(mrb.lon, mrb.lat);
    feature.SetGeometry(&point);
    w.add(layer, feature);
  }
  w.finish(layer);
  return static_cast<std::size_t>(table.count);
}

std::size_t write_quality_grid(Writer& w, const Library& ren) {
  const auto ring = county_polygon(ren);
  double south = ring[0].lat, north = south, west = ring[0].lon, east = west;
  for (const auto& p : ring) {
    south = std::min(south, p.lat);
    north = std::max(north, p.lat);
    west = std::min(west, p.lon);
    east = std::max(east, p.lon);
  }
  OGRLayer* layer = w.layer("quality_fylkren", wkbPolygon,
                            {{"lat", OFTReal, 0},
                             {"lon", OFTReal, 0},
                             {"code", OFTInteger, 0},
                             {"quality_class", OFTInteger, 0}});
  // Cells between multiples of the cell size, covering the polygon's box.
  const auto first_row = static_cast<long>(std::floor(south / kCellLat));
  const auto last_row = static_cast<long>(std::ceil(north / kCellLat));
  const auto first_col = static_cast<long>(std::floor(west / kCellLon));
  const auto last_col = static_cast<long>(std::ceil(east / kCellLon));
  std::size_t cells = 0;
  for (long i = first_row; i < last_row; ++i) {
    for (long j = first_col; j < last_col; ++j) {
      const double lat0 = static_cast<double>(i) * kCellLat,
                   lat1 = static_cast<double>(i + 1) * kCellLat;
      const double lon0 = static_cast<double>(j) * kCellLon,
                   lon1 = static_cast<double>(j + 1) * kCellLon;
      const Position node{(lat0 + lat1) / 2, (lon0 + lon1) / 2};
      if (!inside_county(ren, node)) continue;
      const Converted c = to_euref89(ren, node);
      OGRFeature feature(layer->GetLayerDefn());
      feature.SetField("lat", node.lat);
      feature.SetField("lon", node.lon);
      feature.SetField("code", c.code);
      if (c.code < 0) feature.SetField("quality_class", c.code);
      OGRPolygon cell = ring_polygon({{lat0, lon0}, {lat0, lon1}, {lat1, lon1}, {lat1, lon0}});
      feature.SetGeometry(&cell);
      w.add(layer, feature);
      ++cells;
    }
  }
  w.finish(layer);
  return cells;
}

// ---- The measured error of a shift grid ----------------------------------------

// The tiles of the error layer (degrees) and the points measured in each.
constexpr double kErrorTileLat = 0.005;
constexpr double kErrorTileLon = 0.01;
constexpr int kErrorPartsPerSide = 4;

// The interface's units exactly as its driver takes them: seconds of arc in
// its own factors, type-5 longitudes from its own Oslo meridian (radians).
constexpr double kInSecondToRadian = 4.848136811097625e-06;
constexpr double kOutRadianToSecond = 206264.806247;
constexpr double kOsloInterface = 0.187150201332923;

// The county formula of `lib` at p (radians, longitudes from Greenwich):
// forward from MRB 1948, or the backward formula from EUREF89; false when
// the deliverable refuses the point.
bool county_formula(const Library& lib, bool forward, Position p, Position* out) {
  const int16_t from = forward ? kTypeMrbGeographic : kTypeEuref89Geographic;
  const int16_t to = forward ? kTypeEuref89Geographic : kTypeMrbGeographic, zone = 0;
  int16_t to_zone = 0, error = 0;
  const double oslo_in = forward ? kOsloInterface : 0.0, oslo_out = forward ? 0.0 : kOsloInterface;
  const double n = p.lat / kInSecondToRadian, e = (p.lon - oslo_in) / kInSecondToRadian, h = 0;
  double n_out = 0, e_out = 0, h_out = 0;
  lib->GeoTrans(&from, &zone, &n, &e, &h, &to, &to_zone, &n_out, &e_out, &h_out, &error);
  if (error > 0) return false;
  *out = {n_out / kOutRadianToSecond, e_out / kOutRadianToSecond + oslo_out};
  return true;
}

// Millimetres on the ground between two positions in radians (GRS80 radii
// of curvature at the first; exact far below a micrometre at these sizes).
double ground_mm(Position a, Position b) {
  const double e2 = kGrs80F * (2 - kGrs80F), s = std::sin(a.lat), w = std::sqrt(1 - e2 * s * s);
  return std::hypot((b.lat - a.lat) * kGrs80A * (1 - e2) / (w * w * w),
                    (b.lon - a.lon) * kGrs80A / w * std::cos(a.lat)) * 1000.0;
}

// Whether an NTv2 file of export-grid holds the backward formula (its
// SYSTEM_F is EUREF89); a grid of a whole road is refused.
bool backward_grid(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char head[128] = {};
  if (!in.read(head, sizeof head)) throw Failure("cannot read the grid " + file);
  if (std::memcmp(head, "NUM_OREC", 8) != 0) return false;  // GeoTIFF: the forward formula
  const std::string from(head + 88, 8);
  if (from.rfind("TAVI", 0) == 0)
    throw Failure("the grid " + file + " holds a whole road; the error layer takes the county "
                  "formula's grids (export-grid --road 9:84 or 84:9)");
  return from.rfind("EUREF89", 0) == 0;
}

std::size_t write_grid_error(Writer& w, const Library& lib, const std::string& grid) {
  const bool backward = backward_grid(grid);
  PJ_CONTEXT* ctx = proj_context_create();
  std::error_code ec;
  const std::string path = fs::absolute(grid, ec).string();
  PJ* shift = proj_create(ctx, ("+proj=hgridshift +grids=" + path).c_str());
  if (!shift) {
    proj_context_destroy(ctx);
    throw Failure("PROJ cannot open the grid " + grid);
  }
  const auto ring = county_polygon(lib);
  double south = ring[0].lat, north = south, west = ring[0].lon, east = west;
  for (const auto& p : ring) {
    south = std::min(south, p.lat);
    north = std::max(north, p.lat);
    west = std::min(west, p.lon);
    east = std::max(east, p.lon);
  }
  const std::string name = std::string("grid_error_") + basis_name(lib.basis());
  OGRLayer* layer = w.layer(name.c_str(), wkbPolygon,
                            {{"grid", OFTString, 0},
                             {"direction", OFTString, 0},
                             {"lat", OFTReal, 0},
                             {"lon", OFTReal, 0},
                             {"points", OFTInteger, 0},
                             {"median_mm", OFTReal, 0},
                             {"max_mm", OFTReal, 0},
                             {"share_over_1mm", OFTReal, 0},
                             {"refused", OFTInteger, 0}});
  const std::string grid_name = fs::path(grid).filename().string();
  std::mt19937_64 random(27);
  std::uniform_real_distribution<double> place(0.0, 1.0);
  std::size_t tiles = 0;
  const auto first_row = static_cast<long>(std::floor(south / kErrorTileLat));
  const auto last_row = static_cast<long>(std::ceil(north / kErrorTileLat));
  const auto first_col = static_cast<long>(std::floor(west / kErrorTileLon));
  const auto last_col = static_cast<long>(std::ceil(east / kErrorTileLon));
  std::vector<double> mm;
  for (long i = first_row; i < last_row; ++i) {
    for (long j = first_col; j < last_col; ++j) {
      const double lat0 = static_cast<double>(i) * kErrorTileLat, lon0 = static_cast<double>(j) * kErrorTileLon;
      mm.clear();
      int refused = 0;
      for (int a = 0; a < kErrorPartsPerSide; ++a) {
        for (int b = 0; b < kErrorPartsPerSide; ++b) {
          const double u = place(random), v = place(random);
          const Position p{lat0 + (a + u) * kErrorTileLat / kErrorPartsPerSide,
                           lon0 + (b + v) * kErrorTileLon / kErrorPartsPerSide};
          if (!inside_county(lib, p)) continue;
          const Position mrb{p.lat * kRadiansPerDegree, p.lon * kRadiansPerDegree};
          Position euref{}, want{}, start = mrb;
          if (!county_formula(lib, true, mrb, &euref)) continue;
          want = euref;
          if (backward) {
            start = euref;
            if (!county_formula(lib, false, euref, &want)) continue;
          }
          const PJ_COORD got = proj_trans(shift, PJ_FWD, proj_coord(start.lon, start.lat, 0, 0));
          if (!std::isfinite(got.v[0]) || got.v[0] == HUGE_VAL) {
            ++refused;
            continue;
          }
          mm.push_back(ground_mm(want, {got.v[1], got.v[0]}));
        }
      }
      if (mm.empty() && refused == 0) continue;
      OGRFeature feature(layer->GetLayerDefn());
      feature.SetField("grid", grid_name.c_str());
      feature.SetField("direction", backward ? "EUREF89 -> MRB 1948" : "MRB 1948 -> EUREF89");
      feature.SetField("lat", lat0 + kErrorTileLat / 2);
      feature.SetField("lon", lon0 + kErrorTileLon / 2);
      feature.SetField("points", static_cast<int>(mm.size()));
      feature.SetField("refused", refused);
      if (!mm.empty()) {
        std::sort(mm.begin(), mm.end());
        const std::size_t n = mm.size();
        feature.SetField("median_mm", n % 2 ? mm[n / 2] : (mm[n / 2 - 1] + mm[n / 2]) / 2);
        feature.SetField("max_mm", mm.back());
        feature.SetField("share_over_1mm",
                         static_cast<double>(std::count_if(mm.begin(), mm.end(), [](double v) { return v > 1.0; })) /
                             static_cast<double>(n));
      }
      OGRPolygon cell = ring_polygon({{lat0, lon0}, {lat0, lon0 + kErrorTileLon},
                                      {lat0 + kErrorTileLat, lon0 + kErrorTileLon}, {lat0 + kErrorTileLat, lon0}});
      feature.SetGeometry(&cell);
      w.add(layer, feature);
      ++tiles;
    }
  }
  w.finish(layer);
  proj_destroy(shift);
  proj_context_destroy(ctx);
  return tiles;
}

// What a reader of the GeoPackage finds must be what was written: the
// layers with their numbers of features.
void read_back(const std::string& file,
               std::initializer_list<std::pair<const char*, std::size_t>> layers) {
  const char* drivers[] = {"GPKG", nullptr};
  GDALDataset* ds = GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers);
  if (!ds) throw Failure("GDAL cannot read back the GeoPackage written");
  std::string wrong;
  for (const auto& [name, count] : layers) {
    OGRLayer* layer = ds->GetLayerByName(name);
    const GIntBig found = layer ? layer->GetFeatureCount(TRUE) : -1;
    if (found != static_cast<GIntBig>(count))
      wrong = std::string("the layer ") + name + " is read back with " +
              (found < 0 ? std::string("no layer") : std::to_string(found) + " features") +
              ", not " + std::to_string(count);
  }
  GDALClose(ds);
  if (!wrong.empty()) throw Failure(wrong);
}

}  // namespace

int export_layers(const std::vector<std::string>& arguments, const std::string& library_dir,
                  bool quiet) {
  std::error_code ec;
  // DST, then BASIS=GRID for the error layers.
  std::vector<std::pair<Basis, std::string>> grids;
  for (std::size_t k = 1; k < arguments.size(); ++k) {
    const std::string& a = arguments[k];
    const auto eq = a.find('=');
    const std::string basis = a.substr(0, eq == std::string::npos ? 0 : eq);
    if (basis != "old" && basis != "renovated" && basis != "fylkold" && basis != "fylkren") {
      std::fprintf(stderr, "%s: export-layers: give one file name, the GeoPackage to write, "
                   "and after it old=GRID or renovated=GRID (grids of export-grid), not "
                   "\"%s\"\n", kProgram, a.c_str());
      return kExitUsage;
    }
    const Basis b = basis == "old" || basis == "fylkold" ? Basis::Old : Basis::Renovated;
    for (const auto& g : grids) {
      if (g.first == b) {
        std::fprintf(stderr, "%s: export-layers: give one grid of %s, not two\n", kProgram,
                     basis_name(b));
        return kExitUsage;
      }
    }
    grids.emplace_back(b, a.substr(eq + 1));
    if (!fs::is_regular_file(grids.back().second, ec)) {
      std::fprintf(stderr, "%s: export-layers: no such grid file: %s\n", kProgram,
                   grids.back().second.c_str());
      return kExitUsage;
    }
  }
  if (arguments.empty()) {
    std::fprintf(stderr,
                 "%s: export-layers: give one file name, the GeoPackage to write (see --help)\n",
                 kProgram);
    return kExitUsage;
  }
  const fs::path destination = arguments[0];
  if (const std::string kind = fylkio::non_regular_kind(destination); !kind.empty()) {
    std::fprintf(stderr, "%s: export-layers: %s is %s%s\n", kProgram, destination.c_str(),
                 kind.c_str(),
                 kind == "a directory" ? "" : ", not a regular file: a GeoPackage is written with "
                                              "seeks, to a file");
    return kExitUsage;
  }

  std::unique_ptr<Library> old, ren;
  try {
    old = std::make_unique<Library>(Basis::Old, library_dir);
    ren = std::make_unique<Library>(Basis::Renovated, library_dir);
    check_table(*old);
    check_table(*ren);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: export-layers: %s\n", kProgram, e.what());
    return kExitUsage;
  }

  try {
    GDALAllRegister();
    const GdalMessages messages;
    fylkio::OutputFolder folder(destination.string());
    const std::string file = folder.path();
    Writer writer(file, messages);
    write_county_area(writer, {old.get(), ren.get()});
    const std::size_t old_points = write_common_points(writer, Basis::Old);
    const std::size_t ren_points = write_common_points(writer, Basis::Renovated);
    const std::size_t cells = write_quality_grid(writer, *ren);
    std::string error_layers;
    for (const auto& [basis, grid] : grids) {
      const std::size_t tiles = write_grid_error(writer, basis == Basis::Old ? *old : *ren, grid);
      error_layers += std::string(", grid_error_") + basis_name(basis) + " " + std::to_string(tiles) + " tiles";
    }
    writer.close();
    read_back(file, {{"county_area", 2},
                     {"common_points_fylkold", old_points},
                     {"common_points_fylkren", ren_points},
                     {"quality_fylkren", cells}});
    folder.commit();
    if (!quiet) {
      std::fprintf(stderr,
                   "%s: wrote %s: county_area 2, common_points_fylkold %zu, "
                   "common_points_fylkren %zu, quality_fylkren %zu cells%s\n",
                   kProgram, destination.c_str(), old_points, ren_points, cells,
                   error_layers.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: export-layers: %s: %s\n", kProgram, destination.c_str(), e.what());
    return kExitWriteFailed;
  }
  return 0;
}

}  // namespace fylktrans
