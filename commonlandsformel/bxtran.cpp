// bxtran: geographic coordinates with ellipsoidal height <-> geocentric
// cartesian coordinates on an ellipsoid (a, f).
//
// Method: the forward direction is the closed form X = (N + h) cos phi cos lam,
// Y = (N + h) cos phi sin lam, Z = ((1 - e2) N + h) sin phi.  The reverse
// direction takes one step of Bowring's method: the parametric latitude of
// the point's projection on the meridian ellipse is estimated from
// tan beta = Z / ((1 - f) p), and the geodetic latitude follows in closed form.
//
// Accuracy: a round trip returns latitude and longitude to 1e-12 rad and the
// height to 1e-6 m for heights from -500 m to 3000 m below 89 deg latitude,
// and agrees with an exact conversion to 0.1 mm; the single Bowring step
// stays at the micrometre level up to heights of tens of kilometres and
// degrades slowly beyond.  Near the polar axis (p < 1e-4 m) p is held at
// 1e-4 m, which tilts the latitude by up to 1e-4 m / b (1.6e-11 rad).  An X
// below 1e-4 m in size is replaced by 1e-4 m in the caller's variable, so the
// longitude of a point on the polar axis comes out 0, and one within 1e-4 m
// of the meridian plane at 90 deg east or west is turned by up to 1e-4 m / p
// (0.1 mm on the ground, but more than 1e-12 rad where p is small).
//
// The direction is chosen by the latitude argument: exactly 0 (either sign)
// asks for cartesian to geographic, so a point on the equator cannot be
// converted to cartesian coordinates.
//
// Beyond the range checks of the arguments (61 to 64), which a NaN fails, a
// height or cartesian coordinate that is not a finite
// number, or a result that is not, gives 60 and nothing is written.
//
// Reference: B. R. Bowring, Transformation from spatial to geographical
// coordinates, Survey Review 23(181), 323-327 (1976).
#include "bxtran.hpp"

#include <cmath>

#include "export.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kNotFinite = 60;
constexpr std::int32_t kBadSemiAxis = 61;
constexpr std::int32_t kBadFlattening = 62;
constexpr std::int32_t kBadLatitude = 63;
constexpr std::int32_t kBadLongitude = 64;

constexpr double kLowestSemiAxis = 6000000.0;
constexpr double kHighestSemiAxis = 7000000.0;
constexpr double kLowestFlattening = 0.003;
constexpr double kHighestFlattening = 0.004;
constexpr double kLatitudeLimit = 1.58;
constexpr double kLongitudeLimit = 3.15;
// 1e-4 in single precision: the least distance from the polar axis used.
constexpr double kNearAxis = 9.999999747378752e-05;

// The range tests are made as "not within", so that a NaN fails them.
constexpr bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

bool finite(double u, double v, double w) {
  return std::isfinite(u) && std::isfinite(v) && std::isfinite(w);
}

}  // namespace

std::int32_t bxtran(double a, double f, double& lat, double& lon, double& h, double& x,
                    double& y, double& z) {
  std::int32_t error = 0;
  const double e2 = (2.0 - f) * f;
  if (!within(a, kLowestSemiAxis, kHighestSemiAxis)) error = kBadSemiAxis;
  if (!within(f, kLowestFlattening, kHighestFlattening)) error = kBadFlattening;

  if (lat != 0.0) {
    // Geographic to cartesian.
    if (!within(lat, -kLatitudeLimit, kLatitudeLimit)) error = kBadLatitude;
    if (!within(lon, -kLongitudeLimit, kLongitudeLimit)) error = kBadLongitude;
    if (error != 0) return error;
    const double s = std::sin(lat);
    const double n = a / std::sqrt(1.0 - e2 * s * s);
    const double p = (n + h) * std::cos(lat);
    const double xo = p * std::cos(lon);
    const double yo = p * std::sin(lon);
    const double zo = ((1.0 - e2) * n + h) * s;
    if (!std::isfinite(h) || !finite(xo, yo, zo)) return kNotFinite;
    x = xo;
    y = yo;
    z = zo;
    return 0;
  }

  // Cartesian to geographic; computed even with error 61 or 62.
  if (error == 0 && !finite(x, y, z)) return kNotFinite;
  double p = std::sqrt(x * x + y * y);
  if (std::fabs(p) < 1e-4) p = kNearAxis;
  const double u = z / ((1.0 - f) * p);
  const double cos2b = 1.0 / (1.0 + u * u);
  const double cosb = std::sqrt(cos2b);
  const double sinb = u * cosb;
  const double cos3b = cosb * cos2b;
  const double sin3b = (1.0 - cos2b) * sinb;
  // The replaced X goes back to the caller only with a result (not with 60).
  const double x_used = std::fabs(x) < 1e-4 ? kNearAxis : x;
  const double lon_out = std::atan2(y, x_used);
  const double tan_lat = (z + e2 * (a / (1.0 - f)) * sin3b) / (p - e2 * a * cos3b);
  const double lat_out = std::atan(tan_lat);
  const double sin2 = tan_lat * tan_lat / (1.0 + tan_lat * tan_lat);
  const double n = a / std::sqrt(1.0 - e2 * sin2);
  const double h_out = p * std::sqrt(1.0 + tan_lat * tan_lat) - n;
  if (error == 0 && !finite(lat_out, lon_out, h_out)) return kNotFinite;
  x = x_used;
  lat = lat_out;
  lon = lon_out;
  h = h_out;
  return error;
}

}  // namespace fylk

FYLK_EXPORT void bxtran(double* a, double* f, double* lat, double* lon, double* h,
                        double* x, double* y, double* z, int32_t* error) {
  *error = fylk::bxtran(*a, *f, *lat, *lon, *h, *x, *y, *z);
}
FYLK_EXPORT_ALIAS(bxtran);
