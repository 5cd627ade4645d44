// Height reference model: value of the height reference surface at a point.
#pragma once

#include <cstdint>

namespace fylk {

// Looks up the height-model grid named in the module state at (lat, lon) in
// degrees.  Returns 0, 70, 71 or 73; value is written except on 73.
std::int32_t geoid_value(double lat, double lon, double& value);

}  // namespace fylk
