// Meridian geometry on an ellipsoid: meridian arc, footpoint latitude,
// isometric latitude and its inverse.
#pragma once

#include <cstdint>

namespace fylk {

// Length (m) of the meridian from the equator to latitude lat (radians).
double meridian_arc(double a, double f, double lat);
// The latitude whose meridian arc is m.
double footpoint_latitude(double a, double f, double m);
// Largest |lat| (radians) that isometric_latitude takes.
inline constexpr double kIsometricLatitudeLimit = 1.58;

// Isometric latitude of lat on ellipsoid k; -2.0 for a bad k, -3.0 for
// |lat| > kIsometricLatitudeLimit.
double isometric_latitude(double lat, std::int32_t k);
// Latitude of the isometric latitude q on ellipsoid k; -1.0 for a bad k,
// NaN when q is NaN or infinite (callers treat NaN as a failure).
double latitude_from_isometric(double q, std::int32_t k);

}  // namespace fylk
