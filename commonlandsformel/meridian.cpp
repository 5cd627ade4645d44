// Meridian geometry on the reference ellipsoids.
//
// Method.
//  - meridian_arc: the series of the meridian arc in the third flattening
//    n = f/(2 - f), carried to n^4 and written in powers of n cos 2phi
//    (Helmert's form).  Two factors are the stored roundings 4.92 and
//    2.9166667 of 315/64 and 35/12; the arc changes by less than 1e-6 m.
//  - footpoint_latitude: the inverse series of the same order in the
//    rectifying latitude mu = M/A.
//  - isometric_latitude: the closed form
//        Q = 1/2 (ln((1 + s)/(1 - s)) + e ln((1 - e s)/(1 + e s))),  s = sin phi.
//  - latitude_from_isometric: a polynomial in Q - Q0 about the isometric
//    latitude of 65 deg N within |Q - Q0| <= D(k), a fixed-point iteration on
//    sin phi elsewhere.
//
// Accuracy.  meridian_arc and footpoint_latitude are inverse to each other to
// better than 1e-11 rad from 0 to 80 deg; the polynomial of
// latitude_from_isometric agrees with the iteration to better than 0.2 mm on
// the ground inside its radius, the iteration stops when sin phi changes by
// at most 1e-9.
//
// Where it breaks down.  The series lose accuracy only near the poles.
// isometric_latitude returns the sentinel -3.0 for |phi| > 1.58 and -2.0 for
// an unknown ellipsoid; latitude_from_isometric returns -1.0 for an unknown
// ellipsoid.  Both pass a NaN through.  latitude_from_isometric returns NaN
// for an argument that is NaN or infinite (callers treat it as a failure);
// its iteration contracts by about e^2 per round for every finite argument
// and is nevertheless bounded, so that no argument can keep it running.
//
// References: F. R. Helmert, Die mathematischen und physikalischen Theorieen
// der hoeheren Geodaesie, vol. 1 (1880), ch. 1; J. P. Snyder, Map
// Projections - A Working Manual, USGS Professional Paper 1395 (1987),
// section 3 (auxiliary latitudes).
#include "meridian.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "grid_constants.hpp"

namespace fylk {

namespace {

// Rectifying radius in the stored form a f (1 + n^2/8)^2 / (2 n).
struct ArcSeries {
  double n;
  double radius;
};

ArcSeries arc_series(double a, double f) {
  const double n = f / (2.0 - f);
  const double p = 1.0 + n * n / 8.0;
  return {n, a * f * p * p / (2.0 * n)};
}

// Sentinels of the isometric routines (ordinary return values).
constexpr double kBadEllipsoidIsometric = -2.0;
constexpr double kLatitudeBeyondReach = -3.0;
constexpr double kBadEllipsoidInverse = -1.0;

// Polynomial of latitude_from_isometric about the isometric latitude of
// 65 deg N: centre Q0, radius D, highest degree, coefficients b(0)..b(cap).
struct IsometricPolynomial {
  double q0;
  double radius;
  int cap;
  bool halve;  // ellipsoid 3 is expanded in (Q - Q0)/2
  std::array<double, 16> b;
};

constexpr std::array<IsometricPolynomial, 3> kIsometricPolynomials{{
    {1.5003941111164, 0.32, 10, false,
     {1.1344640137963, 0.4231254434263, -0.1924312636567, 0.046104890735, 0.000702908543,
      -0.0062661922, 0.003194602, -0.000816995, -4.1993e-05, 0.0001644, -8.6e-05}},
    {1.5003501770907, 0.32, 10, false,
     {1.1344640137963, 0.4231291383875, -0.1924379733015, 0.046110947732, 0.0006996808057,
      -0.0062654784, 0.00319505, -0.000817564, -4.1687e-05, 0.0001643, -8.6e-05}},
    {1.500375911195, 0.54, 15, true,
     {1.134464013796, 0.846253948104, -0.76973617239, 0.36885920097, 0.01122514465,
      -0.2005093282, 0.2044662627, -0.104540317, -0.01070717, 0.0812104, -0.088416, 0.049062,
      0.00355, -0.03983, 0.0465, -0.028}},
}};

// Starting latitude of the iteration; the constants are single-precision
// values carried in double arithmetic, as stored.
constexpr double kStart3 = 0.012799999676644802;
constexpr double kStart2 = 0.24894000589847565;
constexpr double kStart1 = 1.1056699752807617;
constexpr double kStart0 = 0.006000000052154064;

constexpr double kSineTolerance = 1e-9;
// The iteration gains about two digits per round; 50 rounds are far more than
// any finite argument needs.
constexpr int kMaxRounds = 50;

}  // namespace

double meridian_arc(double a, double f, double lat) {
  const auto [n, radius] = arc_series(a, f);
  const double u = n * std::cos(2.0 * lat);
  const double g = u * ((240.0 - 435.0 * n * n) * 0.0078125 + u * (4.92 * u - 2.9166667));
  return radius * (lat - n * std::sin(2.0 * lat) * (1.5 - 1.2916666666666665 * n * n - g));
}

double footpoint_latitude(double a, double f, double m) {
  const auto [n, radius] = arc_series(a, f);
  const double mu = m / radius;
  const double u = n * std::cos(2.0 * mu);
  const double h =
      36.0 - 58.0 * n * n + u * (63.0 - 288.1875 * n * n + u * (151.0 + 411.375 * u));
  return mu + n * std::sin(2.0 * mu) * h * 0.041666666666666664;
}

double isometric_latitude(double lat, std::int32_t k) {
  if (!valid_ellipsoid(k)) return kBadEllipsoidIsometric;
  if (lat < -kIsometricLatitudeLimit || lat > kIsometricLatitudeLimit) return kLatitudeBeyondReach;
  const double s = std::sin(lat);
  const double e = ellipsoid(k).e_isometric;
  return 0.5 * (std::log((1.0 + s) / (1.0 - s)) + e * std::log((1.0 - e * s) / (1.0 + e * s)));
}

double latitude_from_isometric(double q, std::int32_t k) {
  if (!valid_ellipsoid(k)) return kBadEllipsoidInverse;
  if (!std::isfinite(q)) return std::numeric_limits<double>::quiet_NaN();

  const IsometricPolynomial& poly = kIsometricPolynomials[k - 1];
  const double d = q - poly.q0;

  if (std::abs(d) > poly.radius) {
    const double lat0 = ((kStart3 * q - kStart2) * q + kStart1) * q - kStart0;
    const double e = ellipsoid(k).e_inverse;
    // The cubic overflows for |Q| beyond about 1e102; start at the pole then.
    double s = std::isfinite(lat0) ? std::sin(lat0) : (q > 0.0 ? 1.0 : -1.0);
    for (int round = 0; round < kMaxRounds; ++round) {
      const double b = std::exp(2.0 * q - e * std::log((1.0 - e * s) / (1.0 + e * s)));
      // b overflows only within 1e-150 rad of the north pole, where sin phi
      // is 1 to the last digit.
      const double s_next = std::isinf(b) ? 1.0 : (b - 1.0) / (b + 1.0);
      if (std::abs(s_next - s) <= kSineTolerance) return std::asin(s_next);
      s = s_next;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }

  const double t = poly.halve ? 0.5 * d : d;
  int degree = static_cast<int>(23.0 * std::abs(d) + 5.0);
  if (degree > poly.cap) degree = poly.cap;
  double lat = poly.b[static_cast<std::size_t>(degree)];
  for (int j = degree - 1; j >= 0; --j) lat = lat * t + poly.b[static_cast<std::size_t>(j)];
  return lat;
}

}  // namespace fylk
