// fylkold's search grid: the working table's rows filed in a uniform grid of
// cells over their positions in one direction's search coordinates, built
// once per build of the working table (nearest_grid.cpp).
#pragma once

#include <cstdint>

#include "county_cache.hpp"

namespace fylk {

// The grid of the working table in the module state for the direction
// (backward: EUREF89 positions, lat + dlat and lon + dlon), built anew when
// the table has changed since.
const NearestPointGrid& current_nearest_grid(bool backward);

// The cell index of coordinate c along one axis: floor((c - origin) *
// scale), held to [0, n - 1]; 0 for a coordinate that is not a number.  It
// does not decrease as c grows (each step rounds monotonically), so the
// cells from cell_index(a) to cell_index(b) hold every row whose coordinate
// lies in [a, b].
inline std::int32_t cell_index(double c, double origin, double scale, std::int32_t n) {
  const double t = (c - origin) * scale;
  if (!(t >= 1.0)) return 0;
  if (t >= static_cast<double>(n)) return n - 1;
  return static_cast<std::int32_t>(t);
}

}  // namespace fylk
