// The county area test and fylkold's common-point listing through the loaded
// libraries, as a host binds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

// The fixture keeps no state: the test body loads its own library for the basis it is given.
class CountyArea : public testing::TestWithParam<Basis> {};

TEST_P(CountyArea, PointTestAndPolygon) {
  LoadedLibrary lib(GetParam());
  struct Case {
    double lat_deg, lon_deg;
    int32_t inside;
  };
  // Expected flags are 1 inside and -1 outside. The last latitude, 57.7577, is just 0.0003 degrees
  // south of the polygon's first vertex at 57.758.
  const Case cases[] = {{59.0, 6.0, 1}, {58.27, 6.42, 1}, {61.0, 6.0, -1}, {57.7577, 5.4, -1}};
  for (const auto& c : cases) {
    const double lat = c.lat_deg / 57.29577951, lon = c.lon_deg / 57.29577951;
    int32_t inside = 0;
    lib->finomr(&lat, &lon, &inside);
    EXPECT_EQ(inside, c.inside) << c.lat_deg << " " << c.lon_deg;
    // With a nonzero latitude finomr2 must agree with finomr and leave nvert at its preset -1.
    double poly_lat[7] = {}, poly_lon[7] = {};
    int32_t inside2 = 0, nvert = -1;
    lib->finomr2(&lat, &lon, &inside2, poly_lat, poly_lon, &nvert);
    EXPECT_EQ(inside2, c.inside);
    EXPECT_EQ(nvert, -1);
  }
  // A latitude of exactly zero asks for the polygon instead: nvert becomes 7 and the preset 5 in
  // inside survives.
  const double zero = 0.0, lon = 0.1;
  double poly_lat[7] = {}, poly_lon[7] = {};
  int32_t inside = 5, nvert = 0;
  lib->finomr2(&zero, &lon, &inside, poly_lat, poly_lon, &nvert);
  EXPECT_EQ(nvert, 7);
  EXPECT_EQ(inside, 5);
  // The vertices are single-precision values widened to double, so 57.758 is compared as
  // 57.757999420166016.
  EXPECT_EQ(poly_lat[0], 57.757999420166016);
  EXPECT_EQ(poly_lat[3], 59.98619842529297);
  EXPECT_EQ(poly_lon[4], static_cast<double>(4.1569f));
  // The seventh vertex repeats the first, closing a ring of six corners.
  EXPECT_EQ(poly_lat[6], poly_lat[0]);
  EXPECT_EQ(poly_lon[6], poly_lon[0]);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, CountyArea, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

TEST(CommonPointListing, WrittenByTheLoadedLibrary) {
  LoadedLibrary lib(Basis::Old);
  const std::string path = testing::TempDir() + "fylk_host_listing.txt";
  const auto len = static_cast<int16_t>(path.size());
  int16_t error = -1;
  lib->SkrivFellespkt(path.data(), &len, &error);
  ASSERT_EQ(error, 0);
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  std::string first_point;
  while (std::getline(in, line)) {
    if (++lines == 3) first_point = line;
  }
  EXPECT_EQ(lines, 800);
  EXPECT_EQ(first_point.substr(0, 8), "C40T0242");
  EXPECT_EQ(first_point.size(), 44u);
  std::remove(path.c_str());

  // Error still holds 0 from the first call, so the 1 must come from refusing this length.
  const int16_t too_long = 128;
  lib->SkrivFellespkt(path.data(), &too_long, &error);
  EXPECT_EQ(error, 1);
}

}  // namespace
}  // namespace fylktest
