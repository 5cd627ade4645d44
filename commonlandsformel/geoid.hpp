// Height reference model: value of the height reference surface at a point.
//
// A lookup opens the grid file named in the module state (geoidf32tst.hpp;
// through the reader's cache, one stat while the file is unchanged),
// converts the point into the grid's coordinates (UTM through geoid_tm.hpp
// for a projected grid), reads the four corners of its cell, interpolates
// bilinearly with the no-data rule of geoid_interpolate and closes the file.
//
// Codes: 0 a value was interpolated; 70 a grid record cannot be read (value
// -9999); 71 the point lies outside the grid or the nodes that count have no
// data (value 9999); 73 the grid file cannot be opened or its header is bad
// (value not written).
#pragma once

#include <cstdint>

namespace fylk {

inline constexpr std::int32_t kGeoidReadFailure = 70;
inline constexpr std::int32_t kGeoidNoValue = 71;
inline constexpr std::int32_t kGeoidBadFile = 73;
// Values that stand for a read failure and for a point without a value.
inline constexpr double kGeoidReadFailureValue = -9999.0;
inline constexpr double kGeoidNoValueValue = 9999.0;
// Degrees per radian of the lookups in radians (gdec and the chain's
// geocentric links): 57.29578 in single precision, widened, as the lookup
// was made with it.
inline constexpr double kGeoidDegPerRad = 57.295780181884766;
static_assert(kGeoidDegPerRad == static_cast<double>(57.29578f));

// Looks up the height-model grid named in the module state at (lat, lon) in
// degrees.  Returns 0, 70, 71 or 73; value is written except on 73.
std::int32_t geoid_value(double lat, double lon, double& value);

// Bilinear value from the corner values of a cell and the fractions t (0 on
// the northern row, 1 on the southern) and u (0 on the western column, 1 on
// the eastern).  A node is a no-data node when it is not finite or its
// nearest integer is 9999.  With no-data corners a value is given only
// within 0.001 of a usable cell edge (both its corners have data, or the
// corner at the near end of it); the corners off the edge and the no-data
// corners then count as 0, without renormalising.  Otherwise 9999.
double geoid_interpolate(float nw, float ne, float sw, float se, double t, double u);

// gdec's lookup in radians (degrees = radians * 57.29578 in single
// precision): the error code and the value, which on 73 repeats the last
// value gdec returned (kept in the module state; 0.0 before any).
struct GdecResult {
  double value;
  std::int32_t error;
};
GdecResult gdec_lookup(double lat, double lon);

}  // namespace fylk
