// Height interpolation: geoid_value (the lookup of the transformation chain),
// geoid_interpolate (bilinear with the no-data rule) and the exported gdec.
//
// Method: bilinear interpolation between the four corners of the grid cell
// that holds the point.  With every corner holding data the value is the
// bilinear mean, exact at the nodes.  A cell with a no-data corner gives a
// value only on (within 0.001 of a cell width from) an edge whose corners
// have data, or whose corner at the point's end has data; the value is then
// the plain bilinear sum with the missing and far corners counted as 0, so a
// point just inside the northern edge with NW = NE = h gets h (1 - t), not h.
// This keeps the nodes next to a no-data area usable without inventing
// values inside it.
//
// The value 9999 marks "no value" (code 71) and -9999 a read failure (code
// 70): both are delivered in the value as well as in the code.
//
// The grid file is read through the reader's cache in the module state (one
// stat a lookup while the file is unchanged; geoidf32tst.hpp), or opened and
// read at every lookup when height_grid.plain is set.
#include <cmath>

#include "export.hpp"
#include "geoid.hpp"
#include "geoid_tm.hpp"
#include "geoidf32tst.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {


constexpr double kEdge = 0.001;      // width of a cell edge, in cells
constexpr double kFarEdge = 0.999;   // 1 - kEdge as the design writes it
constexpr double kMarkerTolerance = 0.001;

bool has_data(float v) {
  const double d = v;
  return std::isfinite(d) && std::round(d) != kGridNoData;
}

}  // namespace

double geoid_interpolate(float nw, float ne, float sw, float se, double t, double u) {
  const bool nw_ok = has_data(nw), ne_ok = has_data(ne), sw_ok = has_data(sw), se_ok = has_data(se);
  const auto bilinear = [t, u](double a_nw, double a_ne, double a_sw, double a_se) {
    return ((1 - u) * a_nw + u * a_ne) * (1 - t) + t * ((1 - u) * a_sw + u * a_se);
  };
  const auto finite_or_none = [](double v) { return std::isfinite(v) ? v : kGeoidNoValueValue; };

  if (nw_ok && ne_ok && sw_ok && se_ok) return finite_or_none(bilinear(nw, ne, sw, se));
  if (!nw_ok && !ne_ok && !sw_ok && !se_ok) return kGeoidNoValueValue;
  if (t >= kEdge && t <= kFarEdge && u >= kEdge && u <= kFarEdge) return kGeoidNoValueValue;

  // The point lies on an edge: the first of north, south, west, east.  Only
  // the edge's corners count, and those only when they hold data.
  bool use_nw = false, use_ne = false, use_sw = false, use_se = false;
  bool usable = false;
  if (t < kEdge || t > kFarEdge) {
    const bool north = t < kEdge;
    const bool west_ok = north ? nw_ok : sw_ok;
    const bool east_ok = north ? ne_ok : se_ok;
    const bool near_ok = u < kEdge ? west_ok : u > kFarEdge ? east_ok : false;
    usable = (west_ok && east_ok) || near_ok;
    (north ? use_nw : use_sw) = west_ok;
    (north ? use_ne : use_se) = east_ok;
  } else {
    const bool west = u < kEdge;
    const bool north_ok = west ? nw_ok : ne_ok;
    const bool south_ok = west ? sw_ok : se_ok;
    const bool near_ok = t < kEdge ? north_ok : t > kFarEdge ? south_ok : false;
    usable = (north_ok && south_ok) || near_ok;
    (west ? use_nw : use_ne) = north_ok;
    (west ? use_sw : use_se) = south_ok;
  }
  if (!usable) return kGeoidNoValueValue;
  return finite_or_none(bilinear(use_nw ? nw : 0.0, use_ne ? ne : 0.0, use_sw ? sw : 0.0,
                                 use_se ? se : 0.0));
}

std::int32_t geoid_value(double lat, double lon, double& value) {
  ModuleState& state = module_state();
  GeoidFile grid;
  const std::string path = grid_file_path(state.height_model_file);
  const bool open = state.height_grid.plain ? geoid_open(grid, path)
                                            : geoid_open_cached(grid, path, state.height_grid);
  if (!open) return kGeoidBadFile;

  double x = std::fmod(lat, 180.0);
  double y = std::fmod(lon, 360.0);
  if (grid.header.projected != 0) {
    // The projection takes the unreduced angles.
    const GeoidTm tm = geoid_tm_setup(grid.header.ellipsoid, grid.header.zone);
    const GeoidTmPoint p = geoid_tm_forward(tm, lat * kGeoidRadPerDeg, lon * kGeoidRadPerDeg);
    x = p.north;
    y = p.east;
  }

  const Corners c = geoid_corners(grid, x, y);
  double v = kGeoidNoValueValue;
  if (c.status == CornerStatus::read_failure)
    v = kGeoidReadFailureValue;
  else if (c.status == CornerStatus::found)
    v = geoid_interpolate(c.nw, c.ne, c.sw, c.se, c.t, c.u);
  value = v;

  std::int32_t error = 0;
  if (std::abs(v - kGeoidNoValueValue) < kMarkerTolerance)
    error = kGeoidNoValue;
  else if (std::abs(v - kGeoidReadFailureValue) < kMarkerTolerance)
    error = kGeoidReadFailure;
  geoid_close(grid);
  return error;
}

GdecResult gdec_lookup(double lat, double lon) {
  ModuleState& state = module_state();
  double value = state.gdec_last_value;
  const std::int32_t error = geoid_value(lat * kGeoidDegPerRad, lon * kGeoidDegPerRad, value);
  state.gdec_last_value = value;
  return {value, error};
}

}  // namespace fylk

FYLK_EXPORT void gdec(const double* lat, const double* lon, double* value, int16_t* error) {
  const fylk::GdecResult r = fylk::gdec_lookup(*lat, *lon);
  *value = r.value;
  *error = static_cast<int16_t>(r.error);
}
FYLK_EXPORT_ALIAS(gdec);
