// merskl, grmise and T844 as a host calls them: what each entry point writes
// and what it leaves alone, in both deliverables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

// Outputs are preset to these values, which no expected result equals, so one that still holds its
// sentinel was not written.
constexpr double kSentinel = -12345.0;
constexpr int16_t kSentinel16 = -999;

class Utilities : public testing::TestWithParam<Basis> {};

// The written cases lie on the central meridian, where convergence is exactly 0. The scale is in
// parts per million from 1: UTM's 0.9996 gives (0.9996 - 1) * 1e6 = -400, and a factor of 1 gives
// 0.
TEST_P(Utilities, MersklWritesOnlyForKnownSystemsAndAxes) {
  LoadedLibrary lib(GetParam());
  const double lat = 1.05, oslo = 0.1871502013, utm9 = 0.1570796327;
  struct Case {
    int16_t system, axis_or_zone;
    double lon;
    bool written;
    double convergence, scale;
  };
  const Case cases[] = {
      {1, 3, oslo, true, 0.0, 0.0},     {2, 32, utm9, true, 0.0, -400.0},
      {3, 32, utm9, true, 0.0, -400.0}, {0, 3, oslo, false, 0, 0},
      {4, 32, utm9, false, 0, 0},       {1, 0, oslo, false, 0, 0},
      {1, 9, oslo, false, 0, 0},        {-1, 3, oslo, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Set afresh for each case, so a value written by an earlier case cannot pass for one written
    // by this case.
    double convergence = kSentinel, scale = kSentinel;
    lib->merskl(&c.system, &lat, &c.lon, &c.axis_or_zone, &convergence, &scale);
    if (c.written) {
      EXPECT_EQ(convergence, c.convergence) << c.system << "/" << c.axis_or_zone;
      EXPECT_NEAR(scale, c.scale, 1e-6) << c.system << "/" << c.axis_or_zone;
    } else {
      EXPECT_EQ(convergence, kSentinel) << c.system << "/" << c.axis_or_zone;
      EXPECT_EQ(scale, kSentinel) << c.system << "/" << c.axis_or_zone;
    }
  }
}

TEST_P(Utilities, GrmiseWritesAllThree) {
  LoadedLibrary lib(GetParam());
  // The angle is in seconds: 36330.5 is 10 * 3600 + 330.5, and 330.5 is 5 * 60 + 30.5.
  const double angles[] = {10 * 3600 + 5 * 60 + 30.5, std::numeric_limits<double>::quiet_NaN()};
  int16_t degrees = kSentinel16, minutes = kSentinel16;
  double seconds = kSentinel;
  lib->grmise(&angles[0], &degrees, &minutes, &seconds);
  EXPECT_EQ(degrees, 10);
  EXPECT_EQ(minutes, 5);
  EXPECT_DOUBLE_EQ(seconds, 30.5);
  // The outputs still hold 10, 5 and 30.5 from the first call, so the zeros show that a NaN angle
  // also writes degrees and minutes.
  lib->grmise(&angles[1], &degrees, &minutes, &seconds);
  EXPECT_EQ(degrees, 0);
  EXPECT_EQ(minutes, 0);
  EXPECT_TRUE(std::isnan(seconds));
}

TEST_P(Utilities, T844WritesTheSheetOnlyWhenItHasOne) {
  LoadedLibrary lib(GetParam());
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  struct Case {
    const char* name;
    double lat, lon;  // radians
    int16_t sheet, quadrant, status;
  };
  // Status -1 does not by itself mean that no sheet was written: 1812/1 has both, and only the
  // rows expecting sentinels leave sheet and quadrant alone. The 1213/3 pair straddles 20000":
  // 5.694 degrees is about 20498" and keeps 1213, while 5.5 degrees is 19800" and gives 1113.
  const Case cases[] = {
      {"Oslo", 59.914 * kRad, 10.752 * kRad, 1914, 4, 0},
      {"Andfjorden, coastal waters", 69.375 * kRad, 16.519 * kRad, 1333, 4, 0},
      {"1311/3, renumbered", 58.125 * kRad, 6.407 * kRad, 1311, 2, 2},
      {"1213/3 east of 20000\"", 59.125 * kRad, 5.694 * kRad, 1213, 2, 2},
      {"1213/3 west of 20000\"", 59.125 * kRad, 5.5 * kRad, 1113, 2, 2},
      {"Skagerrak, non-existent 1812/1", 58.875 * kRad, 10.532 * kRad, 1812, 1, -1},
      {"North Sea", 59.1 * kRad, 3.0 * kRad, 813, 2, -1},
      {"57 deg 48'", 57.8 * kRad, 6.0 * kRad, 1210, 1, -1},
      {"57 deg 24'", 57.4 * kRad, 6.0 * kRad, kSentinel16, kSentinel16, -1},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0.2, kSentinel16, kSentinel16, -1},
  };
  for (const Case& c : cases) {
    int16_t sheet = kSentinel16, quadrant = kSentinel16, status = kSentinel16;
    lib->T844(&c.lat, &c.lon, &sheet, &quadrant, &status);
    EXPECT_EQ(sheet, c.sheet) << c.name;
    EXPECT_EQ(quadrant, c.quadrant) << c.name;
    // No case expects the sentinel here, so T844 must write the status even for NaN.
    EXPECT_EQ(status, c.status) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, Utilities, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

}  // namespace
}  // namespace fylktest
