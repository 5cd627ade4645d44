// normalise_utm_zone: the regular zones, the widened zone 32, the zones
// north of 72 deg N, and the end of the repetition for every input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "change_axis.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

constexpr double kDeg = 1 / 57.2957795131;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Plane {
  double x, y;
};

// The UTM position of (lat, lon) degrees in plain zone z of datum d.
Plane utm(std::int32_t datum, std::int32_t zone, double lat, double lon) {
  const double meridian = ((zone - 31) * 6 + 3) * kDeg;
  Plane p{kNaN, kNaN};
  EXPECT_EQ(tm_project(datum == 1 ? 2 : 3, 1, lat * kDeg, lon * kDeg - meridian, p.x, p.y), 0);
  return p;
}

struct ZoneCase {
  std::int32_t datum;
  double lat, lon;  // degrees
  std::int32_t zone, expected;  // plain zone numbers
};

// Each point is given in `zone`; the result is compared with the direct
// projection in the expected zone (the neighbour polynomials reach 71 mm at
// the edges of their domain, the general path a few mm at 17 deg).
TEST(NormaliseUtmZone, ZoneOfTheLongitudeAndTheExceptions) {
  const ZoneCase cases[] = {
      {1, 65, 11, 33, 32},   // 1 deg west of the west edge of zone 33
      {1, 65, 13, 32, 33},
      {1, 60, 4, 31, 32},    // widened zone 32
      {1, 60, 2, 31, 31},    // west of the meridian of zone 31
      {1, 55, 4, 31, 31},    // south of 56 deg N
      {1, 65, 4, 31, 31},    // north of 64 deg N
      {1, 60, 5, 33, 32},    // carried into zone 31, then widened zone 32
      {1, 74, 22, 34, 35},   // north of 72 deg N, east of the meridian
      {1, 74, 20, 34, 33},   // west of it
      {1, 74, 8, 32, 31},
      {1, 75, 40, 36, 37},
      {1, 71, 22, 34, 34},   // south of 72 deg N
      {1, 74, 16, 32, 33},   // regular move, zone 33 is used up north
      {1, 64.5, 13, 31, 33}, // two zones on
      {1, 62, 20, 31, 34},   // three zones on
      {1, 62, 25, 31, 35},   // three and one more
      {1, 62, -3, 33, 30},   // three zones back, then one more
      {1, 60, -2, 31, 30},
      {2, 60, 4, 31, 32},
      {2, 65, 11, 33, 32},
      {2, 74, 22, 34, 35},
      {2, 74, 8, 32, 31},
      {2, 62, 20, 31, 34},
  };
  for (const ZoneCase& c : cases) {
    const std::int32_t base = c.datum == 2 ? 100 : 0;
    const Plane in = utm(c.datum, c.zone, c.lat, c.lon);
    const Plane expected = utm(c.datum, c.expected, c.lat, c.lon);
    double x = in.x, y = in.y, x_out = 0, y_out = 0;
    std::int32_t zone_out = 0;
    normalise_utm_zone(c.datum, c.zone + base, zone_out, x, y, x_out, y_out);
    EXPECT_EQ(zone_out, c.expected + base) << c.lat << " " << c.lon << " zone " << c.zone;
    EXPECT_NEAR(x_out, expected.x, 0.1) << c.lat << " " << c.lon;
    EXPECT_NEAR(y_out, expected.y, 0.1) << c.lat << " " << c.lon;
    EXPECT_EQ(x, x_out);  // the caller's position follows the zone
    EXPECT_EQ(y, y_out);
  }
}

TEST(NormaliseUtmZone, PointInItsZoneIsLeftAsItIs) {
  const Plane in = utm(1, 32, 61.0, 8.0);
  double x = in.x, y = in.y, x_out = 0, y_out = 0;
  std::int32_t zone_out = 0;
  normalise_utm_zone(1, 32, zone_out, x, y, x_out, y_out);
  EXPECT_EQ(zone_out, 32);
  EXPECT_EQ(x_out, in.x);
  EXPECT_EQ(y_out, in.y);
}

struct EndCase {
  std::int32_t datum, zone;
  double x, y;
  std::int32_t expected;
};

// The repetition ends for every input.  At 6000000 m the border curve of
// zone 31 lies 41 mm (ED50) or 15 mm (EUREF89) from the border as the
// neighbour polynomial maps it: a point just east of the curve goes to
// zone 32, where it lies west of the curve, and back, without end unless
// the reversal is caught; it stays in the zone it has reached.
TEST(NormaliseUtmZone, RepetitionEndsForEveryInput) {
  const EndCase cases[] = {
      {1, 31, 6000000.0, 696113.5162427777, 32},
      {1, 32, 6000000.0, 303886.48375722236, 31},
      {2, 131, 6000000.0, 696098.49722583045, 132},
      {2, 132, 6000000.0, 303901.50277416961, 131},
      {1, 31, kNaN, 700000.0, 31},
      {1, 31, 7000000.0, kNaN, 31},
      {1, 31, kInf, 700000.0, 31},
      {1, 33, 7000000.0, kInf, 33},
      {1, 33, 7000000.0, -kInf, 33},
      {1, 33, 7000000.0, 1e12, 0},  // absurd: any zone, but an end
      {2, 133, -1e12, 1e12, 0},
      {1, 60, 7000000.0, 2000000.0, 60},  // zone 61 would be beyond the zones
      {1, 1, 7000000.0, -1000000.0, 1},
  };
  for (const EndCase& c : cases) {
    double x = c.x, y = c.y, x_out = 0, y_out = 0;
    std::int32_t zone_out = 0;
    normalise_utm_zone(c.datum, c.zone, zone_out, x, y, x_out, y_out);
    if (c.expected == 0) {
      const std::int32_t base = c.datum == 2 ? 100 : 0;
      EXPECT_GE(zone_out, base + 1);
      EXPECT_LE(zone_out, base + 60);
    } else {
      EXPECT_EQ(zone_out, c.expected) << c.zone << " " << c.x << " " << c.y;
    }
  }
  // The oscillating points land where one step takes them.
  double x = 6000000.0, y = 696113.5162427777, x_out = 0, y_out = 0, xc = 0, yc = 0;
  std::int32_t zone_out = 0;
  normalise_utm_zone(1, 31, zone_out, x, y, x_out, y_out);
  ASSERT_EQ(change_axis(31, 32, 6000000.0, 696113.5162427777, xc, yc), 0);
  EXPECT_EQ(x_out, xc);
  EXPECT_EQ(y_out, yc);
}

// A datum other than 1 or 2, or a zone number of the other datum, leaves the
// point where it is.
TEST(NormaliseUtmZone, UnknownDatumOrZoneReturnsTheInput) {
  const EndCase cases[] = {{3, 31, 7000000.0, 900000.0, 31},  {0, 131, 7000000.0, 900000.0, 131},
                           {2, 31, 7000000.0, 900000.0, 31},  {1, 131, 7000000.0, 900000.0, 131},
                           {1, 0, 7000000.0, 900000.0, 0},    {2, 161, 7000000.0, 900000.0, 161}};
  for (const EndCase& c : cases) {
    double x = c.x, y = c.y, x_out = 0, y_out = 0;
    std::int32_t zone_out = 0;
    normalise_utm_zone(c.datum, c.zone, zone_out, x, y, x_out, y_out);
    EXPECT_EQ(zone_out, c.expected);
    EXPECT_EQ(x_out, c.x);
    EXPECT_EQ(y_out, c.y);
  }
}

}  // namespace
}  // namespace fylk
