// choose_national_axis: the axis bands, the southern rule and the codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "change_axis.hpp"
#include "grid_constants.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

constexpr double kDeg = 1 / 57.2957795131;
constexpr double kOslo = 0.1871502013;  // east of Greenwich
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Plane {
  double x, y;
};

// National position of (lat deg, lon deg east of Greenwich) on an axis.
Plane on_axis(std::int32_t axis, double lat, double lon) {
  Plane p{kNaN, kNaN};
  const double dlon = lon * kDeg - kOslo - axis_meridian10(axis) * kRadPerTenMin;
  EXPECT_EQ(tm_project(1, 1, lat * kDeg, dlon, p.x, p.y), 0);
  return p;
}

struct AxisCase {
  std::int32_t given;
  double lat, lon;  // degrees, longitude east of Greenwich
  std::int32_t expected;
};

TEST(ChooseNationalAxis, BandsOfTheAxes) {
  const AxisCase cases[] = {
      {3, 61.0, 8.0, 2},    // (8 deg - 10 deg 43' 22.5") / 10' = -16.3
      {1, 61.0, 8.0, 2},
      {2, 61.0, 8.0, 2},    // already on its axis
      {1, 59.0, 5.0, 1},
      {4, 63.0, 13.5, 3},   // 63 deg N: x below 631270, axis 4 not used
      {3, 64.5, 13.5, 4},   // north of it axis 4
      {5, 68.0, 17.0, 5},
      {7, 69.0, 21.0, 6},
      {8, 70.0, 25.5, 7},
      {7, 70.0, 30.0, 8},
      {1, 62.0, 2.0, 1},    // far west: axis 1
  };
  for (const AxisCase& c : cases) {
    const Plane in = on_axis(c.given, c.lat, c.lon);
    std::int32_t axis = 0;
    double x = 0, y = 0;
    ASSERT_EQ(choose_national_axis(c.given, axis, in.x, in.y, x, y), 0) << c.lat << " " << c.lon;
    EXPECT_EQ(axis, c.expected) << c.lat << " " << c.lon;
    if (c.given == c.expected) {
      EXPECT_EQ(x, in.x);
      EXPECT_EQ(y, in.y);
    } else {
      // Inverse on the given axis and forward on the chosen one, against
      // the forward projection alone: tm_project's series are good to
      // 0.2 mm inverse and 0.05 mm forward over Norway.
      const Plane direct = on_axis(c.expected, c.lat, c.lon);
      EXPECT_NEAR(x, direct.x, 3e-4) << c.lat << " " << c.lon;
      EXPECT_NEAR(y, direct.y, 3e-4) << c.lat << " " << c.lon;
    }
  }
}

// 125 * 10' = 20 deg 50' east of Oslo is the eastern limit of axis 8.
TEST(ChooseNationalAxis, NoAxisEastOfAxisEight) {
  const double limit_lon = (10.0 + 43.0 / 60 + 22.5 / 3600) + 125.0 / 6;  // deg east of Greenwich
  std::int32_t axis = -1;
  double x = -1, y = -2;
  Plane in = on_axis(8, 70.0, limit_lon + 0.01);
  EXPECT_EQ(choose_national_axis(8, axis, in.x, in.y, x, y), 96);
  EXPECT_EQ(axis, -1);
  EXPECT_EQ(x, -1);
  in = on_axis(8, 70.0, limit_lon - 0.01);
  EXPECT_EQ(choose_national_axis(8, axis, in.x, in.y, x, y), 0);
  EXPECT_EQ(axis, 8);
}

TEST(ChooseNationalAxis, BadAxisOrPosition) {
  std::int32_t axis = -1;
  double x = -1, y = -2;
  EXPECT_EQ(choose_national_axis(0, axis, 900000.0, 0.0, x, y), 34);
  EXPECT_EQ(choose_national_axis(9, axis, 900000.0, 0.0, x, y), 34);
  EXPECT_EQ(choose_national_axis(4, axis, kNaN, 0.0, x, y), 60);
  EXPECT_EQ(choose_national_axis(4, axis, 900000.0, kNaN, x, y), 60);
  EXPECT_EQ(axis, -1);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -2);
}

}  // namespace
}  // namespace fylk
