// Meridian geometry: the stored values of the arc, the isometric latitude
// and its inverse, the sentinels, and arguments that must not hang.
#include "meridian.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "grid_constants.hpp"

namespace fylk {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

TEST(MeridianArc, FiftyEightNorthOnBessel) {
  const Ellipsoid& b = ellipsoid(1);
  EXPECT_NEAR(meridian_arc(b.a, b.f, 58.0 * kDeg), 6430707.9193, 0.5e-4);
  EXPECT_LT(meridian_arc(b.a, b.f, -10.0 * kDeg), 0.0);
}

TEST(MeridianArc, FootpointInvertsTheArc) {
  for (std::int32_t k = 1; k <= 3; ++k) {
    const Ellipsoid& el = ellipsoid(k);
    for (double deg = 0.0; deg <= 80.0; deg += 2.5) {
      const double lat = deg * kDeg;
      EXPECT_NEAR(footpoint_latitude(el.a, el.f, meridian_arc(el.a, el.f, lat)), lat, 1e-11)
          << "k " << k << " lat " << deg;
    }
  }
}

TEST(IsometricLatitude, SixtyFiveNorth) {
  const double expected[] = {1.5003941111, 1.5003501771, 1.5003759112};
  for (std::int32_t k = 1; k <= 3; ++k)
    EXPECT_NEAR(isometric_latitude(65.0 * kDeg, k), expected[k - 1], 0.5e-10) << "k " << k;
}

TEST(IsometricLatitude, Sentinels) {
  EXPECT_GT(isometric_latitude(1.58, 1), 3.0);  // still computed at the limit
  EXPECT_EQ(isometric_latitude(1.5800001, 1), -3.0);
  EXPECT_EQ(isometric_latitude(-1.5800001, 2), -3.0);
  EXPECT_EQ(isometric_latitude(0.5, 0), -2.0);
  EXPECT_EQ(isometric_latitude(0.5, 4), -2.0);
  EXPECT_TRUE(std::isnan(isometric_latitude(std::nan(""), 1)));
}

TEST(LatitudeFromIsometric, ReturnsTheLatitude) {
  // Latitudes on both paths: 60 and 68 deg lie within the polynomial's
  // radius, 40, 80 and the equator outside it (iteration, to 1e-9 in sin).
  struct Case {
    double deg;
    double tol;
  };
  const Case cases[] = {{60.0, 1e-11}, {68.0, 1e-10}, {40.0, 2e-9}, {80.0, 1e-8}, {0.0, 1e-9}};
  for (std::int32_t k = 1; k <= 3; ++k)
    for (const Case& c : cases)
      EXPECT_NEAR(latitude_from_isometric(isometric_latitude(c.deg * kDeg, k), k), c.deg * kDeg,
                  c.tol)
          << "k " << k << " lat " << c.deg;
}

TEST(LatitudeFromIsometric, PathChoiceAtTheRadius) {
  // 0.32 from the centre the polynomial of degree 10 is used, 0.33 away the
  // iteration; both give the latitude of the exact inverse to 1e-8 rad
  // (0.06 mm), so the choice shows only in the last digits.
  const double q0 = 1.5003941111164;
  for (const double d : {0.32, 0.33, -0.32, -0.33}) {
    const double lat = latitude_from_isometric(q0 + d, 1);
    EXPECT_NEAR(isometric_latitude(lat, 1), q0 + d, 2e-8) << d;
  }
}

TEST(LatitudeFromIsometric, SentinelAndNonFiniteArguments) {
  EXPECT_EQ(latitude_from_isometric(1.5, 5), -1.0);
  EXPECT_EQ(latitude_from_isometric(1.5, 0), -1.0);
  for (std::int32_t k = 1; k <= 3; ++k) {
    EXPECT_TRUE(std::isnan(latitude_from_isometric(std::nan(""), k)));
    EXPECT_TRUE(std::isnan(latitude_from_isometric(INFINITY, k)));
    EXPECT_TRUE(std::isnan(latitude_from_isometric(-INFINITY, k)));
    // Far out the iteration still ends, at the poles.
    EXPECT_DOUBLE_EQ(latitude_from_isometric(1000.0, k), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(latitude_from_isometric(-1000.0, k), -std::numbers::pi / 2);
  }
}

}  // namespace
}  // namespace fylk
