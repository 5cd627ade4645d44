// FinnAkse, FinnSone and county_axis: the MRB 1948 projection axis or UTM
// zone that holds a longitude.
//
// The axis limits and central meridians are the single-precision roundings
// of the exact radian values, widened to double; comparisons are made against
// these stored values, so a longitude exactly on a limit belongs to the axis
// west of it.  The zone factor is the single-precision value of 30/pi, which
// makes every zone border belong to the western zone.
#include "finnakse.hpp"

#include <array>
#include <cmath>

#include "export.hpp"

namespace fylk {
namespace {

// Eastern limits of axes 1..7 (the western limit of the next axis).
constexpr std::array<double, 7> kAxisEastLimit{
    -0.06108652427792549, -0.02036217413842678, 0.021816615015268326, 0.07563093304634094,
    0.1425352245569229,   0.21234838664531708,  0.28361600637435913};
constexpr std::array<double, 8> kAxisCentre{
    -0.08144869655370712, -0.04072434827685356, 0.0,
    0.04363323003053665,  0.10762863606214523,  0.17744180560112,
    0.24725498259067535,  0.3199770152568817};

// Central meridians of UTM zones 32..36.
constexpr std::array<double, 5> kZoneCentre{0.15707963705062866, 0.2617993950843811,
                                            0.36651915311813354, 0.471238911151886,
                                            0.5759586691856384};
constexpr double kSixDegreeUnitsPerRad = 9.549296379089355;

// The axis that holds lon.  A NaN falls into axis 1 (every comparison with it
// fails).
std::int32_t found_axis(double lon) {
  if (!(lon > kAxisEastLimit[0])) return 1;
  for (std::int32_t k = 2; k <= 7; ++k)
    if (lon <= kAxisEastLimit[k - 1]) return k;
  return 8;
}

// trunc(lon * factor) + 31, with a NaN or far-away longitude kept within
// the range of int32 before the conversion.
std::int32_t zone_of(double lon) {
  const double units = std::trunc(lon * kSixDegreeUnitsPerRad);
  if (!(units > -1000)) return -1000;
  if (units > 1000) return 1000;
  return static_cast<std::int32_t>(units) + 31;
}

}  // namespace

std::int32_t finn_akse(double lon, std::int32_t axis) {
  const std::int32_t a = found_axis(lon);
  if (axis == 0) return a;
  if (axis > 0) return axis;
  if (a == 1) return 2;
  if (a == 8) return 7;
  return lon > kAxisCentre[a - 1] ? a + 1 : a - 1;
}

std::int16_t county_axis(double lon, std::int16_t axis) {
  const std::int16_t a = lon > kAxisEastLimit[0] ? 2 : 1;
  if (axis == 0) return a;
  if (axis < 0) return a == 1 ? 2 : 1;
  return axis;
}

std::int32_t finn_sone(double lon, std::int32_t zone) {
  const std::int32_t z = zone_of(lon);
  if (zone == 0) return z < 32 ? 32 : (z > 36 ? 36 : z);
  if (zone > 0) return zone;
  if (z <= 32) return 33;
  if (z >= 36) return 35;
  return lon > kZoneCentre[z - 32] ? z + 1 : z - 1;
}

}  // namespace fylk

FYLK_EXPORT void FinnAkse(const double* lon, int32_t* axis) {
  *axis = fylk::finn_akse(*lon, *axis);
}
FYLK_EXPORT_ALIAS(FinnAkse);

FYLK_EXPORT void FinnSone(const double* lon, int32_t* zone) {
  *zone = fylk::finn_sone(*lon, *zone);
}
FYLK_EXPORT_ALIAS(FinnSone);
