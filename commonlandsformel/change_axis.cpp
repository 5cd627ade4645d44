// change_axis: plane coordinates from one MRB 1948 projection axis to
// another, or from one UTM zone to another zone of the same datum.
//
// Method.  Between neighbouring axes or zones a short complex polynomial in
// w = (x - X0)/Sc + i Y/Sc maps the point directly.  A conversion depends
// only on the spacing of the two central meridians, so pairs of equal
// spacing share one row, and a conversion to the west is the mirror image
// of one to the east (the easting mirrored about the central meridian, or
// for EUREF89 about the zone border, before and after).  Rows 1 to 6 give
// the coordinates themselves, row 7 (EUREF89, centred on the zone border at
// about 64 deg N) gives increments in units of 1000 km.  Between axes or
// zones that are not neighbours, and outside a row's domain (northing band
// of the source, |Y| at most 250 km for the axes and 500 km for UTM), the
// point goes through geographic coordinates with two closed-form
// projections (tm_rigorous): inverse on the source, longitude moved to the
// target meridian, forward on the target.
//
// Accuracy.  The polynomials agree with the general path to under 1 mm near
// their centres; at the edges of their domains they depart by up to about
// 80, 115, 190, 54, 13, 71 and 3.5 mm for rows 1 to 7.  The general path
// carries the error of tm_rigorous at the point's distance from the two
// central meridians: 0.06 mm within 9 deg, 3.4 mm at 16 deg, 59 mm at
// 24 deg (distant axes reach such distances).
//
// Families.  Axes (F + T < 20, Bessel with f = 0.0033427731816), ED50 zones
// (F + T > 50, F < 80, International 1924) and EUREF89 zones numbered zone +
// 100 (F + T > 100, GRS80).  Beyond the sums, both numbers must belong to
// the family: axes 1..8, UTM zones 1..60 (101..160 for EUREF89); any other
// pair gives 34, so that no axis table is read outside its eight axes and
// the two datums' numbers are never mixed.  F = T returns the point as it
// is.  A coordinate that is not a finite number, or a result that is not,
// gives 60.
#include "change_axis.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>

#include "grid_constants.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

using Complex = std::complex<double>;

constexpr std::int32_t kNoFamily = 34;
constexpr std::int32_t kNotFinite = 60;

enum class Family { Axes, Ed50, Euref89 };

struct FamilyData {
  double a, f;            // ellipsoid of the general path
  double k0, fe;          // grid scale and false easting
  double northing_shift;  // added to x for tm_rigorous (northing from the equator)
  double easting_ref;     // Y0 of the polynomial variable
  double scale;           // Sc of the polynomial variable
  double lowest_x, highest_x;  // polynomial domain of every UTM zone
  double max_easting;          // |Y| limit of the polynomial domain
};

constexpr FamilyData kAxesData{ellipsoid(1).a, kBesselFlatteningAxisChange,
                               1.0, 0.0, kNorthing58, 0.0, 536870.912,
                               0.0, 0.0, 250000.0};
constexpr FamilyData kEd50Data{ellipsoid(2).a, ellipsoid(2).f,
                               kUtmScale, kUtmFalseEasting, 0.0, 500000.0, 1073741.824,
                               6000000.0, 8000000.0, 500000.0};
constexpr FamilyData kEuref89Data{ellipsoid(3).a, ellipsoid(3).f,
                                  kUtmScale, kUtmFalseEasting, 0.0, 646695.2273, 1000000.0,
                                  6000000.0, 8000000.0, 500000.0};

const FamilyData& family_data(Family family) {
  switch (family) {
    case Family::Axes: return kAxesData;
    case Family::Ed50: return kEd50Data;
    default: return kEuref89Data;
  }
}

// Polynomial domain of the axes by source axis 1..8.
constexpr std::array<double, 8> kAxisLowestX{-6000,   -6000,   -6000,   89000,
                                             670000,  1000000, 1000000, 1000000};
constexpr std::array<double, 8> kAxisHighestX{830000,  830000,  1170000, 1400000,
                                              1630000, 1630000, 1630000, 1630000};

// Mirror of an EUREF89 easting for a conversion to the west: about the zone
// border at 1000000 - Y0.
constexpr double kEuref89Mirror = 1000000.0 - 646695.2273;
constexpr double kIncrementUnit = 1000000.0;

struct Row {
  double centre_x;
  std::array<Complex, 8> c;  // from the highest power down to the constant
  std::size_t terms;
};

constexpr std::array<Row, 7> kRows{{
    {334176.328,
     {{{0.069, -0.242}, {1.128, -22.639}, {-31.78, 444.632}, {536635.014, 19124.622},
       {336424.632, -126218.559}}},
     5},
    {501321.065,
     {{{0.081, -0.245}, {1.398, -24.569}, {-35.222, 453.411}, {536577.757, 20780.451},
       {503814.235, -128806.321}}},
     5},
    {1002966.169,
     {{{0.152, -0.289}, {3.622, -37.201}, {-66.375, 560.073}, {536106.846, 31624.23},
       {1007676.385, -159846.177}}},
     5},
    {1200000.0,
     {{{0.154, -0.272}, {4.572, -41.004}, {-74.067, 565.261}, {535905.304, 34930.197},
       {1205261.334, -161620.546}}},
     5},
    {1200000.0,
     {{{0.178, -0.295}, {4.96, -42.695}, {-80.348, 588.376}, {535823.1, 36385.086},
       {1205708.869, -168346.142}}},
     5},
    {7208634.841,
     {{{-0.418, 0.618}, {6.818, -7.26}, {72.295, -478.826}, {-755.262, 3923.533},
       {1069948.962, 101920.142}, {7222063.082, 217378.42}}},
     6},
    {7100467.0493,
     {{{6.34e-10, -4.1e-11}, {-1.4367e-08, -5.5e-09}, {-2.787178e-07, 4.25235e-07},
       {4.976811e-06, -5.90463e-06}, {5.9553941e-05, -0.00038140123},
       {-0.000505166542, 0.00355366516}, {-0.004427718355, 0.09399910293},
       {0.0, -0.29339045453}}},
     8},
}};

constexpr bool in_range(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return v >= lo && v <= hi;
}

// The family of the pair, or false when the pair belongs to none.
bool find_family(std::int32_t from, std::int32_t to, Family& family) {
  const std::int64_t sum = std::int64_t{from} + to;
  if (sum < 20) {
    family = Family::Axes;
    return valid_axis(from) && valid_axis(to);
  }
  if (sum > 100) {
    family = Family::Euref89;
    return in_range(from, 101, 160) && in_range(to, 101, 160);
  }
  if (sum > 50 && from < 80) {
    family = Family::Ed50;
    return in_range(from, 1, 60) && in_range(to, 1, 60);
  }
  return false;
}

// Row 1..7 of the pair: pairs of equal spacing share a row.
std::int32_t row_of(std::int32_t from, std::int32_t to) {
  std::int32_t s = from + to;
  if (s >= 5) s -= 2;
  if (s >= 11) s -= 2;
  std::int32_t j = (s - 1) / 2;
  if (j > 100) j = 7;
  if (j > 20) j = 6;
  return j;
}

// Longitude shift (radians) from the source meridian to the target meridian.
double meridian_shift(Family family, std::int32_t from, std::int32_t to) {
  if (family == Family::Axes)
    return (axis_meridian10(from) - axis_meridian10(to)) * kRadPerTenMin;
  return (from - to) * 6 / kDegPerRad;
}

struct Plane {
  double x, y;
};

Plane general_path(Family family, std::int32_t from, std::int32_t to, double x, double y) {
  const FamilyData& d = family_data(family);
  double lat = 0.0, lon = 0.0;
  double xs = x + d.northing_shift, ys = y;
  tm_rigorous(d.a, d.f, 1, d.k0, d.fe, lat, lon, xs, ys);
  lon += meridian_shift(family, from, to);
  double xt = 0.0, yt = 0.0;
  tm_rigorous(d.a, d.f, 0, d.k0, d.fe, lat, lon, xt, yt);
  return {xt - d.northing_shift, yt};
}

// The neighbour polynomial, or false when the point lies outside its domain.
bool neighbour_polynomial(Family family, std::int32_t from, std::int32_t to, double x,
                          double y, Plane& out) {
  const FamilyData& d = family_data(family);
  const bool west = to < from;
  double big_y = y - d.easting_ref;
  if (west) big_y = family == Family::Euref89 ? kEuref89Mirror - y : -big_y;

  const double lowest = family == Family::Axes ? kAxisLowestX[from - 1] : d.lowest_x;
  const double highest = family == Family::Axes ? kAxisHighestX[from - 1] : d.highest_x;
  if (!(x >= lowest && x <= highest) || !(std::fabs(big_y) <= d.max_easting)) return false;

  const Row& row = kRows[row_of(from, to) - 1];
  const Complex w((x - row.centre_x) / d.scale, big_y / d.scale);
  Complex z = row.c[0];
  for (std::size_t k = 1; k < row.terms; ++k) z = z * w + row.c[k];

  if (family == Family::Euref89) {
    out.x = x + kIncrementUnit * z.real();
    out.y = west ? y - kIncrementUnit * z.imag() : y + kIncrementUnit * z.imag();
    return true;
  }
  out.x = z.real();
  out.y = z.imag();
  if (west) out.y = family == Family::Axes ? -out.y : 1000000.0 - out.y;
  return true;
}

}  // namespace

std::int32_t change_axis(std::int32_t from, std::int32_t to, double x, double y,
                         double& x_out, double& y_out) {
  Family family{};
  if (!find_family(from, to, family)) return kNoFamily;
  if (!std::isfinite(x) || !std::isfinite(y)) return kNotFinite;
  if (from == to) {
    x_out = x;
    y_out = y;
    return 0;
  }
  Plane out{};
  if (std::abs(to - from) > 1 || !neighbour_polynomial(family, from, to, x, y, out))
    out = general_path(family, from, to, x, y);
  if (!std::isfinite(out.x) || !std::isfinite(out.y)) return kNotFinite;
  x_out = out.x;
  y_out = out.y;
  return 0;
}

}  // namespace fylk
