// choose_national_axis: the MRB 1948 projection axis that holds a point, and
// its coordinates there.
//
// Method: the point is projected to geographic coordinates on its own axis
// (tm_project, inverse), its longitude east of the Oslo meridian in units of
// 10 arcminutes is compared with the eastern limits of the eight axes (the
// midpoints between neighbouring central meridians, and 20 deg 50' east of
// Oslo for axis 8), and, when the axis changes, the point is projected
// forward on the chosen axis.  South of x = 631270 m (about 63 deg 40' N)
// axes 4 to 8 are not used and axis 3 is taken instead.
//
// Accuracy: that of tm_project, 0.05 mm forward and 0.2 mm inverse near the
// axes; the longitude passes through the factor 343.774677078 (10' units per
// radian) both ways.
#include <array>
#include <cmath>

#include "change_axis.hpp"
#include "grid_constants.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kBadAxis = 34;
constexpr std::int32_t kNoAxis = 96;
constexpr std::int32_t kNotFinite = 60;

constexpr std::int32_t kBessel = 1;
constexpr std::int32_t kForward = 1;
constexpr std::int32_t kInverse = 2;

// Eastern limits of axes 1..8 in 10' units east of Oslo.
constexpr std::array<double, 8> kAxisEastLimit10{-21, -7, 7.5, 26, 49, 73, 97.5, 125};
// South of this national northing only axes 1..3 are used.
constexpr double kSouthernAxesNorthing = 631270.0;
constexpr std::int32_t kSouthernLastAxis = 3;

}  // namespace

std::int32_t choose_national_axis(std::int32_t axis, std::int32_t& axis_out, double x,
                                  double y, double& x_out, double& y_out) {
  if (!valid_axis(axis)) return kBadAxis;
  if (!std::isfinite(x) || !std::isfinite(y)) return kNotFinite;

  double lat = 0.0, dlon = 0.0;
  if (const std::int32_t e = tm_project(kBessel, kInverse, x, y, lat, dlon); e != 0) return e;
  const double lon10 = dlon * kTenMinPerRad + axis_meridian10(axis);

  std::int32_t chosen = 0;
  for (std::int32_t a = 1; a <= 8; ++a) {
    if (kAxisEastLimit10[a - 1] > lon10) {
      chosen = a;
      break;
    }
  }
  if (chosen == 0) return kNoAxis;  // 125 or more, or not a number
  if (x < kSouthernAxesNorthing && chosen > kSouthernLastAxis) chosen = kSouthernLastAxis;

  axis_out = chosen;
  if (chosen == axis) {
    x_out = x;
    y_out = y;
    return 0;
  }
  return tm_project(kBessel, kForward, lat, (lon10 - axis_meridian10(chosen)) / kTenMinPerRad,
                    x_out, y_out);
}

}  // namespace fylk
