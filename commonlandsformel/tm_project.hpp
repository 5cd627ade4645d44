// Transverse Mercator projection for the national axes (ellipsoid 1) and UTM
// (ellipsoids 2 and 3).
#pragma once

#include <cstdint>

namespace fylk {

// Closed-form projection: mode 0 reads lat, lon (from the central meridian)
// and writes x (from the equator), y; any other mode reads x, y and writes
// lat, lon.
void tm_rigorous(double a, double f, std::int32_t mode, double k0, double fe,
                 double& lat, double& lon, double& x, double& y);

// The projection entry of the system.  direction 1: (a, b) = (lat, lon from
// the central meridian) -> (p, r) = (x, y); direction 2: (a, b) = (x, y) ->
// (p, r) = (lat, lon from the central meridian).  Returns 0, 51, 52, 53 or
// 54; p and r are left untouched on 51..53 and written on 54.
std::int32_t tm_project(std::int32_t k, std::int32_t direction, double a, double b,
                        double& p, double& r);

}  // namespace fylk
