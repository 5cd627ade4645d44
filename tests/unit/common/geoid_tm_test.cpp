// The UTM projection of projected height grids against GeographicLib's
// sixth-order series, and its exact properties.
#include <gtest/gtest.h>

#include <GeographicLib/TransverseMercator.hpp>

#include <cmath>

#include "geoid_tm.hpp"

namespace fylk {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;

struct Ellipsoid {
  std::int32_t code;
  double a, f;
};
const Ellipsoid kEllipsoids[] = {
    {1, 6378137, 0.0033528106643315515},     // WGS 84 (also any unknown code)
    {2, 6378388, 0.003367003367003367},      // International 1924
    {3, 6378206.4, 0.0033900753040885176},   // Clarke 1866
};

TEST(GeoidTm, AgreesWithGeographicLibToAMicrometre) {
  // The n^4 series leaves out terms of order n^5: measured worst 0.9e-6 m
  // within 20 degrees of the central meridian.
  for (const Ellipsoid& e : kEllipsoids) {
    const GeoidTm tm = geoid_tm_setup(e.code, 32);
    const GeographicLib::TransverseMercator oracle(e.a, e.f, 0.9996);
    for (double lat = -80; lat <= 84; lat += 4)
      for (double dlon = -20; dlon <= 20; dlon += 2.5) {
        const double lon = 9 + dlon;
        const GeoidTmPoint p = geoid_tm_forward(tm, lat * kRad, lon * kRad);
        double x = 0, y = 0;
        oracle.Forward(tm.lambda0 / kRad, lat, lon, x, y);
        EXPECT_NEAR(p.north, y, 1.5e-6) << e.code << " " << lat << " " << lon;
        EXPECT_NEAR(p.east, x + 500000, 1.5e-6) << e.code << " " << lat << " " << lon;
      }
  }
}

TEST(GeoidTm, ZoneMeridiansAndExactValues) {
  EXPECT_EQ(geoid_tm_setup(1, 32).lambda0, 9 * 0.01745329252);
  EXPECT_EQ(geoid_tm_setup(1, 31).lambda0, 3 * 0.01745329252);
  EXPECT_EQ(geoid_tm_setup(1, 1).lambda0, -177 * 0.01745329252);
  for (const Ellipsoid& e : kEllipsoids) {
    const GeoidTm tm = geoid_tm_setup(e.code, 33);
    EXPECT_EQ(tm.a, e.a);
    EXPECT_EQ(tm.f, e.f);
    const double n = e.f / (2 - e.f);
    EXPECT_NEAR(tm.q, 0.9996 * e.a * (1 + n * n / 4 + n * n * n * n / 64) / (1 + n), 1e-8);
    EXPECT_DOUBLE_EQ(tm.a_coef[3], 49561.0 / 161280 * n * n * n * n);
    EXPECT_EQ(geoid_tm_forward(tm, 61 * kRad, tm.lambda0).east, 500000);  // on the meridian
    EXPECT_EQ(geoid_tm_forward(tm, 0, tm.lambda0).north, 0);             // and the equator
  }
  // Codes other than 2 and 3 select WGS 84.
  EXPECT_EQ(geoid_tm_setup(7, 32).a, 6378137);
}

TEST(GeoidTm, SymmetricAboutTheCentralMeridian) {
  const GeoidTm tm = geoid_tm_setup(2, 32);
  for (const double lat : {-45.0, 0.5, 58.0, 70.0})
    for (const double d : {0.01, 1.0, 4.5}) {
      const GeoidTmPoint east = geoid_tm_forward(tm, lat * kRad, tm.lambda0 + d * kRad);
      const GeoidTmPoint west = geoid_tm_forward(tm, lat * kRad, tm.lambda0 - d * kRad);
      EXPECT_NEAR(east.north, west.north, 1e-8) << lat << " " << d;
      EXPECT_NEAR(east.east - 500000, 500000 - west.east, 1e-8) << lat << " " << d;
    }
}

TEST(GeoidTm, NoCoordinatesBeyondItsReach) {
  const GeoidTm tm = geoid_tm_setup(1, 32);
  const double lon0 = tm.lambda0;
  const double beyond[][2] = {{0, lon0 + 80 * kRad}, {0, lon0 - 80 * kRad}, {10 * kRad, lon0 + 90 * kRad},
                              {std::nan(""), lon0}, {0, INFINITY}};
  for (const auto& p : beyond) {
    const GeoidTmPoint r = geoid_tm_forward(tm, p[0], p[1]);
    EXPECT_FALSE(std::isfinite(r.north) && std::isfinite(r.east)) << p[0] << " " << p[1];
  }
  // Within reach at 70 degrees from the meridian on the equator (s = 0.94).
  const GeoidTmPoint r = geoid_tm_forward(tm, 0, lon0 + 70 * kRad);
  EXPECT_TRUE(std::isfinite(r.north) && std::isfinite(r.east));
  // At the pole: finite coordinates.
  const GeoidTmPoint pole = geoid_tm_forward(tm, kPi / 2, lon0 + kRad);
  EXPECT_TRUE(std::isfinite(pole.north) && std::isfinite(pole.east));
}

}  // namespace
}  // namespace fylk
