// change_axis: the neighbour polynomials against the general path, fixed
// points, the general path against an exact transverse Mercator, families
// and the pairs that belong to none.
#include "change_axis.hpp"

#include <GeographicLib/TransverseMercatorExact.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "grid_constants.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Plane {
  double x, y;
};

struct Grid {
  double a, f, k0, fe, northing_shift;
};

Grid grid_of(std::int32_t from, std::int32_t to) {
  if (from + to < 20) return {6377492.0176, 0.0033427731816, 1.0, 0.0, 6430707.9193};
  if (from + to > 100) return {6378137.0, 0.003352810681, 0.9996, 500000.0, 0.0};
  return {6378388.0, 0.003367003367, 0.9996, 500000.0, 0.0};
}

double meridian_shift(std::int32_t from, std::int32_t to) {
  if (from + to < 20) return (axis_meridian10(from) - axis_meridian10(to)) * 0.002908882086813704;
  return (from - to) * 6 / 57.2957795131;
}

// The general path: inverse and forward with tm_rigorous on the family's grid.
Plane general_path(std::int32_t from, std::int32_t to, double x, double y) {
  const Grid g = grid_of(from, to);
  double lat = 0, lon = 0, xs = x + g.northing_shift, ys = y;
  tm_rigorous(g.a, g.f, 1, g.k0, g.fe, lat, lon, xs, ys);
  lon += meridian_shift(from, to);
  double xt = 0, yt = 0;
  tm_rigorous(g.a, g.f, 0, g.k0, g.fe, lat, lon, xt, yt);
  return {xt - g.northing_shift, yt};
}

Plane changed(std::int32_t from, std::int32_t to, double x, double y) {
  Plane out{kNaN, kNaN};
  EXPECT_EQ(change_axis(from, to, x, y, out.x, out.y), 0) << from << "->" << to;
  return out;
}

struct RowCase {
  std::int32_t row, from, to;
  double lowest_x, highest_x;  // polynomial domain of the source
  double centre_x;             // X0 of the row
  double edge_bound;           // m, over the whole domain
  double centre_bound;         // m, within 25 km of the row centre
};

// Every row in both directions over its whole domain (source northings of
// the domain table, |Y| up to 250 km for the axes and 500 km for UTM, Y
// measured from the central meridian, or for EUREF89 from the zone border).
// The polynomials depart from the general path at the edges of their
// domains by up to 80, 115, 191, 55, 13, 71 and 3.5 mm for rows 1 to 7 (a
// few millimetres only within about 100 km of their centres): these are the
// fits' own figures, measured on a 101 x 101 grid.  Near the centres they
// stay below 1 mm, except row 4 (axes 5-6 and 6-7), whose constant term
// already lies 1.3 mm from the general path and exact projection.
TEST(ChangeAxis, NeighbourPolynomialsAgreeWithTheGeneralPath) {
  const RowCase cases[] = {
      {1, 1, 2, -6000, 830000, 334176.328, 0.080, 1e-3},
      {1, 2, 1, -6000, 830000, 334176.328, 0.080, 1e-3},
      {1, 2, 3, -6000, 830000, 334176.328, 0.080, 1e-3},
      {1, 3, 2, -6000, 1170000, 334176.328, 0.080, 1e-3},
      {2, 3, 4, -6000, 1170000, 501321.065, 0.115, 1e-3},
      {2, 4, 3, 89000, 1400000, 501321.065, 0.115, 1e-3},
      {3, 4, 5, 89000, 1400000, 1002966.169, 0.191, 1e-3},
      {3, 5, 4, 670000, 1630000, 1002966.169, 0.191, 1e-3},
      {4, 5, 6, 670000, 1630000, 1200000.0, 0.055, 1.5e-3},
      {4, 6, 5, 1000000, 1630000, 1200000.0, 0.055, 1.5e-3},
      {4, 6, 7, 1000000, 1630000, 1200000.0, 0.055, 1.5e-3},
      {4, 7, 6, 1000000, 1630000, 1200000.0, 0.055, 1.5e-3},
      {5, 7, 8, 1000000, 1630000, 1200000.0, 0.013, 1e-3},
      {5, 8, 7, 1000000, 1630000, 1200000.0, 0.013, 1e-3},
      {6, 31, 32, 6000000, 8000000, 7208634.841, 0.071, 1e-3},
      {6, 32, 31, 6000000, 8000000, 7208634.841, 0.071, 1e-3},
      {6, 33, 34, 6000000, 8000000, 7208634.841, 0.071, 1e-3},
      {6, 36, 35, 6000000, 8000000, 7208634.841, 0.071, 1e-3},
      {7, 131, 132, 6000000, 8000000, 7100467.0493, 0.0035, 1e-3},
      {7, 132, 131, 6000000, 8000000, 7100467.0493, 0.0035, 1e-3},
      {7, 134, 135, 6000000, 8000000, 7100467.0493, 0.0035, 1e-3},
      {7, 136, 135, 6000000, 8000000, 7100467.0493, 0.0035, 1e-3},
  };
  constexpr int kSteps = 100;
  for (const RowCase& c : cases) {
    const bool axes = c.from + c.to < 20;
    const bool euref = c.from + c.to > 100;
    const bool west = c.to < c.from;
    const double limit = axes ? 250000.0 : 500000.0;
    double worst = 0, worst_centre = 0;
    for (int i = 0; i <= kSteps; ++i) {
      const double x = c.lowest_x + (c.highest_x - c.lowest_x) * i / kSteps;
      for (int j = 0; j <= kSteps; ++j) {
        const double big_y = -limit + 2 * limit * j / kSteps;
        double y = big_y;  // axes to the east
        if (axes && west) y = -big_y;
        if (!axes && !euref) y = west ? 500000.0 - big_y : 500000.0 + big_y;
        if (euref) y = west ? 1000000.0 - 646695.2273 - big_y : 646695.2273 + big_y;
        const Plane p = changed(c.from, c.to, x, y);
        const Plane g = general_path(c.from, c.to, x, y);
        const double d = std::hypot(p.x - g.x, p.y - g.y);
        worst = std::max(worst, d);
        if (std::fabs(x - c.centre_x) <= 25000.0 && std::fabs(big_y) <= 25000.0)
          worst_centre = std::max(worst_centre, d);
      }
    }
    EXPECT_LT(worst, c.edge_bound) << "row " << c.row << ": " << c.from << "->" << c.to;
    EXPECT_LT(worst_centre, c.centre_bound) << "row " << c.row << ": " << c.from << "->" << c.to;
  }
}

struct CentreCase {
  std::int32_t from, to;
  double x, y;
  double x_out, y_out;
};

// At a row's centre the polynomial gives its constant term (row 7: the
// increments), which shows the row and the mirror rules at work.
TEST(ChangeAxis, RowCentresGiveTheConstantTerms) {
  const CentreCase cases[] = {
      {1, 2, 334176.328, 0.0, 336424.632, -126218.559},
      {3, 2, 334176.328, 0.0, 336424.632, 126218.559},
      {3, 4, 501321.065, 0.0, 503814.235, -128806.321},
      {5, 4, 1002966.169, 0.0, 1007676.385, 159846.177},
      {6, 7, 1200000.0, 0.0, 1205261.334, -161620.546},
      {8, 7, 1200000.0, 0.0, 1205708.869, 168346.142},
      {33, 34, 7208634.841, 500000.0, 7222063.082, 217378.42},
      {34, 33, 7208634.841, 500000.0, 7222063.082, 1000000.0 - 217378.42},
      {131, 132, 7100467.0493, 646695.2273, 7100467.0493, 646695.2273 - 293390.45453},
      {132, 131, 7100467.0493, 1000000.0 - 646695.2273, 7100467.0493,
       1000000.0 - 646695.2273 + 293390.45453},
  };
  for (const CentreCase& c : cases) {
    const Plane p = changed(c.from, c.to, c.x, c.y);
    EXPECT_DOUBLE_EQ(p.x, c.x_out) << c.from << "->" << c.to;
    EXPECT_NEAR(p.y, c.y_out, 1e-9) << c.from << "->" << c.to;
  }
}

TEST(ChangeAxis, MirrorPositionsToTheWest) {
  const Plane east = changed(31, 32, 7000000.0, 700000.0);
  const Plane west = changed(32, 31, 7000000.0, 300000.0);
  EXPECT_EQ(east.x, west.x);
  EXPECT_NEAR(east.y + west.y, 1000000.0, 1e-9);
}

struct PathCase {
  std::int32_t from, to;
  double x, y;
  bool polynomial;
};

// The general path is taken between distant axes or zones and outside the
// domains; there the result is that of the two rigorous projections.
TEST(ChangeAxis, WhichPathIsTaken) {
  const PathCase cases[] = {
      {1, 2, 300000.0, 100000.0, true},
      {1, 4, 300000.0, 100000.0, false},     // not neighbours
      {1, 2, 300000.0, 250000.0, true},      // on the domain limit
      {1, 2, 300000.0, 260000.0, false},     // 260 km east
      {2, 1, 300000.0, -260000.0, false},
      {4, 5, 88999.0, 0.0, false},           // south of the domain of axis 4
      {4, 5, 89000.0, 0.0, true},
      {31, 32, 7000000.0, 1000000.0, true},  // |Y| = 500 km
      {31, 32, 7000000.0, 1000000.1, false},
      {31, 32, 8000000.1, 500000.0, false},  // north of the UTM domain
      {131, 132, 7000000.0, 700000.0, true},
      {131, 132, 7000000.0, 1146695.3, false},
      {31, 33, 7000000.0, 700000.0, false},
      {131, 133, 7000000.0, 700000.0, false},
  };
  for (const PathCase& c : cases) {
    const Plane p = changed(c.from, c.to, c.x, c.y);
    const Plane g = general_path(c.from, c.to, c.x, c.y);
    if (c.polynomial) {
      EXPECT_TRUE(p.x != g.x || p.y != g.y) << c.from << "->" << c.to << " " << c.y;
      EXPECT_LT(std::hypot(p.x - g.x, p.y - g.y), 0.2);
    } else {
      EXPECT_EQ(p.x, g.x) << c.from << "->" << c.to << " " << c.y;
      EXPECT_EQ(p.y, g.y) << c.from << "->" << c.to << " " << c.y;
    }
  }
}

struct ExactCase {
  std::int32_t from, to;
  double lat_deg, lon_deg;  // from the source central meridian
  double bound;             // m, in each coordinate
};

// The general path against GeographicLib's exact transverse Mercator: 0.1 mm
// for points within 9 deg of both central meridians (tm_rigorous reaches
// 0.06 mm there, once each way).  Between the outermost axes a point is
// farther out: axis 1 to 8 at 66 deg N, 4 deg east of axis 1, lies 27 deg
// from the meridian of axis 8, where the closed form departs by 1.6 mm
// (measured; its error grows fast beyond 9 deg).
TEST(ChangeAxis, GeneralPathAgainstExactProjection) {
  const ExactCase cases[] = {
      {1, 4, 59.0, 1.0, 1e-4},     {8, 6, 68.0, -5.0, 1e-4},     {3, 6, 62.0, 3.0, 1e-4},
      {31, 33, 61.0, 6.0, 1e-4},   {36, 33, 70.0, -8.0, 1e-4},   {131, 134, 64.0, 8.5, 1e-4},
      {135, 132, 69.0, -7.0, 1e-4},
      {2, 3, 60.0, 5.0, 1e-4},     // neighbours, 279 km east: outside the domain
      {1, 8, 66.0, 4.0, 1.7e-3},
  };
  for (const ExactCase& c : cases) {
    const Grid g = grid_of(c.from, c.to);
    const GeographicLib::TransverseMercatorExact tm(g.a, g.f, g.k0);
    const double shift_deg = meridian_shift(c.from, c.to) * 57.2957795131;
    double e = 0, n = 0, gamma = 0, k = 0;
    tm.Forward(0.0, c.lat_deg, c.lon_deg, e, n, gamma, k);
    double et = 0, nt = 0;
    tm.Forward(0.0, c.lat_deg, c.lon_deg + shift_deg, et, nt, gamma, k);
    const Plane p = changed(c.from, c.to, n - g.northing_shift, e + g.fe);
    EXPECT_NEAR(p.x, nt - g.northing_shift, c.bound) << c.from << "->" << c.to;
    EXPECT_NEAR(p.y, et + g.fe, c.bound) << c.from << "->" << c.to;
  }
}

struct PairCase {
  std::int32_t from, to;
  std::int32_t error;
};

// Both numbers must belong to the family its sums select.
TEST(ChangeAxis, PairsOfNoFamilyGive34) {
  const PairCase cases[] = {
      {1, 32, 34},   {1, 9, 34},    {9, 1, 34},     {2, -1, 34},   {0, 1, 34},
      {8, 11, 34},   {10, 9, 34},   {31, 131, 34},  {61, 60, 34},  {0, 51, 34},
      {80, 1, 34},   {45, 56, 34},  {131, 161, 34}, {-5, 3, 34},   {2147483647, 1, 34},
      {-2147483647 - 1, 1, 34},
      {1, 8, 0},     {8, 1, 0},     {31, 36, 0},    {31, 37, 0},   {36, 37, 0},
      {131, 136, 0}, {136, 137, 0},
  };
  for (const PairCase& c : cases) {
    double x = -1, y = -2;
    const bool axes = std::int64_t{c.from} + c.to < 20;
    const double n = axes ? 900000.0 : 7400000.0;
    const double e = axes ? 0.0 : 500000.0;
    EXPECT_EQ(change_axis(c.from, c.to, n, e, x, y), c.error) << c.from << ", " << c.to;
    if (c.error != 0) {
      EXPECT_EQ(x, -1);
      EXPECT_EQ(y, -2);
    }
  }
}

TEST(ChangeAxis, SameNumberReturnsTheInput) {
  for (std::int32_t n : {1, 8, 31, 36, 131, 136}) {
    double x = 0, y = 0;
    ASSERT_EQ(change_axis(n, n, 1234567.891, 234567.891, x, y), 0) << n;
    EXPECT_EQ(x, 1234567.891);
    EXPECT_EQ(y, 234567.891);
  }
  double x = -1, y = -2;
  EXPECT_EQ(change_axis(9, 9, 0.0, 0.0, x, y), 34);
}

TEST(ChangeAxis, NonFiniteCoordinatesGive60) {
  for (const auto& [from, to] : {std::pair{1, 2}, std::pair{1, 5}, std::pair{31, 32},
                                 std::pair{131, 132}, std::pair{3, 3}}) {
    for (const Plane in : {Plane{kNaN, 0.0}, Plane{7000000.0, kNaN}, Plane{kInf, 0.0},
                           Plane{7000000.0, -kInf}}) {
      double x = -1, y = -2;
      EXPECT_EQ(change_axis(from, to, in.x, in.y, x, y), 60) << from << "->" << to;
      EXPECT_EQ(x, -1);
      EXPECT_EQ(y, -2);
    }
  }
}

}  // namespace
}  // namespace fylk
