// Geographic coordinates with ellipsoidal height <-> geocentric cartesian.
#pragma once

#include <cstdint>

namespace fylk {

// When lat is exactly 0 on entry: reads x, y, z and writes lat, lon, h (x may
// be replaced by 1e-4 as the design says); otherwise reads lat, lon, h and
// writes x, y, z.  Returns 0 or 61..64.
std::int32_t bxtran(double a, double f, double& lat, double& lon, double& h, double& x,
                    double& y, double& z);

}  // namespace fylk
