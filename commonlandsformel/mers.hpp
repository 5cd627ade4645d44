// Meridian convergence and point scale of the national axes and of UTM.
#pragma once

#include <cstdint>
#include <optional>

namespace fylk {

struct ConvergenceScale {
  double convergence;  // meridian convergence, radians
  double scale;        // scale error (k - 1) * 1e6, ppm, k including k0
};

// At latitude lat and longitude lon (radians east of Greenwich) in system 1
// (MRB 1948, axis 1..8), 2 (ED50 UTM zone) or 3 (EUREF89 UTM zone).  Empty
// for a system outside 1..3 or, in system 1, an axis outside 1..8.  Systems
// 2 and 3 accept any zone number: its central meridian is 6 * zone - 183 deg.
std::optional<ConvergenceScale> merskl(std::int32_t system, double lat, double lon,
                                       std::int32_t axis_or_zone);

}  // namespace fylk
