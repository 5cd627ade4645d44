// national_formula and formula_cell: fixed points, round trips on all eight
// axes, the cells and automatic axes, and the error codes.
#include "national_formula.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace fylk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Plane {
  double x, y;
};

TEST(NationalFormula, AxisCentreGivesTheConstantTerm) {
  std::int32_t zone = 0;
  double x = 0, y = 0;
  ASSERT_EQ(national_formula(4, zone, 900000.0, 0.0, x, y), 0);
  EXPECT_EQ(zone, 33);
  EXPECT_EQ(x, 7329821.436);
  EXPECT_EQ(y, 419391.187);
}

TEST(NationalFormula, AxisOneCentreThereAndBack) {
  std::int32_t zone = 0;
  double u = 0, v = 0;
  ASSERT_EQ(national_formula(1, zone, 300000.0, 0.0, u, v), 0);
  EXPECT_EQ(zone, 32);
  std::int32_t axis = 1;
  double x = 0, y = 0;
  ASSERT_EQ(national_formula(32, axis, u, v, x, y), 0);
  EXPECT_EQ(axis, 1);
  EXPECT_NEAR(x, 300000.0, 1e-4);
  EXPECT_NEAR(y, 0.0, 1e-4);
}

// Whether a zone-32 position, relative to (6800000, 500000), lies within
// `margin` of a band or cell limit.  The provisional position of the forward
// leg differs from it by the cell similarity (a few metres), so on either
// side of such a limit the two legs may use different cells; the cell
// corrections jump by up to 6 m there, and so does the round trip.
bool near_cell_limit(double xr, double yr, double margin) {
  for (double band : {-100000.0, 30000.0})
    if (std::fabs(yr - band) < margin) return true;
  for (double limit : {-270000.0, -160000.0, -70000.0, -30000.0, 100000.0, 130000.0,
                       260000.0, 350000.0})
    if (std::fabs(xr - limit) < margin) return true;
  return false;
}

struct RoundTripCase {
  std::int32_t axis;
  double lowest_x, highest_x, centre_x;
  double centre_bound;  // m, within 300 km of the centre and 150 km of the meridian
};

// Axis -> ED50 UTM -> axis with the axis requested back.  The polynomials of
// axes 1 and 7 are a little coarser: near the corners of the central region
// they reach 0.249 and 0.203 mm (the fit's own figure), the others stay
// below 0.2 mm.  Over each axis's whole range of national x, within 150 km
// of the central meridian, every axis stays below 1 cm (axis 4, at its
// southern end, reaches 9.05 mm).
TEST(NationalFormula, RoundTripOnEveryAxis) {
  const RoundTripCase cases[] = {
      {1, -50000, 830000, 300000, 0.25e-3},  {2, -50000, 830000, 300000, 0.2e-3},
      {3, -6000, 1060000, 400000, 0.2e-3},   {4, 110000, 1430000, 900000, 0.2e-3},
      {5, 670000, 1630000, 1100000, 0.2e-3}, {6, 770000, 1730000, 1300000, 0.2e-3},
      {7, 770000, 1830000, 1300000, 0.21e-3}, {8, 770000, 1830000, 1300000, 0.2e-3},
  };
  constexpr int kSteps = 220;
  for (const RoundTripCase& c : cases) {
    double worst_centre = 0, worst = 0;
    for (int i = 0; i <= kSteps; ++i) {
      const double x = c.lowest_x + (c.highest_x - c.lowest_x) * i / kSteps;
      for (int j = 0; j <= 60; ++j) {
        const double y = -150000.0 + 5000.0 * j;
        std::int32_t zone = 0;
        double u = 0, v = 0;
        ASSERT_EQ(national_formula(c.axis, zone, x, y, u, v), 0) << c.axis << " " << x;
        if (c.axis <= 3 && near_cell_limit(u - 6800000.0, v - 500000.0, 10.0)) continue;
        std::int32_t axis = c.axis;
        double x2 = 0, y2 = 0;
        ASSERT_EQ(national_formula(zone, axis, u, v, x2, y2), 0);
        ASSERT_EQ(axis, c.axis);
        const double d = std::hypot(x2 - x, y2 - y);
        worst = std::max(worst, d);
        if (std::fabs(x - c.centre_x) <= 300000.0) worst_centre = std::max(worst_centre, d);
      }
    }
    EXPECT_LT(worst_centre, c.centre_bound) << "axis " << c.axis;
    EXPECT_LT(worst, 0.01) << "axis " << c.axis;
  }
}

struct CellCase {
  double xr, yr;
  std::int32_t cell;
};

TEST(FormulaCell, BandsAndLimits) {
  const CellCase cases[] = {
      // West band: Yr <= -100000.
      {-160000.5, -100000.0, 1}, {-160000.0, -100000.0, 2}, {-30000.0, -200000.0, 3},
      {349999.9, -100000.0, 3},  {350000.0, -100000.0, 12},
      // Middle band: -100000 < Yr <= 30000.
      {-270000.1, -99999.9, 4},  {-270000.0, 0.0, 5},      {-160000.0, 0.0, 6},
      {-70000.0, 30000.0, 7},    {130000.0, 0.0, 8},       {350000.0, 0.0, 12},
      // East band: Yr > 30000.
      {-500000.0, 30000.1, 9},   {-70000.0, 100000.0, 10}, {100000.0, 100000.0, 11},
      {260000.0, 100000.0, 12},  {1500000.0, 0.0, 12},
  };
  for (const CellCase& c : cases) {
    const FormulaCell fc = formula_cell(c.xr, c.yr);
    EXPECT_EQ(fc.error, 0);
    EXPECT_EQ(fc.cell, c.cell) << c.xr << " " << c.yr;
  }
  EXPECT_EQ(formula_cell(1500000.1, 0.0).error, 10);
  EXPECT_EQ(formula_cell(kNaN, 0.0).error, 10);
  EXPECT_EQ(formula_cell(0.0, kNaN).error, 10);
}

struct AutoAxisCase {
  std::int32_t zone;
  std::int32_t requested;
  double x, y;  // UTM
  std::int32_t axis;
};

// Zone 32: the axis of the cell of the last inverse similarity; zones 33 and
// 35: the border curves; a requested axis wins within the zone's axes.
TEST(NationalFormula, AxisChosenFromZone) {
  const AutoAxisCase cases[] = {
      {32, 0, 6700000, 350000, 1},   // cell 2
      {32, 0, 6700000, 500000, 2},   // cell 6
      {32, 0, 6800000, 600000, 3},   // cell 10
      {32, 0, 7200000, 350000, 3},   // 400 km north: cell 12
      {32, -1, 6700000, 350000, 1},  // below 0: automatic
      // On the band limit Yr = 30000 the cells 4 and 9 point at each other:
      // the mean of the two provisional positions is taken, and the cell of
      // the last similarity gives the axis.
      {32, 0, 6400000, 530000, 3},    // cells 4, 9, 4: last similarity cell 9
      {32, 0, 6400000, 530001.5, 2},  // cells 9, 4, 9: last similarity cell 4
      {32, 1, 6800000, 600000, 1},   {32, 2, 6800000, 600000, 2},
      {32, 3, 6700000, 350000, 3},   {32, 7, 6700000, 350000, 3},
      {33, 1, 7400000, 700000, 4},   {33, 4, 7400000, 700000, 4},
      {33, 5, 7400000, 300000, 5},   {33, 9, 7400000, 300000, 5},
      {34, 0, 7700000, 500000, 6},   {34, 8, 7700000, 500000, 6},
      {35, 1, 7800000, 700000, 7},   {35, 7, 7800000, 700000, 7},
      {35, 8, 7800000, 300000, 8},   {35, 12, 7800000, 300000, 8},
  };
  for (const AutoAxisCase& c : cases) {
    std::int32_t axis = c.requested;
    double x = 0, y = 0;
    ASSERT_EQ(national_formula(c.zone, axis, c.x, c.y, x, y), 0) << c.zone << " " << c.x;
    EXPECT_EQ(axis, c.axis) << c.zone << " " << c.requested << " " << c.x << " " << c.y;
  }
}

// The automatic border of zone 33 belongs to axis 4, that of zone 35 to
// axis 8 (axis 7 only strictly west of it).
TEST(NationalFormula, AutomaticAxisBorders) {
  struct Border {
    std::int32_t zone, west_axis, east_axis;
    double origin, c2, c1, c0;
    std::int32_t on_border;
  };
  const Border borders[] = {{33, 4, 5, 7320152, 6.12e-11, 0.00176922, 494777.42, 4},
                            {35, 7, 8, 7710362, 5.429e-11, 0.0018159, 495409.12, 8}};
  for (const Border& b : borders) {
    for (double x : {7100000.0, 7500000.0, 7900000.0}) {
      const double e = x - b.origin;
      const double border = (b.c2 * e + b.c1) * e + b.c0;
      const std::array<Plane, 3> points{{{x, border - 0.001}, {x, border}, {x, border + 0.001}}};
      const std::int32_t expected[3] = {b.west_axis, b.on_border, b.east_axis};
      for (int k = 0; k < 3; ++k) {
        std::int32_t axis = 0;
        double u = 0, v = 0;
        ASSERT_EQ(national_formula(b.zone, axis, points[k].x, points[k].y, u, v), 0);
        EXPECT_EQ(axis, expected[k]) << b.zone << " " << x << " " << k;
      }
    }
  }
}

struct ErrorCase {
  std::int32_t from;
  double x, y;
  std::int32_t error;
};

TEST(NationalFormula, ErrorCodesLeaveTheOutputs) {
  const ErrorCase cases[] = {
      {3, -6000.0, 0.0, 0},       {3, -6000.001, 0.0, 43},   {3, 1060000.0, 0.0, 0},
      {3, 1060000.001, 0.0, 43},  {8, 769999.0, 0.0, 43},    {0, 300000.0, 0.0, 41},
      {9, 300000.0, 0.0, 41},     {-1, 300000.0, 0.0, 41},   {10, 300000.0, 0.0, 41},
      {11, 7000000.0, 500000.0, 42}, {31, 7000000.0, 500000.0, 42},
      {36, 7000000.0, 500000.0, 42}, {32, 8300000.1, 500000.0, 10},
      {32, 8300000.0, 500000.0, 0},
      // Not finite, in both directions.
      {1, kNaN, 0.0, 60},         {1, 300000.0, kNaN, 60},   {4, 900000.0, kInf, 60},
      {32, kNaN, 500000.0, 60},   {33, 7400000.0, kNaN, 60}, {35, kInf, 500000.0, 60},
      // A finite but absurd easting whose polynomial overflows.
      {4, 900000.0, 1e300, 60},   {34, 7400000.0, 1e300, 60},
  };
  for (const ErrorCase& c : cases) {
    std::int32_t q = 0;
    double x = -1.0, y = -2.0;
    EXPECT_EQ(national_formula(c.from, q, c.x, c.y, x, y), c.error)
        << c.from << " " << c.x << " " << c.y;
    if (c.error != 0) {
      EXPECT_EQ(x, -1.0);
      EXPECT_EQ(y, -2.0);
    }
  }
  // The zone is known before the northing test.
  std::int32_t q = 0;
  double x = 0, y = 0;
  EXPECT_EQ(national_formula(5, q, 0.0, 0.0, x, y), 43);
  EXPECT_EQ(q, 33);
}

}  // namespace
}  // namespace fylk
