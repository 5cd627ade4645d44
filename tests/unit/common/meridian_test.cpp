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

// The latitude of q by Newton's method on the closed form, with the
// eccentricity that latitude_from_isometric uses.
double exact_latitude(double q, std::int32_t k) {
  const double e = ellipsoid(k).e_inverse;
  double lat = 2.0 * std::atan(std::exp(q)) - std::numbers::pi / 2;
  for (int i = 0; i < 20; ++i) {
    const double s = std::sin(lat);
    const double iso =
        0.5 * (std::log((1.0 + s) / (1.0 - s)) + e * std::log((1.0 - e * s) / (1.0 + e * s)));
    lat -= (iso - q) * (1.0 - e * e * s * s) * std::cos(lat) / (1.0 - e * e);
  }
  return lat;
}

TEST(LatitudeFromIsometric, BothSidesOfThePolynomialRadius) {
  // At the radius D the polynomial of the highest degree serves (on
  // ellipsoid 1 at 0.32: degree trunc(23 * 0.32 + 5) = 12, capped at 10),
  // just beyond it the iteration; both within 3e-11 rad (0.2 mm) of the
  // exact latitude.
  struct Case {
    std::int32_t k;
    double q0, d;
  };
  const Case cases[] = {
      {1, 1.5003941111164, 0.32},  {1, 1.5003941111164, 0.33},
      {1, 1.5003941111164, -0.32}, {1, 1.5003941111164, -0.33},
      {2, 1.5003501770907, 0.32},  {2, 1.5003501770907, -0.33},
      {3, 1.500375911195, 0.54},   {3, 1.500375911195, -0.55},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(latitude_from_isometric(c.q0 + c.d, c.k), exact_latitude(c.q0 + c.d, c.k), 3e-11)
        << "k " << c.k << " d " << c.d;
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
    EXPECT_DOUBLE_EQ(latitude_from_isometric(1e300, k), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(latitude_from_isometric(-1e300, k), -std::numbers::pi / 2);
  }
}

}  // namespace
}  // namespace fylk
