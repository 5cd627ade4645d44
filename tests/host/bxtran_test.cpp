// The exported bxtran, bound by name as a host binds it.
#include <GeographicLib/Geocentric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

// Runs bxtran from a loaded library, once per entry of kBothBases, and checks it against
// GeographicLib. One test converts geodetic to Cartesian, feeds that result back for the inverse,
// then provokes two error codes.
class ExportedBxtran : public testing::TestWithParam<Basis> {};

TEST_P(ExportedBxtran, BothDirectionsAndTheErrorArgument) {
  LoadedLibrary lib(GetParam());
  double a = 6378137.0, f = 0.003352810681;
  double lat = 1.03, lon = 0.1, h = 250.0, x = 0, y = 0, z = 0;
  // 99 is neither success nor an expected code, so a call that never writes the argument fails the
  // assertion.
  int32_t error = 99;
  lib->bxtran(&a, &f, &lat, &lon, &h, &x, &y, &z, &error);
  ASSERT_EQ(error, 0);
  double ox, oy, oz;
  // Forward takes degrees, bxtran radians: 1.03 rad becomes about 59.01.
  GeographicLib::Geocentric(a, f).Forward(1.03 * 180 / std::numbers::pi, 0.1 * 180 / std::numbers::pi, 250.0, ox, oy, oz);
  EXPECT_NEAR(x, ox, 1e-4);
  EXPECT_NEAR(y, oy, 1e-4);
  EXPECT_NEAR(z, oz, 1e-4);

  // No argument names the direction; here the geodetic triple is zero and x, y, z still hold the
  // forward result.
  double lat2 = 0.0, lon2 = 0.0, h2 = 0.0;
  error = 99;
  lib->bxtran(&a, &f, &lat2, &lon2, &h2, &x, &y, &z, &error);
  ASSERT_EQ(error, 0);
  EXPECT_NEAR(lat2, 1.03, 1e-12);
  EXPECT_NEAR(lon2, 0.1, 1e-12);
  EXPECT_NEAR(h2, 250.0, 1e-6);

  // A latitude beyond 1.58 rad: code 63 in the error argument, X, Y, Z kept.
  double bad_lat = 1.5800001;
  const double x_before = x;
  lib->bxtran(&a, &f, &bad_lat, &lon, &h, &x, &y, &z, &error);
  EXPECT_EQ(error, 63);
  EXPECT_EQ(x, x_before);

  // Latitude is valid again, and error still holds 63, so 61 must come from this call.
  double bad_a = 5999999.9;
  lib->bxtran(&bad_a, &f, &lat, &lon, &h, &x, &y, &z, &error);
  EXPECT_EQ(error, 61);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ExportedBxtran, testing::ValuesIn(kBothBases),
                         [](const auto& info) {
                           return std::string(LoadedLibrary::name(info.param));
                         });

}  // namespace
}  // namespace fylktest
