// grmise: degrees, minutes and seconds of an angle in seconds of arc.
#include "grmise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fylk {
namespace {

constexpr double kZeroSeconds = 9.999999974752427e-07;      // 1e-6f
constexpr double kCarriedSeconds = 1.0000000116860974e-07;  // 1e-7f
constexpr double kInf = std::numeric_limits<double>::infinity();

double angle(double d, double m, double s) { return d * 3600.0 + m * 60.0 + s; }

TEST(Grmise, SplitsReplacesZeroAndCarries) {
  struct Case {
    double angle;
    int degrees, minutes;
    double seconds;
  };
  const Case cases[] = {
      {angle(10, 5, 30.5), 10, 5, 30.5},
      {-angle(1, 2, 5.5), -1, -2, -5.5},
      {0.0, 0, 0, kZeroSeconds},
      {3600.0, 1, 0, kZeroSeconds},
      {-3600.0, -1, 0, kZeroSeconds},
      {angle(0, 0, 59.99994), 0, 0, 59.99994},  // just below the carry limit
      {angle(10, 5, 59.99997), 10, 6, kCarriedSeconds},
      {angle(10, 59, 59.99997), 11, 0, kCarriedSeconds},  // carries into the degrees
      {-angle(10, 59, 59.99997), -10, -59, -59.99997},    // no carry when negative
      {angle(32767, 0, 10), 32767, 0, 10.0},
      {-angle(32767, 59, 59), -32767, -59, -59.0},
  };
  for (const Case& c : cases) {
    const AngleParts p = grmise(c.angle);
    EXPECT_EQ(p.degrees, c.degrees) << c.angle;
    EXPECT_EQ(p.minutes, c.minutes) << c.angle;
    EXPECT_NEAR(p.seconds, c.seconds, 1e-9 * (1 + std::fabs(c.seconds))) << c.angle;
  }
  EXPECT_EQ(grmise(0.0).seconds, kZeroSeconds);
  EXPECT_EQ(grmise(angle(10, 5, 59.99997)).seconds, kCarriedSeconds);
}

// Angles whose degrees do not fit in 16 bits, and NaN or infinite angles, are
// not split: 0 degrees, 0 minutes and the angle as seconds.
TEST(Grmise, AnglesBeyondSixteenBitDegreesComeBackWhole) {
  const double cases[] = {
      angle(32767, 59, 59.99997),  // the carry would give 32768
      angle(32768, 0, 0),         -angle(32768, 0, 0), 1e300, -1e300, kInf, -kInf};
  for (const double a : cases) {
    const AngleParts p = grmise(a);
    EXPECT_EQ(p.degrees, 0) << a;
    EXPECT_EQ(p.minutes, 0) << a;
    EXPECT_EQ(p.seconds, a) << a;
  }
  const AngleParts nan = grmise(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan.degrees, 0);
  EXPECT_EQ(nan.minutes, 0);
  EXPECT_TRUE(std::isnan(nan.seconds));
}

}  // namespace
}  // namespace fylk
