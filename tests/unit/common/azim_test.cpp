// azim: the local plane azimuth of the sector search.
#include <gtest/gtest.h>

#include <cmath>

#include "azim.hpp"

namespace fylk {
namespace {

TEST(Azim, ExactDirections) {
  struct Case {
    double dlat, dlon, az;
  };
  const Case cases[] = {
      {0.01, 0, 0},     // north
      {-0.01, 0, 180},  // south
      {0, 0, 0},        // coincident: taken as a hair to the north
  };
  for (const auto& c : cases) EXPECT_EQ(azim(59, 6, 59 + c.dlat, 6 + c.dlon), c.az);
  // On one parallel the latitude difference is taken as 1e-6 degree.
  const double east = azim(59, 6, 59, 6.02), west = azim(59, 6, 59, 5.98);
  EXPECT_LT(east, 90);
  EXPECT_GT(east, 89.99);
  EXPECT_GT(west, 270);
  EXPECT_LT(west, 270.01);
}

TEST(Azim, FollowsThePlaneBearingAllRound) {
  // Against the bearing of the plane vector (dlon cos(lat), dlat): within
  // the 0.43 degree of the cubic arctangent plus 0.01 degree for the scale,
  // never in the wrong quadrant, always in [0, 360).
  for (const double lat : {57.8, 58.5, 59.9}) {
    const double c = std::cos(lat * M_PI / 180);
    for (int deg = 0; deg < 360; ++deg) {
      const double b = (deg + 0.37) * M_PI / 180;
      const double r = 0.05;
      const double az = azim(lat, 6, lat + r * std::cos(b), 6 + r * std::sin(b) / c);
      ASSERT_GE(az, 0);
      ASSERT_LT(az, 360);
      double diff = az - (deg + 0.37);
      diff -= 360 * std::round(diff / 360);
      EXPECT_LT(std::fabs(diff), 0.44) << lat << " " << deg;
    }
  }
}

}  // namespace
}  // namespace fylk
