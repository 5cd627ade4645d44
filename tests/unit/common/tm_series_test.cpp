// The series of tm_project against tm_rigorous, the path it stands in for:
// the tabled coefficients, the agreement over Norway and over the disks the
// series serves, and the points handed to tm_rigorous.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "grid_constants.hpp"
#include "meridian.hpp"
#include "tm_project.hpp"
#include "tm_series_coefficients.hpp"

namespace fylk {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The grid and series constants of the projection, one row per ellipsoid.
struct Grid {
  double k0, fe, northing_origin;
  double q0;          // forward centre
  double x0, s;       // inverse centre and scale
  double fwd_limit, fwd_n0, fwd_n1;
  double inv_limit, inv_n0, inv_n1;
  std::span<const double> fwd, inv;
};

const Grid kGrids[3] = {
    {1.0, 0.0, kNorthing58, 1.500394111116, 779975.11661, 3000000.0, 0.14, 10, 29, 0.11, 12, 85,
     kTmSeriesForwardBessel, kTmSeriesInverseBessel},
    {0.9996, 500000.0, 0.0, 1.50035017709, 7208634.84098, 2998800.0, 0.2, 8, 106, 0.2, 12, 92,
     kTmSeriesForwardInternational, kTmSeriesInverseInternational},
    {0.9996, 500000.0, 0.0, 1.500375911195, 6985589.2151, 3498600.0, 0.11, 11, 59, 0.26, 12, 109,
     kTmSeriesForwardGrs80, kTmSeriesInverseGrs80},
};

// Whether the series serves |w|^2 = w2: below the limit, and its term count
// within the segment.
bool served(double w2, double limit, double n0, double n1, std::span<const double> segment) {
  return w2 < limit && static_cast<std::size_t>(n0 + n1 * w2) + 2 < segment.size();
}

struct Plane {
  double x, y;
};
struct Geo {
  double lat, lon;
};

Plane rigorous_forward(std::int32_t k, double lat, double lon) {
  const Grid& g = kGrids[k - 1];
  const Ellipsoid& el = ellipsoid(k);
  Plane p{};
  tm_rigorous(el.a, el.f, 0, g.k0, g.fe, lat, lon, p.x, p.y);
  p.x -= g.northing_origin;
  return p;
}

Geo rigorous_inverse(std::int32_t k, double x, double y) {
  const Grid& g = kGrids[k - 1];
  const Ellipsoid& el = ellipsoid(k);
  Geo geo{};
  double xe = x + g.northing_origin;
  tm_rigorous(el.a, el.f, 1, g.k0, g.fe, geo.lat, geo.lon, xe, y);
  return geo;
}

// Ground distance (m) between two nearby positions.
double ground(std::int32_t k, Geo a, Geo b) {
  const double r = ellipsoid(k).a;
  return std::hypot((a.lat - b.lat) * r, (a.lon - b.lon) * r * std::cos(a.lat));
}

TEST(TmSeries, FirstCoefficientsAreTheTaylorCoefficients) {
  struct Case {
    const char* segment;
    std::span<const double> gamma;
    double g0, g1, g2, g3;
  };
  const Case cases[] = {
      {"forward 1", kTmSeriesForwardBessel, 0.061150614885264, 0.42378150437, -0.38407647741,
       0.1815404434},
      {"forward 2", kTmSeriesForwardInternational, 0.56530893454328, 0.42378995698,
       -0.38408413808, 0.18154362317},
      {"forward 3", kTmSeriesForwardGrs80, 1.0, 0.7496413029855, -0.67940575038, 0.3211326500336},
      {"inverse 1", kTmSeriesInverseBessel, 1.500394111116, 1.110016239886, 0.558347249675,
       0.415232853785},
      {"inverse 2", kTmSeriesInverseInternational, 1.50035017709, 1.10983817763, 0.5581681305,
       0.415033414008},
      {"inverse 3", kTmSeriesInverseGrs80, 1.4208129098, 1.205508574, 0.6474280264, 0.5238722699},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.gamma[0], c.g0, 1e-8) << c.segment;
    EXPECT_NEAR(c.gamma[1], c.g1, 1e-8) << c.segment;
    EXPECT_NEAR(c.gamma[2], c.g2, 1e-8) << c.segment;
    EXPECT_NEAR(c.gamma[3], c.g3, 1e-8) << c.segment;
  }
}

TEST(TmSeries, AgreesWithRigorousOverNorway) {
  // Forward within 0.05 mm.  Inverse within 0.22 mm rather than 0.2 mm: the
  // series itself stays within 0.01 mm, but the inverse ends in the
  // polynomial of latitude_from_isometric, whose degree rule leaves up to
  // 0.195, 0.202 and 0.206 mm on ellipsoids 1, 2, 3 (at 62.8 and 67 deg N);
  // measured totals 0.197, 0.204, 0.212 mm.
  for (std::int32_t k = 1; k <= 3; ++k) {
    double worst_forward = 0.0;
    double worst_inverse = 0.0;
    for (double lat = 57.0; lat <= 72.0; lat += 0.1) {
      for (double lon = -6.0; lon <= 6.0; lon += 0.25) {
        const Plane r = rigorous_forward(k, lat * kDeg, lon * kDeg);
        Plane p{};
        ASSERT_EQ(tm_project(k, 1, lat * kDeg, lon * kDeg, p.x, p.y), 0);
        worst_forward = std::max(worst_forward, std::hypot(p.x - r.x, p.y - r.y));

        const Geo rg = rigorous_inverse(k, r.x, r.y);
        Geo g{};
        ASSERT_EQ(tm_project(k, 2, r.x, r.y, g.lat, g.lon), 0);
        worst_inverse = std::max(worst_inverse, ground(k, g, rg));
      }
    }
    EXPECT_LT(worst_forward, 0.05e-3) << "k " << k;
    EXPECT_LT(worst_inverse, 0.22e-3) << "k " << k;
  }
}

TEST(TmSeries, AgreesWithRigorousOverTheServedDisks) {
  // Within 9 deg of the central meridian the series keeps to 2 cm of
  // tm_rigorous everywhere it serves (measured 2.4, 3.2, 0.7 mm forward,
  // 0.2, 0.21, 1.4 mm inverse).  Farther out, at the rim of the disks (up to
  // 50 deg from the central meridian), tm_rigorous is no longer conformal:
  // it departs from an exact transverse Mercator by up to 0.4, 5.3 and 0.5 m
  // in a way that no power series in w can follow (the series, fitted to
  // tm_rigorous, is 0.04, 1.7 and 0.08 m from the exact projection at the
  // same points); there the differences reach 0.44, 6.3, 0.47 m forward and
  // 12, 26, 149 mm inverse.
  struct Bound {
    double forward, inverse;  // m
  };
  const Bound whole_disk[3] = {{0.45, 0.013}, {6.4, 0.027}, {0.48, 0.15}};
  for (std::int32_t k = 1; k <= 3; ++k) {
    const Grid& g = kGrids[k - 1];
    double near_forward = 0.0;
    double far_forward = 0.0;
    for (double lat = 20.0; lat <= 88.0; lat += 0.5) {
      for (double lon = -60.0; lon <= 60.0; lon += 1.0) {
        const double q = isometric_latitude(lat * kDeg, k);
        const double u = 0.5 * (q - g.q0);
        const double v = 0.5 * lon * kDeg;
        if (!served(u * u + v * v, g.fwd_limit, g.fwd_n0, g.fwd_n1, g.fwd)) continue;
        const Plane r = rigorous_forward(k, lat * kDeg, lon * kDeg);
        Plane p{};
        ASSERT_EQ(tm_project(k, 1, lat * kDeg, lon * kDeg, p.x, p.y), 0);
        const double d = std::hypot(p.x - r.x, p.y - r.y);
        if (std::abs(lon) <= 9.0) near_forward = std::max(near_forward, d);
        far_forward = std::max(far_forward, d);
      }
    }
    EXPECT_LT(near_forward, 0.02) << "k " << k;
    EXPECT_LT(far_forward, whole_disk[k - 1].forward) << "k " << k;

    double near_inverse = 0.0;
    double far_inverse = 0.0;
    for (double u = -0.52; u <= 0.52; u += 0.01) {
      for (double v = -0.52; v <= 0.52; v += 0.01) {
        if (!served(u * u + v * v, g.inv_limit, g.inv_n0, g.inv_n1, g.inv)) continue;
        const double x = g.x0 + g.s * u;
        const double y = g.fe + g.s * v;
        const Geo r = rigorous_inverse(k, x, y);
        Geo p{};
        ASSERT_EQ(tm_project(k, 2, x, y, p.lat, p.lon), 0);
        const double d = ground(k, p, r);
        if (std::abs(r.lon) <= 9.0 * kDeg) near_inverse = std::max(near_inverse, d);
        far_inverse = std::max(far_inverse, d);
      }
    }
    EXPECT_LT(near_inverse, 0.02) << "k " << k;
    EXPECT_LT(far_inverse, whole_disk[k - 1].inverse) << "k " << k;
  }
}

TEST(TmSeries, PointsBeyondTheSegmentGoToRigorous) {
  // Just inside the series limit the term count n + 3 exceeds the segment on
  // five segments: those points are computed by tm_rigorous.  u is chosen
  // with |w|^2 = u^2 between the last served value and the limit.
  struct Case {
    std::int32_t k;
    std::int32_t direction;
    double w2;
  };
  const Case cases[] = {
      {1, 1, 0.12}, {2, 1, 0.199}, {1, 2, 0.1}, {2, 2, 0.19}, {3, 2, 0.255},
  };
  for (const Case& c : cases) {
    const Grid& g = kGrids[c.k - 1];
    const double u = -std::sqrt(c.w2);
    if (c.direction == 1) {
      const double lat = latitude_from_isometric(g.q0 + 2.0 * u, c.k);
      const Plane r = rigorous_forward(c.k, lat, 0.0);
      Plane p{};
      ASSERT_EQ(tm_project(c.k, 1, lat, 0.0, p.x, p.y), 0);
      EXPECT_EQ(p.x, r.x) << c.k;
      EXPECT_EQ(p.y, r.y) << c.k;
    } else {
      const double x = g.x0 + g.s * u;
      const Geo r = rigorous_inverse(c.k, x, g.fe);
      Geo p{};
      ASSERT_EQ(tm_project(c.k, 2, x, g.fe, p.lat, p.lon), 0);
      EXPECT_EQ(p.lat, r.lat) << c.k;
      EXPECT_EQ(p.lon, r.lon) << c.k;
    }
  }
}

}  // namespace
}  // namespace fylk
