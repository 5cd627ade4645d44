// Transverse Mercator projection in closed form for any ellipsoid, scale and
// false easting.
//
// Method.  The ellipsoid is mapped conformally onto the sphere that
// osculates it at the base latitude (the point's own latitude forward, the
// footpoint latitude of its northing inverse): radius R = sqrt(rho N),
// spherical latitude with tan = (1 - f) tan(phi) / Omega, longitude scaled by
// alpha = sqrt(1 + eta^2 cos^2 phi).  The sphere is projected with the
// spherical transverse Mercator formulas, measured from the base latitude,
// and the complex polynomial w + k1 w^4 + k2 w^5 + k3 w^6 (inverse: its
// reversion to the same order) corrects the result to the Gauss-Krueger
// projection of the ellipsoid.  The meridian arc of the base latitude
// (meridian_arc, footpoint_latitude) adds the northing from the equator.
//
// Accuracy, against an exact transverse Mercator (measured on all three
// ellipsoids): within 6 deg of the central meridian 0.002 mm at 58 deg N
// and 0.011 mm at the equator; within 9 deg 0.04 and 0.18 mm.  Beyond, the
// error grows with about the seventh power of the longitude: at 16 deg
// 2.2 mm at 58 deg N and 11 mm at the equator, at 24 deg 37 and 220 mm.
// The grids of the system use it within a few degrees of their meridians;
// changes between distant axes reach the larger figures.
//
// Where it breaks down.  At the poles (the base latitude's tangent is
// infinite) and towards 90 deg from the central meridian.  There are no
// loops, so any argument, including NaN, gives a result (possibly NaN) at
// once; no error is reported: callers validate the domain.
//
// Southern latitudes: a negative meridian arc gives the northing
// 10000000 - x (mode 0); tm_project applies its own southern convention on
// top of it.
//
// References: K. Krueger, Konforme Abbildung des Erdellipsoids in der Ebene
// (1912); C. F. F. Karney, Transverse Mercator with an accuracy of a few
// nanometers, J. Geodesy 85 (2011) 475-485, for the comparison.
#include <cmath>
#include <complex>

#include "grid_constants.hpp"
#include "meridian.hpp"
#include "tm_project.hpp"

namespace fylk {

namespace {

// Quantities of the osculating conformal sphere at the base latitude.
struct OsculatingSphere {
  double cos_lat;
  double omega;  // sqrt(1 - e^2 sin^2 phi)
  double radius;
  double g;      // tangent of the latitude on the sphere
  double alpha;  // longitude factor
  double k1, k2, k3;
};

OsculatingSphere osculating_sphere(double a, double f, double lat) {
  const double c = std::cos(lat);
  const double s = std::sin(lat);
  const double t = s / c;
  const double e2 = (2.0 - f) * f;
  const double omega = std::sqrt(1.0 - e2 * s * s);
  const double n = a / omega;
  const double rho = a * (1.0 - e2) / (omega * omega * omega);
  const double ep2 = e2 / (1.0 - e2);
  const double eta2 = ep2 * c * c;

  OsculatingSphere sphere{};
  sphere.cos_lat = c;
  sphere.omega = omega;
  sphere.radius = std::sqrt(rho * n);
  sphere.g = (1.0 - f) * t / omega;
  sphere.alpha = std::sqrt(1.0 + eta2 * c * c);
  sphere.k1 = eta2 * t / (6.0 * rho * n * n);
  sphere.k2 = eta2 * (1.0 - 6.0 * eta2 * (rho / n) * t * t) / (30.0 * rho * rho * n * n);
  sphere.k3 = eta2 * t * (3.0 * t * t - 2.0 + ep2 * (6.0 - 26.0 * c * c)) /
              (180.0 * rho * rho * rho * n * n);
  return sphere;
}

}  // namespace

void tm_rigorous(double a, double f, std::int32_t mode, double k0, double fe, double& lat,
                 double& lon, double& x, double& y) {
  if (mode == 0) {
    const OsculatingSphere sp = osculating_sphere(a, f, lat);
    const double al = sp.alpha * lon;
    const double tt = std::sin(al) * sp.cos_lat * sp.omega / (sp.alpha * (1.0 - f));
    const double ys = 0.5 * sp.radius * std::log((1.0 + tt) / (1.0 - tt));
    const double cos_al = std::cos(al);
    const double dxs = sp.radius * std::atan(sp.g * (1.0 - cos_al) / (sp.g * sp.g + cos_al));

    const std::complex<double> w{dxs, ys};
    std::complex<double> z = sp.k3 * w;
    z = (z + sp.k2) * w;
    z = (z + sp.k1) * w;
    z = z * w;
    z = z * w;
    z = (z + 1.0) * w;

    const double m = meridian_arc(a, f, lat);
    x = k0 * (m + z.real());
    if (m < 0.0) x = kSouthernNorthing - x;
    y = k0 * z.imag() + fe;
    return;
  }

  const double m1 = x / k0;
  const OsculatingSphere sp = osculating_sphere(a, f, footpoint_latitude(a, f, m1));
  const double v = (y - fe) / k0;
  const double v4 = v * v * v * v;
  const double dxs = (sp.k3 * v * v - sp.k1) * v4;
  const double ys = v * (1.0 - sp.k2 * v4);
  const double beta = std::atan(sp.g) + dxs / sp.radius;
  const double u = ys / sp.radius;
  const double sinh_u = 0.5 * (std::exp(u) - std::exp(-u));
  const double al = std::atan(sinh_u / std::cos(beta));
  const double tb = std::tan(beta);
  const double cos_al = std::cos(al);
  const double delta = std::atan(tb * (1.0 - cos_al) / (1.0 + tb * tb * cos_al));
  lat = footpoint_latitude(a, f, m1 - sp.radius * delta + dxs);
  lon = al / sp.alpha;
}

}  // namespace fylk
