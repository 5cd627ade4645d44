// The latitude index of the county formula's working table: the running
// maximum of the latitudes, which does not decrease, so that the first row at
// or above a latitude is found by bisection in a table that is in latitude
// order except at a few places (the built-in tables are stored in order of
// the EUREF89 latitude).  Built once per build of the working table.
#include <algorithm>
#include <cmath>
#include <limits>

#include "county_cache.hpp"
#include "module_state.hpp"

namespace fylk {

const LatitudeIndex& current_latitude_index() {
  ModuleState& state = module_state();
  LatitudeIndex& index = state.county_cache.latitude_index;
  const auto& table = state.common_points;
  if (index.valid && index.table_version == state.common_points_version &&
      index.count == table.count)
    return index;
  const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(
      table.count, 0, static_cast<std::int32_t>(kMaxWorkingPoints)));
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    if (table.lat[i] > top) top = table.lat[i];  // a NaN is passed over
    index.running_max[i] = top;
  }
  index.valid = true;
  index.table_version = state.common_points_version;
  index.count = table.count;
  return index;
}

std::size_t first_row_at_or_above(const LatitudeIndex& index, double v, std::size_t from,
                                  std::size_t n) {
  if (from >= n) return n;
  // lat(i) >= v first holds where the running maximum first reaches v; for a
  // v that is not a number it holds nowhere.
  const auto begin = index.running_max.begin();
  const auto it = std::partition_point(begin + static_cast<std::ptrdiff_t>(from),
                                       begin + static_cast<std::ptrdiff_t>(n),
                                       [v](double top) { return !(top >= v); });
  return static_cast<std::size_t>(it - begin);
}

}  // namespace fylk
