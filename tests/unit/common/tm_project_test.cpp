// Transverse Mercator: tm_rigorous against an independent exact projection,
// tm_project's grid conventions, southern convention, round trips and errors.
#include "tm_project.hpp"

#include <GeographicLib/TransverseMercatorExact.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <limits>
#include <numbers>

#include "grid_constants.hpp"
#include "meridian.hpp"

namespace fylk {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Plane {
  double x, y;
};
struct Geo {
  double lat, lon;
};

Plane forward(std::int32_t k, double lat, double lon) {
  Plane p{-1.0, -1.0};
  EXPECT_EQ(tm_project(k, 1, lat, lon, p.x, p.y), 0) << "k " << k << " lat " << lat;
  return p;
}

Geo inverse(std::int32_t k, double x, double y) {
  Geo g{-1.0, -1.0};
  EXPECT_EQ(tm_project(k, 2, x, y, g.lat, g.lon), 0) << "k " << k << " x " << x;
  return g;
}

TEST(TmProject, GridOrigins) {
  const Plane p1 = forward(1, 58.0 * kDeg, 0.0);
  EXPECT_NEAR(p1.x, 0.0, 0.02e-3);
  EXPECT_EQ(p1.y, 0.0);
  const Plane p2 = forward(2, 65.0 * kDeg, 0.0);
  EXPECT_NEAR(p2.x, 7208634.841, 0.5e-3);
  EXPECT_NEAR(p2.y, 500000.000, 0.5e-3);
}

TEST(TmProject, Errors) {
  double p = 7.0;
  double r = 8.0;
  EXPECT_EQ(tm_project(0, 3, 1.0, 0.0, p, r), 51);  // direction tested first
  EXPECT_EQ(tm_project(4, 1, 1.0, 0.0, p, r), 52);
  EXPECT_EQ(tm_project(0, 2, 1.0, 0.0, p, r), 52);
  EXPECT_EQ(tm_project(1, 1, 89.9 * kDeg, 0.0, p, r), 53);
  EXPECT_EQ(tm_project(3, 1, std::numbers::pi / 2, 0.0, p, r), 53);
  EXPECT_EQ(tm_project(2, 1, 2.0, 0.0, p, r), 53);  // isometric sentinel -3
  EXPECT_EQ(p, 7.0);
  EXPECT_EQ(r, 8.0);
}

TEST(TmProject, NonFiniteInputIsAnError) {
  const double bad[] = {kNaN, INFINITY, -INFINITY};
  for (std::int32_t k = 1; k <= 3; ++k) {
    const double fe = k == 1 ? 0.0 : 500000.0;
    for (const double v : bad) {
      double p = 7.0;
      double r = 8.0;
      EXPECT_EQ(tm_project(k, 1, v, 0.1, p, r), 53) << k;
      EXPECT_EQ(tm_project(k, 1, 1.1, v, p, r), 53) << k;
      EXPECT_EQ(p, 7.0);
      EXPECT_EQ(r, 8.0);
      EXPECT_EQ(tm_project(k, 2, v, fe, p, r), 54) << k;
      EXPECT_EQ(tm_project(k, 2, 7e6, v, p, r), 54) << k;
    }
  }
}

TEST(TmProject, SouthernHemisphere) {
  // -phi projects as +phi with 10000000 m added to the northing, and that
  // northing reads back as -phi.  Points on both paths: 1 and 20 deg lie
  // outside the series disks, 45 deg inside the forward disk of ellipsoid 2.
  for (std::int32_t k = 2; k <= 3; ++k) {
    for (const double deg : {1.0, 20.0, 45.0}) {
      const Plane north = forward(k, deg * kDeg, 2.0 * kDeg);
      const Plane south = forward(k, -deg * kDeg, 2.0 * kDeg);
      EXPECT_NEAR(south.x, 10000000.0 + north.x, 1e-6) << k << " " << deg;
      EXPECT_EQ(south.y, north.y);
      const Geo back_north = inverse(k, north.x, north.y);
      const Geo back_south = inverse(k, south.x, south.y);
      EXPECT_NEAR(back_south.lat, -back_north.lat, 1e-15);
      EXPECT_NEAR(back_south.lon, back_north.lon, 1e-15);
      EXPECT_NEAR(back_south.lat, -deg * kDeg, 1e-9);  // both paths meet to 6 mm
    }
  }
}

TEST(TmProject, RoundTrip) {
  // 60 deg N, 2 deg east of the axis, returns to 1e-9 degree.  Over the whole
  // domain the round trip returns to 2e-9 degree (measured 1.8e-9): the
  // polynomial of latitude_from_isometric that the inverse series ends in
  // departs from the exact inverse by up to 0.2 mm (1.8e-9 degree of
  // latitude) where its degree rule truncates it, e.g. at 63 and 67 deg N.
  const Plane p60 = forward(1, 60.0 * kDeg, 2.0 * kDeg);
  const Geo g60 = inverse(1, p60.x, p60.y);
  EXPECT_NEAR(g60.lat / kDeg, 60.0, 1e-9);
  EXPECT_NEAR(g60.lon / kDeg, 2.0, 1e-9);

  for (std::int32_t k = 1; k <= 3; ++k) {
    for (double lat = 57.0; lat <= 72.0; lat += 0.25) {
      for (double lon = -6.0; lon <= 6.0; lon += 0.5) {
        const Plane p = forward(k, lat * kDeg, lon * kDeg);
        const Geo g = inverse(k, p.x, p.y);
        EXPECT_NEAR(g.lat / kDeg, lat, 2e-9) << k << " " << lat << " " << lon;
        EXPECT_NEAR(g.lon / kDeg, lon, 2e-9) << k << " " << lat << " " << lon;
      }
    }
  }
}

TEST(TmProject, RigorousAtThirtyNorth) {
  // W lies above every forward limit: the result is tm_rigorous's.
  for (std::int32_t k = 1; k <= 3; ++k) {
    const Ellipsoid& el = ellipsoid(k);
    const double k0 = k == 1 ? 1.0 : 0.9996;
    const double fe = k == 1 ? 0.0 : 500000.0;
    double lat = 30.0 * kDeg;
    double lon = 0.0;
    double x = 0.0;
    double y = 0.0;
    tm_rigorous(el.a, el.f, 0, k0, fe, lat, lon, x, y);
    if (k == 1) x -= kNorthing58;
    const Plane p = forward(k, 30.0 * kDeg, 0.0);
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
  }
}

// tm_rigorous against GeographicLib's exact transverse Mercator.
TEST(TmRigorous, AgainstExactProjection) {
  struct Case {
    std::int32_t k;
    double k0;
    double fe;
    double northing_origin;
  };
  const Case cases[] = {
      {1, 1.0, 0.0, 0.0},  // national axis, northing from 58 deg N
      {2, 0.9996, 500000.0, 0.0},
      {3, 0.9996, 500000.0, 0.0},
  };
  for (const Case& c : cases) {
    const Ellipsoid& el = ellipsoid(c.k);
    const GeographicLib::TransverseMercatorExact exact(el.a, el.f, c.k0);
    double x_origin = 0.0;
    double y_origin = 0.0;
    if (c.k == 1) exact.Forward(0.0, 58.0, 0.0, y_origin, x_origin);
    double worst = 0.0;
    for (double lat = 57.0; lat <= 72.0; lat += 0.5) {
      for (double lon = -6.0; lon <= 6.0; lon += 0.5) {
        double ex = 0.0;
        double ey = 0.0;
        exact.Forward(0.0, lat, lon, ey, ex);
        double phi = lat * kDeg;
        double lam = lon * kDeg;
        double x = 0.0;
        double y = 0.0;
        tm_rigorous(el.a, el.f, 0, c.k0, c.fe, phi, lam, x, y);
        worst = std::max(worst, std::hypot(x - ex, y - c.fe - ey));
        if (c.k == 1) {
          // the northing counted from 58 deg N in both
          EXPECT_NEAR(x - kNorthing58, ex - x_origin, 0.1e-3) << lat << " " << lon;
        }
        double phi2 = 0.0;
        double lam2 = 0.0;
        double xe = ex;
        double ye = ey + c.fe;
        tm_rigorous(el.a, el.f, 1, c.k0, c.fe, phi2, lam2, xe, ye);
        // back to the exact input: 0.1 mm is 9e-10 degree of latitude
        EXPECT_NEAR(phi2 / kDeg, lat, 1e-9) << c.k << " " << lat << " " << lon;
        EXPECT_NEAR(lam2 / kDeg, lon, 2e-9) << c.k << " " << lat << " " << lon;
      }
    }
    EXPECT_LT(worst, 0.1e-3) << "k " << c.k;
  }
}

}  // namespace
}  // namespace fylk

namespace fylk {
namespace {

// The interleaved summation of the series against Horner's rule over all
// terms, on every ellipsoid and both directions, over the whole area the
// series serves (and beyond, where both take the closed form): the same
// codes, plane coordinates within 1e-6 m and geographic ones within 1e-11
// degree; the largest differences are reported.
TEST(TmProject, InterleavedSeriesAgreesWithHornersRule) {
  double largest_plane = 0.0, largest_degrees = 0.0;
  for (std::int32_t k = 1; k <= 3; ++k) {
    for (double lat = -5.0; lat <= 89.0; lat += 0.37) {
      for (double lon = -40.0; lon <= 40.0; lon += 0.53) {
        double x = 0, y = 0, hx = 0, hy = 0;
        const std::int32_t code = tm_project(k, 1, lat * kDeg, lon * kDeg, x, y);
        ASSERT_EQ(code, tm_project_horner(k, 1, lat * kDeg, lon * kDeg, hx, hy)) << k;
        if (code != 0) continue;
        const double d = std::max(std::abs(x - hx), std::abs(y - hy));
        ASSERT_LE(d, 1e-6) << "k " << k << " lat " << lat << " lon " << lon;
        largest_plane = std::max(largest_plane, d);
        double p = 0, q = 0, hp = 0, hq = 0;
        const std::int32_t back = tm_project(k, 2, hx, hy, p, q);
        ASSERT_EQ(back, tm_project_horner(k, 2, hx, hy, hp, hq)) << k;
        if (back != 0) continue;
        const double g = std::max(std::abs(p - hp), std::abs(q - hq)) / kDeg;
        ASSERT_LE(g, 1e-11) << "k " << k << " x " << hx << " y " << hy;
        largest_degrees = std::max(largest_degrees, g);
      }
    }
  }
  RecordProperty("largest_plane_m", std::to_string(largest_plane));
  RecordProperty("largest_geographic_deg", std::to_string(largest_degrees));
  std::printf("tm_project against Horner's rule: largest differences %.3g m, %.3g degree\n",
              largest_plane, largest_degrees);
}

}  // namespace
}  // namespace fylk
