// Projection axis of MRB 1948 and UTM zone for a longitude.
//
// The zone argument convention of all three: 0 asks for the axis or zone that
// holds the longitude, a negative value for the neighbouring one on the
// point's side, and a positive value is returned unchanged.
#pragma once

#include <cstdint>

namespace fylk {

// Axis 1..8 for a longitude in radians from the Oslo meridian.
std::int32_t finn_akse(double lon, std::int32_t axis);
// The county's two axes (1, 2) for a longitude in radians from Oslo.
std::int16_t county_axis(double lon, std::int16_t axis);
// UTM zone 32..36 for a longitude in radians from Greenwich.
std::int32_t finn_sone(double lon, std::int32_t zone);

}  // namespace fylk
