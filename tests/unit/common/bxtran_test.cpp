// bxtran: geographic <-> geocentric, against GeographicLib's Geocentric and
// against itself (round trip), with the range codes and their write rules.
#include "bxtran.hpp"

#include <GeographicLib/Geocentric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <numbers>

namespace fylk {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Ellipsoid {
  const char* name;
  double a, f;
};
constexpr Ellipsoid kGrs80{"Grs80", 6378137.0, 0.003352810681};
constexpr Ellipsoid kInternational{"International1924", 6378388.0, 0.003367003367};

class BxtranOnEllipsoid : public testing::TestWithParam<Ellipsoid> {};

// Latitudes up to 89 deg both sides (0 itself selects the other direction),
// every longitude, heights -500..3000 m.
TEST_P(BxtranOnEllipsoid, RoundTripAndIndependentGeocentric) {
  const Ellipsoid e = GetParam();
  const GeographicLib::Geocentric oracle(e.a, e.f);
  double worst_angle = 0, worst_height = 0, worst_oracle = 0;
  for (double lat_deg = -89.0; lat_deg <= 89.0; lat_deg += 0.5) {
    const double lat0 = (lat_deg == 0.0 ? 1e-9 : lat_deg) * kDeg;
    for (double lon_deg = -180.0; lon_deg <= 180.0; lon_deg += 7.5) {
      for (double h0 : {-500.0, 0.0, 812.25, 3000.0}) {
        double lat = lat0, lon = lon_deg * kDeg, h = h0, x = 0, y = 0, z = 0;
        ASSERT_EQ(bxtran(e.a, e.f, lat, lon, h, x, y, z), 0);
        double ox, oy, oz;
        oracle.Forward(lat0 / kDeg, lon_deg, h0, ox, oy, oz);
        worst_oracle = std::max({worst_oracle, std::fabs(x - ox), std::fabs(y - oy),
                                 std::fabs(z - oz)});

        const bool on_y_axis = std::fabs(x) < 1e-4;
        const double p = std::hypot(x, y);
        double lat1 = 0.0, lon1 = 0.0, h1 = 0.0;
        ASSERT_EQ(bxtran(e.a, e.f, lat1, lon1, h1, x, y, z), 0);
        const double dlon = std::remainder(lon1 - lon, 2 * std::numbers::pi);
        worst_angle = std::max(worst_angle, std::fabs(lat1 - lat0));
        // At 90 deg east or west X is within 1e-4 m of 0 and is held at 1e-4
        // m, which turns the longitude by up to 1e-4 m / p: below 0.1 mm on
        // the ground, but above 1e-12 rad where p is small.
        if (on_y_axis)
          EXPECT_LE(p * std::fabs(dlon), 1.0001e-4) << lat_deg << " " << lon_deg;
        else
          worst_angle = std::max(worst_angle, std::fabs(dlon));
        worst_height = std::max(worst_height, std::fabs(h1 - h0));

        double olat, olon, oh;
        oracle.Reverse(x, y, z, olat, olon, oh);
        EXPECT_NEAR(lat1, olat * kDeg, 1e-4 / e.a) << lat_deg << " " << lon_deg;
        EXPECT_NEAR(std::remainder(lon1 - olon * kDeg, 2 * std::numbers::pi), 0.0,
                    1e-4 / e.a);
        EXPECT_NEAR(h1, oh, 1e-4);
      }
    }
  }
  EXPECT_LT(worst_angle, 1e-12);
  EXPECT_LT(worst_height, 1e-6);
  EXPECT_LT(worst_oracle, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Ellipsoids, BxtranOnEllipsoid,
                         testing::Values(kGrs80, kInternational),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bxtran, ZeroLatitudeOfEitherSignReadsCartesian) {
  for (double zero : {0.0, -0.0}) {
    double lat = zero, lon = 9.0, h = 9.0;
    double x = kGrs80.a + 100.0, y = 0.0, z = 0.0;
    ASSERT_EQ(bxtran(kGrs80.a, kGrs80.f, lat, lon, h, x, y, z), 0);
    EXPECT_DOUBLE_EQ(x, kGrs80.a + 100.0);  // read, not written
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
    EXPECT_NEAR(h, 100.0, 1e-6);
  }
}

// On the polar axis p and the caller's X are held at 1e-4 in single
// precision, which makes the longitude 0.
TEST(Bxtran, PointOnThePolarAxis) {
  const double near_axis = 9.999999747378752e-05;
  double lat = 0.0, lon = 1.0, h = 0.0, x = 0.0, y = 0.0, z = kGrs80.a * (1.0 - kGrs80.f) + 10.0;
  ASSERT_EQ(bxtran(kGrs80.a, kGrs80.f, lat, lon, h, x, y, z), 0);
  EXPECT_EQ(x, near_axis);
  EXPECT_EQ(lon, std::atan2(0.0, near_axis));
  EXPECT_EQ(lon, 0.0);
  // p = 1e-4 m tilts the latitude by 1e-4 m / b = 1.6e-11 rad.
  EXPECT_NEAR(lat, std::numbers::pi / 2, 2e-11);
  EXPECT_NEAR(h, 10.0, 1e-6);

  // X of 5e-5 alone (Y large) is replaced too, Y is not.
  lat = 0.0, x = 5e-5, y = 6378137.0, z = 0.0;
  ASSERT_EQ(bxtran(kGrs80.a, kGrs80.f, lat, lon, h, x, y, z), 0);
  EXPECT_EQ(x, near_axis);
  EXPECT_EQ(y, 6378137.0);
  EXPECT_EQ(lon, std::atan2(6378137.0, near_axis));
}

struct RangeCase {
  double a, f, lat, lon;
  std::int32_t error;
};

// Geographic to cartesian: the range codes, the later test deciding; on any
// code nothing is written.
TEST(Bxtran, RangeCodesToCartesianWriteNothing) {
  const double a = kGrs80.a, f = kGrs80.f, lat = 1.0, lon = 0.5;
  const RangeCase cases[] = {
      {6000000.0, f, lat, lon, 0},
      {7000000.0, f, lat, lon, 0},
      {5999999.9, f, lat, lon, 61},
      {7000000.1, f, lat, lon, 61},
      {a, 0.003, lat, lon, 0},
      {a, 0.004, lat, lon, 0},
      {a, 0.0029999, lat, lon, 62},
      {a, 0.0040001, lat, lon, 62},
      {5999999.9, 0.0029999, lat, lon, 62},  // both fail: flattening
      {a, f, 1.58, lon, 0},
      {a, f, -1.58, lon, 0},
      {a, f, 1.5800001, lon, 63},
      {a, f, -1.5800001, lon, 63},
      {a, f, lat, -3.15, 0},
      {a, f, lat, 3.15, 0},
      {a, f, lat, -3.1500001, 64},
      {a, f, lat, 3.1500001, 64},
      {a, f, 1.5800001, -3.1500001, 64},  // both fail: longitude
      {5999999.9, f, 1.5800001, lon, 63},
      // A NaN fails the range test it meets.
      {kNaN, f, lat, lon, 61},
      {a, kNaN, lat, lon, 62},
      {a, f, kNaN, lon, 63},
      {a, f, lat, kNaN, 64},
      {a, f, lat, kInf, 64},
  };
  for (const RangeCase& c : cases) {
    double lat_io = c.lat, lon_io = c.lon, h = 100.0, x = -1.0, y = -2.0, z = -3.0;
    EXPECT_EQ(bxtran(c.a, c.f, lat_io, lon_io, h, x, y, z), c.error)
        << c.a << " " << c.f << " " << c.lat << " " << c.lon;
    if (c.error != 0) {
      EXPECT_EQ(x, -1.0);
      EXPECT_EQ(y, -2.0);
      EXPECT_EQ(z, -3.0);
    }
    EXPECT_EQ(h, 100.0);  // inputs are not written
  }
}

// Cartesian to geographic computes also with 61 or 62 and keeps the code.
TEST(Bxtran, RangeCodesToGeographicStillWrite) {
  for (const auto& [a, f, error] : {std::tuple{5999999.9, kGrs80.f, 61},
                                    std::tuple{kGrs80.a, 0.0041, 62}}) {
    double lat = 0.0, lon = 0.0, h = 0.0, x = 3000000.0, y = 1000000.0, z = 5000000.0;
    EXPECT_EQ(bxtran(a, f, lat, lon, h, x, y, z), error);
    EXPECT_NE(lat, 0.0);
    EXPECT_NEAR(lon, std::atan2(1000000.0, 3000000.0), 1e-15);
    EXPECT_TRUE(std::isfinite(h));
  }
}

// A height or cartesian coordinate that is not a finite number, or a result
// that overflows, is not reported as a success: 60, nothing written.
TEST(Bxtran, NonFiniteCoordinatesGive60) {
  for (double bad : {kNaN, kInf, -kInf}) {
    double lat = 1.0, lon = 0.5, h = bad, x = -1.0, y = -2.0, z = -3.0;
    EXPECT_EQ(bxtran(kGrs80.a, kGrs80.f, lat, lon, h, x, y, z), 60);
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(z, -3.0);
    for (int k = 0; k < 3; ++k) {
      double c[3] = {3000000.0, 1000000.0, 5000000.0};
      c[k] = bad;
      double lat2 = 0.0, lon2 = 7.0, h2 = 8.0;
      EXPECT_EQ(bxtran(kGrs80.a, kGrs80.f, lat2, lon2, h2, c[0], c[1], c[2]), 60);
      EXPECT_EQ(lat2, 0.0);
      EXPECT_EQ(lon2, 7.0);
      EXPECT_EQ(h2, 8.0);
    }
  }
  double lat = 0.0, lon = 0.0, h = 0.0, x = 1e200, y = 1e200, z = 0.0;
  EXPECT_EQ(bxtran(kGrs80.a, kGrs80.f, lat, lon, h, x, y, z), 60);
  // Near the meridians 90 deg east and west X would be replaced by 1e-4 m,
  // but not when the result overflows: with 60 the caller's X stays too.
  x = 0.0;
  y = -1.6e194;
  z = 8e6;
  EXPECT_EQ(bxtran(kGrs80.a, kGrs80.f, lat, lon, h, x, y, z), 60);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(lat, 0.0);
}

}  // namespace
}  // namespace fylk
