// fylkold's search grid.  Method: the bounding box of the rows' positions
// (in the direction's search coordinates, degrees) is cut into a uniform
// grid of about two rows a cell, its cells about square on the ground (the
// longitude side shortened by the cosine of the box's middle latitude), at
// most kMaxCells cells a side; each cell lists its rows in row order, with their positions beside them.  Rows
// whose positions are not numbers are not filed: no search circle holds
// them.  A table holding a position beyond kEarthBound degrees is given no
// grid (usable false), and its searches scan the latitude bands.  The grid
// only tells which rows can lie inside a circle; the search forms every
// distance itself, so the grid moves no result.
#include "nearest_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "grid_constants.hpp"
#include "module_state.hpp"

namespace fylk {

namespace {

constexpr double kRowsPerCell = 2.0;
constexpr std::int32_t kMaxCells = 256;  // a side
constexpr double kEarthBound = 1000.0;   // degrees

void build(NearestPointGrid& g, const CommonPointArrays<kMaxWorkingPoints>& t, std::size_t n,
           bool backward) {
  g.usable = false;
  g.n_lat = g.n_lon = 1;
  g.rows.clear();
  g.cell_start.assign(2, 0);
  double lat_min = std::numeric_limits<double>::infinity(), lat_max = -lat_min;
  double lon_min = lat_min, lon_max = lat_max;
  std::size_t filed = 0;
  const auto position = [&](std::size_t i, double& clat, double& clon) {
    clat = backward ? t.lat[i] + t.dlat[i] : t.lat[i];
    clon = backward ? t.lon[i] + t.dlon[i] : t.lon[i];
    return std::isfinite(clat) && std::isfinite(clon);
  };
  for (std::size_t i = 0; i < n; ++i) {
    double clat = 0.0, clon = 0.0;
    if (!position(i, clat, clon)) continue;
    if (!(std::abs(clat) <= kEarthBound && std::abs(clon) <= kEarthBound)) return;
    lat_min = std::min(lat_min, clat);
    lat_max = std::max(lat_max, clat);
    lon_min = std::min(lon_min, clon);
    lon_max = std::max(lon_max, clon);
    ++filed;
  }
  if (filed == 0) return;
  const double lat_side = lat_max - lat_min;
  const double lon_side =
      (lon_max - lon_min) * std::max(std::cos((lat_min + lat_max) * 0.5 / kDegPerRad), 0.01);
  const double cells = std::max(1.0, static_cast<double>(filed) / kRowsPerCell);
  double along_lat = 1.0, along_lon = 1.0;
  if (lat_side > 0.0 && lon_side > 0.0) {
    along_lat = std::sqrt(cells * lat_side / lon_side);
    along_lon = cells / std::max(along_lat, 1.0);
  } else if (lat_side > 0.0) {
    along_lat = cells;
  } else if (lon_side > 0.0) {
    along_lon = cells;
  }
  g.n_lat = static_cast<std::int32_t>(std::clamp(std::round(along_lat), 1.0, double{kMaxCells}));
  g.n_lon = static_cast<std::int32_t>(std::clamp(std::round(along_lon), 1.0, double{kMaxCells}));
  g.lat0 = lat_min;
  g.lon0 = lon_min;
  g.lat_scale = lat_side > 0.0 ? g.n_lat / lat_side : 0.0;
  g.lon_scale = lon_max > lon_min ? g.n_lon / (lon_max - lon_min) : 0.0;
  if (g.lat_scale == 0.0) g.n_lat = 1;
  if (g.lon_scale == 0.0) g.n_lon = 1;

  const auto n_cells = static_cast<std::size_t>(g.n_lat) * static_cast<std::size_t>(g.n_lon);
  g.cell_start.assign(n_cells + 1, 0);
  const auto cell_of = [&](double clat, double clon) {
    return static_cast<std::size_t>(cell_index(clat, g.lat0, g.lat_scale, g.n_lat)) *
               static_cast<std::size_t>(g.n_lon) +
           static_cast<std::size_t>(cell_index(clon, g.lon0, g.lon_scale, g.n_lon));
  };
  for (std::size_t i = 0; i < n; ++i) {
    double clat = 0.0, clon = 0.0;
    if (position(i, clat, clon)) ++g.cell_start[cell_of(clat, clon) + 1];
  }
  for (std::size_t c = 0; c < n_cells; ++c) g.cell_start[c + 1] += g.cell_start[c];
  g.rows.assign(filed, 0);
  g.lat.assign(filed, 0.0);
  g.lon.assign(filed, 0.0);
  std::vector<std::int32_t> next(g.cell_start.begin(), g.cell_start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    double clat = 0.0, clon = 0.0;
    if (!position(i, clat, clon)) continue;
    const auto k = static_cast<std::size_t>(next[cell_of(clat, clon)]++);
    g.rows[k] = static_cast<std::int32_t>(i);
    g.lat[k] = clat;
    g.lon[k] = clon;
  }
  g.usable = true;
}

}  // namespace

const NearestPointGrid& current_nearest_grid(bool backward) {
  ModuleState& state = module_state();
  NearestPointGrid& g = state.county_cache.nearest_grid[backward ? 1 : 0];
  const auto& table = state.common_points;
  if (g.valid && g.table_version == state.common_points_version && g.count == table.count)
    return g;
  const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(
      table.count, 0, static_cast<std::int32_t>(kMaxWorkingPoints)));
  build(g, table, n, backward);
  g.valid = true;
  g.table_version = state.common_points_version;
  g.count = table.count;
  return g;
}

}  // namespace fylk
