// merskl: meridian convergence and scale against an exact transverse Mercator,
// and the edge cases of its series.
#include "mers.hpp"

#include <gtest/gtest.h>

#include <GeographicLib/TransverseMercator.hpp>
#include <cmath>
#include <numbers>

namespace fylk {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

struct Oracle {
  int system;
  double a, f, k0;
};

// Nominal ellipsoids, independent of the stored roundings.
constexpr Oracle kOracles[] = {
    {1, 6377397.155, 1 / 299.1528128, 1.0},
    {2, 6378388.0, 1 / 297.0, 0.9996},
    {3, 6378137.0, 1 / 298.257222101, 0.9996},
};

// Central meridian (degrees east of Greenwich) of axis or zone n.
double central_meridian(int system, int n) {
  if (system != 1) return 6.0 * n - 183.0;
  constexpr double kOslo = 10.0 + 43.0 / 60.0 + 22.5 / 3600.0;
  constexpr int kMeridian10[] = {-28, -14, 0, 15, 37, 61, 85, 110};
  return kOslo + kMeridian10[n - 1] / 6.0;
}

// Within 3 deg of the central meridian over Norway (58 to 71 deg N), on every
// axis and on UTM zones 31 to 36, the series meets 1e-9 rad and 0.01 ppm.
TEST(Merskl, AgreesWithExactTransverseMercatorWithinThreeDegrees) {
  for (const Oracle& o : kOracles) {
    const GeographicLib::TransverseMercator tm(o.a, o.f, o.k0);
    const int first = o.system == 1 ? 1 : 31;
    const int last = o.system == 1 ? 8 : 36;
    for (int n = first; n <= last; ++n) {
      const double lon0 = central_meridian(o.system, n);
      for (double lat = 58.0; lat <= 71.0; lat += 0.5) {
        for (double dl = -3.0; dl <= 3.0; dl += 0.25) {
          double x, y, gamma, k;
          tm.Forward(lon0, lat, lon0 + dl, x, y, gamma, k);
          const auto r = merskl(o.system, lat * kRad, (lon0 + dl) * kRad, n);
          ASSERT_TRUE(r.has_value());
          SCOPED_TRACE(testing::Message() << "system " << o.system << " axis/zone " << n << " lat "
                                          << lat << " dl " << dl);
          EXPECT_NEAR(r->convergence, gamma * kRad, 1e-9);
          EXPECT_NEAR(r->scale, (k - 1.0) * 1e6, 0.01);
        }
      }
    }
  }
}

TEST(Merskl, OnTheCentralMeridianAndTheEquator) {
  struct Case {
    int system, n;
    double lat, lon;  // radians
    double convergence, scale;
  };
  const Case cases[] = {
      // Oslo meridian, axis 3: l = 0 exactly.
      {1, 3, 1.05, 0.1871502013, 0.0, 0.0},
      // Zone 32, lambda = 9 deg as stored: l = 0; scale k0 - 1.
      {2, 32, 1.05, 0.1570796327, 0.0, -400.0},
      {3, 32, 1.2, 0.1570796327, 0.0, -400.0},
  };
  for (const Case& c : cases) {
    const auto r = merskl(c.system, c.lat, c.lon, c.n);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->convergence, c.convergence) << c.system << "/" << c.n;
    EXPECT_NEAR(r->scale, c.scale, 1e-6) << c.system << "/" << c.n;
  }
  // On the equator there is no convergence, at any distance from the meridian.
  for (const double lon : {0.05, 0.2, 0.3}) {
    const auto r = merskl(3, 0.0, lon, 33);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->convergence, 0.0) << lon;
  }
}

// The zone only shifts the longitude difference: zone 33 at lambda is zone 32
// at lambda - 6 deg (6 deg as stored).  Convergence is odd in l and positive
// east of the meridian in the north; scale is even.
TEST(Merskl, LongitudeDifferenceFromTheZone) {
  const double lat = 62.0 * kRad;
  const auto z33 = merskl(3, lat, 0.1570796327, 33);
  const auto z32 = merskl(3, lat, 0.1570796327 - 0.1047197551, 32);
  ASSERT_TRUE(z33 && z32);
  EXPECT_NEAR(z33->convergence, z32->convergence, 1e-15);
  EXPECT_NEAR(z33->scale, z32->scale, 1e-9);
  EXPECT_LT(z33->convergence, 0.0);

  for (const double dl : {0.01, 0.03, 0.05}) {
    const auto east = merskl(1, lat, 0.1871502013 + dl, 3);
    const auto west = merskl(1, lat, 0.1871502013 - dl, 3);
    ASSERT_TRUE(east && west);
    EXPECT_GT(east->convergence, 0.0);
    EXPECT_NEAR(west->convergence, -east->convergence, 1e-15);
    EXPECT_NEAR(west->scale, east->scale, 1e-9);
  }
}

TEST(Merskl, NoResultOutsideTheSystemsAndAxes) {
  struct Case {
    int system, n;
  };
  const Case cases[] = {{0, 1}, {4, 32}, {-1, 3}, {1, 0}, {1, 9}, {1, -3}};
  for (const Case& c : cases) {
    EXPECT_FALSE(merskl(c.system, 1.05, 0.2, c.n).has_value()) << c.system << "/" << c.n;
  }
  // UTM systems take any zone number.
  EXPECT_TRUE(merskl(2, 1.05, 0.2, 0).has_value());
}

}  // namespace
}  // namespace fylk
