// UTM projection for height grids stored in UTM coordinates.
//
// Method: Krueger's series for the transverse Mercator projection in the
// third flattening n, carried to order n^4.  The geodetic latitude goes to the
// conformal latitude by a sine series (coefficients B1..B4), the conformal
// sphere is projected transversely (xi, eta), and a complex sine series in
// xi + i eta (coefficients A1..A4) turns the spherical coordinates into the
// ellipsoidal ones; both series are summed by Clenshaw's method.  Scale 0.9996
// on the central meridian, false easting 500 000 m, no false northing.  Only
// the direction from geographic to UTM is needed.
//
// Accuracy: the series terms of order n^5 and above are left out; against
// GeographicLib's sixth-order series the northings and eastings agree to
// 1e-6 m within 20 degrees of the central meridian between 80 S and 84 N
// (measured; the tests check it).  That is far below the spacing of any
// height grid.
//
// Where it breaks down: when |sin(omega) cos(chi)| >= 0.95 (about 72 degrees
// of longitude from the central meridian on the equator) the projection has
// no usable value; geoid_tm_forward then returns non-finite coordinates,
// which the grid reader treats as a point outside the grid.
//
// The ellipsoid codes are those of the grid file, not the geodetic kernel's
// ellipsoid numbers: 2 International 1924, 3 Clarke 1866, any other (1) WGS 84
// with its flattening to 10 digits.  The central meridian, like the lookup's
// conversion of degrees, uses the 10-digit factor 0.01745329252, deliberately
// not pi/180 to full precision.
//
// References: L. Krueger, Konforme Abbildung des Erdellipsoids in der Ebene
// (1912); C. F. F. Karney, Transverse Mercator with an accuracy of a few
// nanometers, J. Geodesy 85, 475-485 (2011).
#pragma once

#include <array>
#include <cstdint>

namespace fylk {

// Degrees to radians as the height model uses it (10 digits).
inline constexpr double kGeoidRadPerDeg = 0.01745329252;

// Constants of one ellipsoid and zone.
struct GeoidTm {
  double a = 0;              // semi-major axis (m)
  double f = 0;              // flattening
  double n = 0;              // third flattening f / (2 - f)
  double q = 0;              // normalised meridian quadrant times the scale (m)
  double false_easting = 0;  // m
  double lambda0 = 0;        // central meridian (rad)
  std::array<double, 4> b{};  // B1..B4: geodetic to conformal latitude
  std::array<double, 4> a_coef{};  // A1..A4: spherical to ellipsoidal TM
};

// UTM northing and easting (m).
struct GeoidTmPoint {
  double north = 0;
  double east = 0;
};

// Constants for the grid file's ellipsoid code and UTM zone.
GeoidTm geoid_tm_setup(std::int32_t ellipsoid, std::int32_t zone);

// UTM coordinates of latitude phi and longitude lambda (radians, east
// positive from Greenwich); non-finite beyond the reach of the projection.
GeoidTmPoint geoid_tm_forward(const GeoidTm& tm, double phi, double lambda);

}  // namespace fylk
