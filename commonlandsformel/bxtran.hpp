// Geographic coordinates with ellipsoidal height <-> geocentric cartesian.
#pragma once

#include <cstdint>

namespace fylk {

// When lat is exactly 0 on entry: reads x, y, z and writes lat, lon, h (an x
// below 1e-4 m in size is replaced by 1e-4 m); otherwise reads lat, lon, h and
// writes x, y, z.  Returns 0 or 61..64 (61 semi-axis a outside
// 6000000..7000000, 62 flattening outside 0.003..0.004, 63 latitude beyond
// +-1.58, 64 longitude beyond +-3.15; a NaN fails these tests), or 60 when a
// height or cartesian coordinate, or a result, is not a finite number.
// Geographic to cartesian writes nothing on any error; cartesian to
// geographic writes its results also with 61 or 62, and nothing with 60.
std::int32_t bxtran(double a, double f, double& lat, double& lon, double& h, double& x,
                    double& y, double& z);

}  // namespace fylk
