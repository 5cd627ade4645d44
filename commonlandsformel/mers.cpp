// merskl: meridian convergence and point scale of the Gauss-Krueger axes of
// MRB 1948 and of the UTM zones of ED50 and EUREF89.
//
// Method: the classical power series of the transverse Mercator projection in
// the longitude difference l from the central meridian (Gauss-Krueger
// convergence to l^7, point scale to l^4), with t = tan(phi) and
// eta^2 = e'^2 cos^2(phi):
//   gamma = l sin(phi) + l^3 t cos^3(phi) (1 + 3 eta^2 + 2 eta^4) / 3
//         + l^5 t cos^5(phi) (2 - t^2 + 15 eta^2 - 15 eta^2 t^2) / 15
//         + l^7 t cos^7(phi) (17 - 26 t^2 + 24 t^4) / 315,
//   k     = 1 + l^2 ((1 + eta^2) cos^2(phi) / 2 + (5 - 4 t^2) cos^4(phi) l^2 / 24),
// evaluated in nested form.  The l^7 term carries 24 t^4 where the textbook
// series has 2 t^4, and the l^4 scale term leaves out its eta^2 parts; both
// are kept as the system has always computed them.
//
// Accuracy: against an exact transverse Mercator (GeographicLib), between 58
// and 71 deg N on every axis and UTM zone 31..36: within 3 deg of the central
// meridian 6e-11 rad in convergence and 0.003 ppm in scale
// (tests/unit/common/mers_test.cpp checks 1e-9 rad and 0.01 ppm); within
// 4.5 deg 2e-10 rad and 0.015 ppm; within 6 deg 1.3e-9 rad and 0.05 ppm;
// within 9 deg 2e-8 rad and 0.3 ppm.  The scale error comes mostly from the
// eta^2 parts left out of the l^4 term.
//
// Breaks down: at the poles (cos(phi) = 0) the result is not finite.  A NaN
// input gives NaN outputs.
//
// Constants: the flattenings are the single-precision roundings the system
// stores; the factor 343.7746771 (1080/pi to ten digits) turns the axis
// meridians from units of 10' into radians; UTM zones use 6 deg and 9 deg as
// 0.1047197551 and 0.1570796327 radians.  These roundings are deliberate.
//
// References: L. Krueger, Konforme Abbildung des Erdellipsoids in der Ebene
// (1912); J. P. Snyder, Map Projections - A Working Manual, USGS Professional
// Paper 1395 (1987), section 8.
#include "mers.hpp"

#include <array>
#include <cmath>

#include "export.hpp"
#include "grid_constants.hpp"

namespace fylk {
namespace {

struct MersSystem {
  double f;   // flattening, single-precision rounding widened to double
  double k0;  // scale on the central meridian
};

// Systems 1 (MRB 1948, Bessel), 2 (ED50, International 1924), 3 (EUREF89,
// GRS80).
constexpr std::array<MersSystem, 3> kSystems{{
    {0.0033427730668336153, 1.0},
    {0.003367003286257386, 0.9996},
    {0.0033528106287121773, 0.9996},
}};

// 1080/pi to ten digits; the axis routines use 343.774677078.
constexpr double kTenMinPerRadMers = 343.7746771;
constexpr double kSixDegrees = 0.1047197551;
constexpr double kNineDegrees = 0.1570796327;
constexpr double kOneThird = 1.0 / 3.0;
constexpr double kOneFifteenth = 1.0 / 15.0;
constexpr double kOne315th = 1.0 / 315.0;

}  // namespace

std::optional<ConvergenceScale> merskl(std::int32_t system, double lat, double lon,
                                       std::int32_t axis_or_zone) {
  if (system < 1 || system > 3) return std::nullopt;
  if (system == 1 && !valid_axis(axis_or_zone)) return std::nullopt;
  const MersSystem& sys = kSystems[system - 1];

  const double e2 = sys.f * (2.0 - sys.f);
  const double ep = std::sqrt(e2 / (1.0 - e2));

  const double l = system == 1
                       ? lon - axis_meridian10(axis_or_zone) / kTenMinPerRadMers - kOsloForward
                       : (32 - axis_or_zone) * kSixDegrees + lon - kNineDegrees;

  const double s = std::sin(lat);
  const double m = std::cos(lat);
  const double t = s / m;
  const double eta = ep * m;
  const double eta2 = eta * eta;
  const double t2 = t * t;
  const double l2 = l * l;
  const double m2 = m * m;
  const double m3 = m2 * m;
  const double m4 = m2 * m2;
  const double m5 = m4 * m;
  const double m7 = m5 * m2;

  const double convergence =
      l * (s + t * l2 *
                   ((1.0 + 3.0 * eta2 + 2.0 * eta2 * eta2) * m3 * kOneThird +
                    l2 * ((2.0 - t2 + 15.0 * eta2 - 15.0 * eta2 * t2) * m5 * kOneFifteenth +
                          (17.0 - 26.0 * t2 + 24.0 * t2 * t2) * m7 * l2 * kOne315th)));
  const double k = 1.0 + l2 * ((1.0 + eta2) * m2 / 2.0 + (5.0 - 4.0 * t2) * m4 * l2 / 24.0);
  return ConvergenceScale{convergence, (k * sys.k0 - 1.0) * 1000000.0};
}

}  // namespace fylk

FYLK_EXPORT void merskl(const int16_t* system, const double* lat, const double* lon,
                        const int16_t* axis_or_zone, double* convergence, double* scale) {
  if (const auto r = fylk::merskl(*system, *lat, *lon, *axis_or_zone)) {
    *convergence = r->convergence;
    *scale = r->scale;
  }
}
FYLK_EXPORT_ALIAS(merskl);
