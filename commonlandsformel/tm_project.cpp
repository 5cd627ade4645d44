// Transverse Mercator projection of the system: MRB 1948 national axes on
// the Bessel ellipsoid (k = 1, scale 1, northing from 58 deg N) and UTM on
// International 1924 (k = 2) and GRS80 (k = 3).
//
// Method.  Near the projection centre (65 deg N on the central meridian; the
// inverse on GRS80 about 63 deg N) the projection is a complex power series
// in the scaled variable w = U + iV:
//   forward  U = (Q - Q0)/2, V = lambda/2 (Q the isometric latitude), giving
//            (x + iy)/Ks;
//   inverse  U = (x - x0)/S, V = (y - FE)/S, giving Q + i lambda, and the
//            latitude from Q by latitude_from_isometric.
// The series is summed by Horner's rule with n + 3 coefficients,
// n = trunc(n0 + n1 |w|^2), so that points near the centre take few terms.
// Everywhere else the point is computed by tm_rigorous.
//
// Where the series stops.  The series serves |w|^2 below its limit and only
// while its n + 3 coefficients fit in the segment; a point whose term count
// would exceed the segment (just inside the limit on five of the six
// segments) is computed by tm_rigorous, which is more accurate there.
//
// Southern hemisphere (UTM): a latitude -phi projects as +phi with the
// northing 10000000 plus the northing of +phi; a northing above 10000000 is
// read back as a southern latitude.
//
// Errors: 51 direction not 1 or 2 (tested first), 52 ellipsoid not 1..3,
// 53 forward latitude out of reach (beyond +-1.58 rad, isometric latitude
// beyond +-5, not a number, or a result that is not finite), 54 inverse latitude negative or
// not a number (NaN or infinite input).  On 51..53 the outputs are untouched,
// on 54 both are written.
#include <cmath>
#include <complex>
#include <span>

#include "grid_constants.hpp"
#include "meridian.hpp"
#include "tm_project.hpp"

namespace fylk {

namespace {

constexpr std::int32_t kForward = 1;
constexpr std::int32_t kInverse = 2;

constexpr std::int32_t kErrorDirection = 51;
constexpr std::int32_t kErrorEllipsoid = 52;
constexpr std::int32_t kErrorLatitude = 53;
constexpr std::int32_t kErrorInverseLatitude = 54;

constexpr double kIsometricReach = 5.0;
constexpr double kLatitudeReach = 1.58;  // limit of isometric_latitude

// Grid constants of the projection by ellipsoid.
struct Grid {
  double k0;
  double false_easting;
  double northing_origin;  // meridian arc of the parallel the northing counts from
  double q0;               // forward centre: isometric latitude of 65 deg N
  double ks;               // forward scale (m)
  double x0;               // inverse centre (m)
  double s;                // inverse scale (m)
};

constexpr Grid kGrids[3] = {
    {1.0, 0.0, kNorthing58, 1.500394111116, 12754984.0352, 779975.11661, 3000000.0},
    {kUtmScale, kUtmFalseEasting, 0.0, 1.50035017709, 12751673.2896, 7208634.84098, 2998800.0},
    {kUtmScale, kUtmFalseEasting, 0.0, 1.500375911195, 7208454.5815, 6985589.2151, 3498600.0},
};

// Series control: the series serves W = |w|^2 < limit with
// trunc(n0 + n1 W) + 3 coefficients of its segment.
struct SeriesControl {
  double limit;
  double n0;
  double n1;
  std::span<const double> segment;
};

constexpr SeriesControl kForwardSeries[3] = {
    {0.14, 10.0, 29.0, {}},
    {0.2, 8.0, 106.0, {}},
    {0.11, 11.0, 59.0, {}},
};
constexpr SeriesControl kInverseSeries[3] = {
    {0.11, 12.0, 85.0, {}},
    {0.2, 12.0, 92.0, {}},
    {0.26, 12.0, 109.0, {}},
};

// Sums the series of control c at w; false when w lies outside the series
// domain or needs more coefficients than the segment holds.
bool sum_series(const SeriesControl& c, double u, double v, std::complex<double>& z) {
  const double w2 = u * u + v * v;
  if (!(w2 < c.limit)) return false;
  const auto degree = static_cast<std::size_t>(c.n0 + c.n1 * w2) + 2;
  if (degree >= c.segment.size()) return false;
  const std::complex<double> w{u, v};
  z = c.segment[degree];
  for (std::size_t j = degree; j-- > 0;) z = z * w + c.segment[j];
  return true;
}

std::int32_t forward(std::int32_t k, double lat, double lon, double& x_out, double& y_out) {
  const Grid& g = kGrids[k - 1];
  const Ellipsoid& el = ellipsoid(k);
  const double lat1 = (k != 1 && lat < 0.0) ? -lat : lat;

  // A latitude beyond +-1.58 rad gives the sentinel -3.0 of
  // isometric_latitude, which lies inside +-5: it is refused here so that it
  // cannot be projected as an isometric latitude.
  if (!(std::abs(lat1) <= kLatitudeReach)) return kErrorLatitude;
  const double q = isometric_latitude(lat1, k);
  if (!(q >= -kIsometricReach && q <= kIsometricReach)) return kErrorLatitude;

  double x = 0.0;
  double y = 0.0;
  std::complex<double> z;
  if (sum_series(kForwardSeries[k - 1], 0.5 * (q - g.q0), 0.5 * lon, z)) {
    x = g.ks * z.real();
    y = g.ks * z.imag();
    if (k != 1) {
      y += g.false_easting;
      if (lat < 0.0) x += kSouthernNorthing;
    }
  } else {
    double phi = lat1;
    double lam = lon;
    tm_rigorous(el.a, el.f, 0, g.k0, g.false_easting, phi, lam, x, y);
    x -= g.northing_origin;
    if (lat < 0.0) x += kSouthernNorthing;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return kErrorLatitude;
  x_out = x;
  y_out = y;
  return 0;
}

std::int32_t inverse(std::int32_t k, double x, double y, double& lat_out, double& lon_out) {
  const Grid& g = kGrids[k - 1];
  const Ellipsoid& el = ellipsoid(k);
  const bool south = x > kSouthernNorthing;
  double x1 = south ? x - kSouthernNorthing : x;
  if (k != 1 && x1 < 0.0) x1 = -x1;

  std::complex<double> z;
  if (sum_series(kInverseSeries[k - 1], (x1 - g.x0) / g.s, (y - g.false_easting) / g.s, z)) {
    lon_out = z.imag();
    lat_out = latitude_from_isometric(z.real(), k);
    if (!(lat_out >= 0.0) || !std::isfinite(lon_out)) return kErrorInverseLatitude;
    if (south) lat_out = -lat_out;
    return 0;
  }

  double xe = x1 + g.northing_origin;
  double ye = y;
  double phi = 0.0;
  double lam = 0.0;
  tm_rigorous(el.a, el.f, 1, g.k0, g.false_easting, phi, lam, xe, ye);
  lat_out = south ? -phi : phi;
  lon_out = lam;
  if (!std::isfinite(phi) || !std::isfinite(lam)) return kErrorInverseLatitude;
  return 0;
}

}  // namespace

std::int32_t tm_project(std::int32_t k, std::int32_t direction, double a, double b, double& p,
                        double& r) {
  if (direction != kForward && direction != kInverse) return kErrorDirection;
  if (!valid_ellipsoid(k)) return kErrorEllipsoid;
  return direction == kForward ? forward(k, a, b, p, r) : inverse(k, a, b, p, r);
}

}  // namespace fylk
