// The roads between the system types, end to end through the loaded
// libraries: round trips between every pair, the automatic zones, the county
// area on the roads between ED50 and EUREF89, the height model on the roads
// through EUREF89 geocentric, and the Tavi and local-plane roads.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/TransverseMercator.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

constexpr double kSecondsPerDegree = 3600.0;

struct System {
  int16_t type, zone;
  const char* label;
  bool geographic() const { return type == 2 || type == 5 || type == 6; }
};

const System kSystems[] = {
    {2, 0, "ED50 geographic"}, {3, 32, "ED50 UTM 32"},     {4, 1, "MRB axis 1"},
    {4, 2, "MRB axis 2"},      {5, 0, "MRB geographic"},   {6, 0, "EUREF89 geographic"},
    {7, 32, "EUREF89 UTM 32"}, {7, 31, "EUREF89 UTM 31"},  {8, 0, "EUREF89 geocentric"},
};

// EUREF89 positions (degrees) spread over the county's common points.
struct Place {
  double lat, lon;
};
const Place kCounty[] = {{58.97, 5.73}, {59.41, 5.27}, {58.45, 6.00}, {59.30, 6.50},
                         {59.70, 6.80}, {58.30, 6.60}, {58.80, 5.60}, {59.05, 6.25}};

class Chain : public testing::TestWithParam<Basis> {
 protected:
  LoadedLibrary lib{GetParam()};

  void SetUp() override {
    const std::string grid = source_dir() + "/data/LUVREF96.BIN";
    int16_t len = static_cast<int16_t>(grid.size()), error = -1;
    lib->InitLuTrans(grid.c_str(), &len, &error);
    ASSERT_EQ(error, 0) << "the shipped height grid " << grid;
  }

  struct Out {
    double n = 0, e = 0, h = 0;
    int16_t error = -999;
    int16_t zone = 0;
  };

  Out geo(System from, double n, double e, double h, System to) {
    Out o;
    o.zone = to.zone;
    lib->GeoTrans(&from.type, &from.zone, &n, &e, &h, &to.type, &o.zone, &o.n, &o.e, &o.h,
                  &o.error);
    return o;
  }

  // A county position in system s, from its EUREF89 geographic form.
  Out position_in(System s, Place p, double h) {
    return geo({6, 0, ""}, p.lat * kSecondsPerDegree, p.lon * kSecondsPerDegree, h, s);
  }
};

bool delivered(int16_t code) { return code <= 0 || code >= 200; }

TEST_P(Chain, EveryPairOfSystemsReturnsToTheStart) {
  const double geographic_tolerance = 1e-8 * kSecondsPerDegree;  // 1e-8 deg
  const double plane_tolerance = 0.001;                           // 1 mm
  for (const Place place : kCounty) {
    for (const System a : kSystems) {
      const Out start = position_in(a, place, 50.0);
      ASSERT_TRUE(delivered(start.error)) << a.label << " at " << place.lat << " " << place.lon
                                          << ": " << start.error;
      for (const System b : kSystems) {
        if (a.type == b.type && a.zone == b.zone) continue;
        const Out there = geo(a, start.n, start.e, start.h, b);
        ASSERT_TRUE(delivered(there.error))
            << a.label << " -> " << b.label << " at " << place.lat << " " << place.lon << ": "
            << there.error;
        const Out back = geo(b, there.n, there.e, there.h, a);
        ASSERT_TRUE(delivered(back.error)) << b.label << " -> " << a.label << ": " << back.error;
        const double tol = a.geographic() ? geographic_tolerance : plane_tolerance;
        const std::string where = std::string(a.label) + " -> " + b.label + " -> back at " +
                                  std::to_string(place.lat) + " " + std::to_string(place.lon);
        EXPECT_NEAR(back.n, start.n, tol) << where;
        EXPECT_NEAR(back.e, start.e, tol) << where;
        EXPECT_NEAR(back.h, start.h, 0.001) << where;
      }
    }
  }
}

TEST_P(Chain, AutomaticUtmZones) {
  struct Case {
    double lat, lon;
    int16_t zone;
  };
  // The widened zone 32 between 56 and 64 deg N, east of 3 deg E; the X band
  // north of 72 deg N; the regular zones elsewhere, west of Greenwich too.
  const Case cases[] = {{60.5, 4.5, 32}, {55.0, 4.5, 31}, {60.0, 2.0, 31}, {73.0, 5.0, 33},
                        {73.0, 15.0, 33}, {73.0, 25.0, 35}, {73.0, 35.0, 37}, {73.0, 40.0, 37},
                        {60.0, -3.0, 30}, {65.0, 13.0, 33}};
  for (const Case c : cases) {
    const Out utm = geo({6, 0, ""}, c.lat * kSecondsPerDegree, c.lon * kSecondsPerDegree, 0,
                        {7, 0, ""});
    EXPECT_EQ(utm.error, 0);
    EXPECT_EQ(utm.zone, c.zone) << c.lat << " " << c.lon;
    // The backward road from geocentric chooses the same zone.
    const Out xyz = geo({6, 0, ""}, c.lat * kSecondsPerDegree, c.lon * kSecondsPerDegree, 0,
                        {8, 0, ""});
    const Out utm2 = geo({8, 0, ""}, xyz.n, xyz.e, xyz.h, {7, 0, ""});
    EXPECT_EQ(utm2.zone, c.zone) << c.lat << " " << c.lon;
  }
}

TEST_P(Chain, UtmAgreesWithAnIndependentProjection) {
  const GeographicLib::TransverseMercator grs80(6378137.0, 1 / 298.257222101, 0.9996);
  const GeographicLib::TransverseMercator intl(6378388.0, 1 / 297.0, 0.9996);
  for (const Place p : {Place{58.5, 6.0}, Place{61.0, 9.5}, Place{69.5, 19.0}, Place{63.0, 4.0}}) {
    for (int16_t zone : {32, 33, 34}) {
      const double cm = (zone - 31) * 6 + 3;
      if (std::fabs(p.lon - cm) > 6) continue;
      double x, y;
      grs80.Forward(cm, p.lat, p.lon, y, x);
      const Out euref = geo({6, 0, ""}, p.lat * kSecondsPerDegree, p.lon * kSecondsPerDegree, 0,
                            {7, zone, ""});
      EXPECT_EQ(euref.error, 0);
      EXPECT_NEAR(euref.n, x, 1e-4) << p.lat << " " << p.lon << " zone " << zone;
      EXPECT_NEAR(euref.e, y + 500000, 1e-4);
      intl.Forward(cm, p.lat, p.lon, y, x);
      const Out ed50 = geo({2, 0, ""}, p.lat * kSecondsPerDegree, p.lon * kSecondsPerDegree, 0,
                           {3, zone, ""});
      EXPECT_EQ(ed50.error, 0);
      EXPECT_NEAR(ed50.n, x, 1e-4) << p.lat << " " << p.lon << " zone " << zone;
      EXPECT_NEAR(ed50.e, y + 500000, 1e-4);
    }
  }
}

TEST_P(Chain, CountyAreaGuardsOnlyTheRoadsBetweenEd50AndEuref89) {
  // Oslo lies far outside the county: ED50 <-> EUREF89 gives 90, ED50 ->
  // MRB 1948 does not test the county area.
  const double lat = 59.9 * kSecondsPerDegree, lon = 10.7 * kSecondsPerDegree;
  for (const System to : {System{6, 0, ""}, System{7, 32, ""}, System{8, 0, ""}})
    EXPECT_EQ(geo({2, 0, ""}, lat, lon, 0, to).error, 90) << to.type;
  for (const System from : {System{6, 0, ""}, System{7, 0, ""}}) {
    Out src = geo({6, 0, ""}, lat, lon, 0, from.type == 7 ? System{7, 32, ""} : from);
    EXPECT_EQ(geo(from.type == 7 ? System{7, 32, ""} : from, src.n, src.e, 0, {2, 0, ""}).error, 90);
  }
  EXPECT_EQ(geo({2, 0, ""}, lat, lon, 0, {4, 3, ""}).error, 0);
  // From MRB 1948 the county formula's own test reports 19.
  const Out axis3 = geo({2, 0, ""}, lat, lon, 0, {4, 3, ""});
  EXPECT_EQ(geo({4, 3, ""}, axis3.n, axis3.e, 0, {6, 0, ""}).error, 19);
}

TEST_P(Chain, FailedHeightLookupDeliversWithNZero) {
  // A fresh load has no height-model file: 273, with X, Y, Z from N = 0.
  LoadedLibrary fresh(GetParam());
  const double lat = 59.0, lon = 6.0, h = 100.0;
  int16_t from = 6, fz = 0, to = 8, tz = 0, error = 0;
  double n = lat * kSecondsPerDegree, e = lon * kSecondsPerDegree, x, y, z;
  fresh->GeoTrans(&from, &fz, &n, &e, &h, &to, &tz, &x, &y, &z, &error);
  EXPECT_EQ(error, 273);
  const GeographicLib::Geocentric grs80(6378137.0, 1 / 298.257222101);
  double gx, gy, gz;
  grs80.Forward(lat, lon, h, gx, gy, gz);
  EXPECT_NEAR(x, gx, 1e-4);
  EXPECT_NEAR(y, gy, 1e-4);
  EXPECT_NEAR(z, gz, 1e-4);
  // Outside the shipped grid: 271, also on the way back.
  const Out far = geo({6, 0, ""}, 70.0 * kSecondsPerDegree, 25.0 * kSecondsPerDegree, 10, {8, 0, ""});
  EXPECT_EQ(far.error, 271);
  const Out back = geo({8, 0, ""}, far.n, far.e, far.h, {6, 0, ""});
  EXPECT_EQ(back.error, 271);
  EXPECT_NEAR(back.h, 10, 1e-3);
  // A copy between geographic systems after a failed lookup reports 0.
  EXPECT_EQ(geo({6, 0, ""}, 1.0, 2.0, 3.0, {6, 5, ""}).error, 0);
}

TEST_P(Chain, GeocentricHeightsUseTheHeightModel) {
  const Out xyz = geo({6, 0, ""}, 59.0 * kSecondsPerDegree, 6.0 * kSecondsPerDegree, 100, {8, 0, ""});
  EXPECT_EQ(xyz.error, 0);
  double value = 0;
  int16_t error = -1;
  const double lat = 59.0 * M_PI / 180, lon = 6.0 * M_PI / 180;
  lib->gdec(&lat, &lon, &value, &error);
  ASSERT_EQ(error, 0);
  const GeographicLib::Geocentric grs80(6378137.0, 1 / 298.257222101);
  double gx, gy, gz;
  grs80.Forward(59.0, 6.0, 100 + value, gx, gy, gz);
  EXPECT_NEAR(xyz.n, gx, 1e-3);
  EXPECT_NEAR(xyz.e, gy, 1e-3);
  EXPECT_NEAR(xyz.h, gz, 1e-3);
}

TEST_P(Chain, BadTargetZonesFailCleanly) {
  const double lat = 59.0 * kSecondsPerDegree, lon = 6.0 * kSecondsPerDegree;
  for (int16_t zone : {int16_t{61}, int16_t{-5}, int16_t{32000}})
    EXPECT_EQ(geo({6, 0, ""}, lat, lon, 0, {7, zone, ""}).error, 77) << zone;
  const Out axis1 = geo({6, 0, ""}, lat, lon, 0, {4, 1, ""});
  ASSERT_LE(axis1.error, 0);
  for (int16_t axis : {int16_t{9}, int16_t{-1}})
    EXPECT_EQ(geo({4, 1, ""}, axis1.n, axis1.e, 0, {4, axis, ""}).error, 77) << axis;
  EXPECT_EQ(geo({6, 0, ""}, lat, lon, 0, {4, 9, ""}).error, 77);
  // The automatic zone of a position given in a zone beyond 1..60 is no
  // UTM zone either.
  const Out utm = geo({6, 0, ""}, lat, lon, 0, {7, 32, ""});
  ASSERT_LE(utm.error, 0);
  for (const System from : {System{7, 61, ""}, System{3, 61, ""}, System{7, 99, ""}})
    EXPECT_EQ(geo(from, utm.n, 0, 0, {from.type, 0, ""}).error, 77) << from.zone;
  // A zone of the family but far from the point gives no finite position.
  const Out far = geo({6, 0, ""}, lat, lon, 0, {7, 60, ""});
  EXPECT_TRUE(far.error > 0 || (std::isfinite(far.n) && std::isfinite(far.e)));
}

TEST_P(Chain, TaviRoads) {
  auto tavi = [&](int16_t from, double n, double e, double h, int16_t to, Out& o) {
    return lib->TaviTrans(&from, &n, &e, &h, &to, &o.n, &o.e, &o.h, &o.error);
  };
  const double lat = 58.97 * kSecondsPerDegree, lon = 5.73 * kSecondsPerDegree;
  Out ed50, euref, back;
  EXPECT_LE(tavi(84, lat, lon, 5, 50, ed50), 0);
  EXPECT_LE(tavi(50, ed50.n, ed50.e, ed50.h, 84, back), 0);
  EXPECT_NEAR(back.n, lat, 4e-5);
  EXPECT_NEAR(back.e, lon, 4e-5);
  // Code 9 counts the longitude from Oslo: the same point as type 5.
  Out mrb9, mrb5;
  EXPECT_LE(tavi(84, lat, lon, 5, 9, mrb9), 0);
  const Out type5 = geo({6, 0, ""}, lat, lon, 5, {5, 0, ""});
  EXPECT_EQ(mrb9.n, type5.n);
  EXPECT_EQ(mrb9.e, type5.e);
  EXPECT_LT(mrb9.e, 0) << "west of Oslo";
  // 21 <-> 31: EUREF89 and ED50 UTM zone 31.
  Out u31, e31, u31b;
  EXPECT_LE(tavi(84, lat, lon, 0, 21, u31), 0);
  EXPECT_LE(tavi(21, u31.n, u31.e, 0, 31, e31), 0);
  EXPECT_LE(tavi(31, e31.n, e31.e, 0, 21, u31b), 0);
  EXPECT_NEAR(u31b.n, u31.n, 0.001);
  EXPECT_NEAR(u31b.e, u31.e, 0.001);
  // The local plane codes to and from every code of the table.
  // (Zone 33 lies 9 deg from the county: its projections there are good to
  // about a millimetre only, so the codes here are those that hold it.)
  const int16_t codes[] = {1, 2, 3, 21, 22, 31, 32, 50, 84, 9, 54};
  Out local;
  ASSERT_LE(tavi(84, lat, lon, 5, 53, local), 0);
  for (int16_t code : codes) {
    Out there, again;
    ASSERT_LE(tavi(53, local.n, local.e, local.h, code, there), 0) << code;
    ASSERT_LE(tavi(code, there.n, there.e, there.h, 53, again), 0) << code;
    EXPECT_NEAR(again.n, local.n, 0.001) << code;
    EXPECT_NEAR(again.e, local.e, 0.001) << code;
    Out from54, to54;
    Out local54;
    ASSERT_LE(tavi(53, local.n, local.e, local.h, 54, local54), 0);
    ASSERT_LE(tavi(54, local54.n, local54.e, local54.h, code, from54), 0) << code;
    ASSERT_LE(tavi(code, from54.n, from54.e, from54.h, 54, to54), 0) << code;
    EXPECT_NEAR(to54.n, local54.n, 0.001) << code;
    EXPECT_NEAR(to54.e, local54.e, 0.001) << code;
  }
}

TEST_P(Chain, LocalPlaneAutomaticAxis) {
  // Axis 1's part of the county lies west of -3 deg 30' from Oslo: zone 0
  // takes the form of the axis that holds the point, -1 the other form.
  struct Case {
    double n, e;  // MRB 1948 axis 1
    int16_t own;  // the county axis that holds the point
  };
  for (const Case c : {Case{100000, 0, 1}, Case{100000, 150000, 2}}) {
    const Out own = geo({4, 1, ""}, c.n, c.e, 0, {10, 0, ""});
    const Out other = geo({4, 1, ""}, c.n, c.e, 0, {10, -1, ""});
    ASSERT_EQ(own.error, 0);
    ASSERT_EQ(other.error, 0);
    EXPECT_EQ(own.zone, c.own);
    EXPECT_EQ(other.zone, 3 - c.own);
    // The chosen form is the one asked for directly.
    const Out direct = geo({4, 1, ""}, c.n, c.e, 0, {10, c.own, ""});
    EXPECT_EQ(own.n, direct.n);
    EXPECT_EQ(own.e, direct.e);
    // 10 -> 10 with the automatic form changes the axis as MRB 1948 does.
    const Out local1 = geo({4, 1, ""}, c.n, c.e, 0, {10, 1, ""});
    const Out auto_other = geo({10, 1, ""}, local1.n, local1.e, 0, {10, -1, ""});
    ASSERT_EQ(auto_other.error, 0);
    EXPECT_EQ(auto_other.zone, 3 - c.own);
    if (c.own == 1) {
      const Out local2 = geo({10, 1, ""}, local1.n, local1.e, 0, {10, 2, ""});
      EXPECT_EQ(auto_other.n, local2.n);
      EXPECT_EQ(auto_other.e, local2.e);
      // and back to the axis-1 form.
      const Out back = geo({10, 2, ""}, local2.n, local2.e, 0, {10, 1, ""});
      EXPECT_NEAR(back.n, local1.n, 0.001);
      EXPECT_NEAR(back.e, local1.e, 0.001);
    }
  }
}

TEST_P(Chain, CountyFormulaCodeAndPassThrough) {
  int16_t from = 1, to = 21, error = -999;
  const Out axis1 = geo({6, 0, ""}, 58.97 * kSecondsPerDegree, 5.73 * kSecondsPerDegree, 0, {4, 1, ""});
  double n = axis1.n, e = axis1.e, h = 0, n_out, e_out, h_out;
  int32_t status = 77, count = 77;
  double pass1 = 7.5, pass2 = 8.5;
  char pass3[8];
  char names[160];
  std::memset(names, '#', sizeof names);
  const int32_t returned = lib->TaviTrans2(&from, &n, &e, &h, &to, &n_out, &e_out, &h_out, &error,
                                           &status, &pass1, &pass2, pass3, &count, names);
  EXPECT_EQ(returned, error);
  EXPECT_EQ(status, 0);
  if (GetParam() == Basis::Old) {
    EXPECT_EQ(error, 0);
    EXPECT_EQ(count, 20);
    for (int i = 0; i < 20; ++i) {
      const std::string name(names + 8 * i, 8);
      EXPECT_EQ(name.size(), 8u);
      EXPECT_NE(name, std::string(8, '#')) << i;
      EXPECT_EQ(name[3], 'T') << name;
    }
  } else {
    EXPECT_LT(error, 0) << "fylkren's quality class is the final code";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pass1, 0.0);
    EXPECT_EQ(pass2, 0.0);
    EXPECT_EQ(std::string(names, 160), std::string(160, '#'));
  }
  // GeoTrans2 on the same road hands the caller's variables to the county
  // formula as TaviTrans2 does: the same result, count and names.
  const int16_t from_type = 4, from_zone = 1, to_type = 7;
  int16_t to_zone = 31, error2 = -999;
  double n2 = 0, e2 = 0, h2 = 0;
  int32_t status2 = 77, count2 = 77;
  double pass1_2 = 7.5, pass2_2 = 8.5;
  char pass3_2[8];
  char names2[160];
  std::memset(names2, '#', sizeof names2);
  lib->GeoTrans2(&from_type, &from_zone, &n, &e, &h, &to_type, &to_zone, &n2, &e2, &h2, &error2,
                 &status2, &pass1_2, &pass2_2, pass3_2, &count2, names2);
  EXPECT_EQ(error2, error);
  EXPECT_EQ(n2, n_out);
  EXPECT_EQ(e2, e_out);
  EXPECT_EQ(status2, status);
  EXPECT_EQ(count2, count);
  EXPECT_EQ(pass1_2, pass1);
  EXPECT_EQ(pass2_2, pass2);
  EXPECT_EQ(std::string(names2, 160), std::string(names, 160));
}

INSTANTIATE_TEST_SUITE_P(Deliverables, Chain, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

}  // namespace
}  // namespace fylktest
