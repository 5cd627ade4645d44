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
// (p, r) = (lat, lon from the central meridian).  Returns 0, 51 (bad
// direction), 52 (bad ellipsoid), 53 (forward: latitude beyond +-1.58 rad or
// isometric latitude beyond +-5, or any input or result not finite) or 54
// (inverse: latitude negative or not finite, e.g. for NaN input); p and r
// are left untouched on 51..53 and written on 54.  Southern UTM latitudes
// have the northing 10000000 plus the northing of the mirrored latitude.
std::int32_t tm_project(std::int32_t k, std::int32_t direction, double a, double b,
                        double& p, double& r);

// tm_project with its series summed by Horner's rule over all terms, as the
// method writes it: the reference for the faster summation of tm_project
// (tests and benchmarks).
std::int32_t tm_project_horner(std::int32_t k, std::int32_t direction, double a, double b,
                               double& p, double& r);

}  // namespace fylk
