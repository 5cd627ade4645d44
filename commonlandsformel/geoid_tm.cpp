// Krueger's n^4 transverse Mercator for projected height grids; the method,
// accuracy and limits are described in geoid_tm.hpp.
#include "geoid_tm.hpp"

#include <cmath>
#include <limits>

#include "grid_constants.hpp"

namespace fylk {
namespace {

struct GridEllipsoid {
  double a;
  double f;
};

// The grid file's ellipsoid codes, flattenings as stored.
constexpr GridEllipsoid kInternational1924{6378388.0, 0.003367003367003367};
constexpr GridEllipsoid kClarke1866{6378206.4, 0.0033900753040885176};
constexpr GridEllipsoid kWgs84{6378137.0, 0.0033528106643315515};

constexpr double kScale = 0.9996;
// Beyond this |sin(omega) cos(chi)| the projection gives no usable value.
constexpr double kReach = 0.95;
constexpr double kTinyCos = 1e-33;

constexpr const GridEllipsoid& grid_ellipsoid(std::int32_t code) {
  if (code == 2) return kInternational1924;
  if (code == 3) return kClarke1866;
  return kWgs84;
}

// Sum of b[k-1] sin(k theta), k = 1..4, by Clenshaw's method.
double clenshaw_sin(const std::array<double, 4>& b, double theta) {
  const double two_cos = 2 * std::cos(theta);
  double h1 = b[3];
  double h2 = 0;
  for (int k = 2; k >= 0; --k) {
    const double h = two_cos * h1 - h2 + b[k];
    h2 = h1;
    h1 = h;
  }
  return std::sin(theta) * h1;
}

struct Complex {
  double re;
  double im;
};

// Sum of g[k-1] sin(k (theta_r + i theta_i)), k = 1..4, by Clenshaw's method
// in complex arithmetic; cosh and sinh are formed from e^theta_i and
// e^-theta_i.
Complex clenshaw_sin_complex(const std::array<double, 4>& g, double theta_r, double theta_i) {
  const double ep = std::exp(theta_i);
  const double em = std::exp(-theta_i);
  const double cosh_i = (ep + em) / 2;
  const double sinh_i = (ep - em) / 2;
  const double sin_r = std::sin(theta_r);
  const double cos_r = std::cos(theta_r);

  const double r = 2 * cos_r * cosh_i;
  const double q = -2 * sin_r * sinh_i;
  double hr = g[3], hi = 0, hr1 = 0, hi1 = 0;
  for (int k = 2; k >= 0; --k) {
    const double hr2 = hr1;
    const double hi2 = hi1;
    hr1 = hr;
    hi1 = hi;
    hr = -hr2 + r * hr1 - q * hi1 + g[k];
    hi = -hi2 + q * hr1 + r * hi1;
  }
  const double big_r = sin_r * cosh_i;
  const double big_i = cos_r * sinh_i;
  return {big_r * hr - big_i * hi, big_r * hi + big_i * hr};
}

}  // namespace

GeoidTm geoid_tm_setup(std::int32_t ellipsoid, std::int32_t zone) {
  const GridEllipsoid& e = grid_ellipsoid(ellipsoid);
  GeoidTm tm;
  tm.a = e.a;
  tm.f = e.f;
  const double n = e.f / (2 - e.f);
  tm.n = n;
  const double n2 = n * n;
  const double n3 = n2 * n;
  const double n4 = n2 * n2;
  // a plus a small correction: 0.9996 a (1 + n^2/4 + n^4/64) / (1 + n).
  tm.q = e.a + e.a * ((n2 / 4 + n4 / 64) * kScale - n - 0.0004) / (1 + n);
  tm.false_easting = kUtmFalseEasting;
  tm.lambda0 = ((zone - 30) * 6 - 3) * kGeoidRadPerDeg;

  tm.b = {n * (-2 + n * (2.0 / 3 + n * (4.0 / 3 - (82.0 / 45) * n))),
          n2 * (5.0 / 3 + n * (-16.0 / 15 - (13.0 / 9) * n)),
          n3 * (-26.0 / 15 + (34.0 / 21) * n),
          (1237.0 / 630) * n4};
  tm.a_coef = {n * (1.0 / 2 + n * (-2.0 / 3 + n * (5.0 / 16 + (41.0 / 180) * n))),
               n2 * (13.0 / 48 + n * (-3.0 / 5 + (557.0 / 1440) * n)),
               n3 * (61.0 / 240 - (103.0 / 140) * n),
               0.30729786706349205 * n4};
  return tm;
}

GeoidTmPoint geoid_tm_forward(const GeoidTm& tm, double phi, double lambda) {
  const double chi = phi + clenshaw_sin(tm.b, 2 * phi);
  const double omega = lambda - tm.lambda0;
  double w = std::cos(chi);
  if (w == 0) w = kTinyCos;
  const double xi = std::atan(std::sin(chi) / (std::cos(omega) * w));
  const double s = std::sin(omega) * w;
  if (!(std::abs(s) < kReach)) {
    // Beyond the reach of the projection (or not a number): no coordinates.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const double eta = 0.5 * std::log((1 + s) / (1 - s));
  const Complex d = clenshaw_sin_complex(tm.a_coef, 2 * xi, 2 * eta);
  return {tm.q * (xi + d.re), tm.q * (eta + d.im) + tm.false_easting};
}

}  // namespace fylk
