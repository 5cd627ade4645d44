// The entry frame through the loaded libraries: identification, the Tavi and
// system-type entry points, unit conversion, the range check and the roads
// through the local plane system that need no chain executor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUntouched = -123456.5;

class EntryFrame : public testing::TestWithParam<Basis> {
 protected:
  LoadedLibrary lib{GetParam()};

  struct Result {
    double n = kUntouched, e = kUntouched, h = kUntouched;
    int16_t error = -999;
    int32_t returned = -999;
    bool untouched() const { return n == kUntouched && e == kUntouched && h == kUntouched; }
  };

  Result tavi(int16_t from, double n, double e, double h, int16_t to) {
    Result r;
    r.returned = lib->TaviTrans(&from, &n, &e, &h, &to, &r.n, &r.e, &r.h, &r.error);
    return r;
  }

  Result geo(int16_t from_type, int16_t from_zone, double n, double e, double h, int16_t to_type,
             int16_t& to_zone) {
    Result r;
    lib->GeoTrans(&from_type, &from_zone, &n, &e, &h, &to_type, &to_zone, &r.n, &r.e, &r.h,
                  &r.error);
    return r;
  }
};

TEST_P(EntryFrame, Identification) {
  int16_t major = 0, minor = 0;
  lib->VRlutr(&major, &minor);
  char text[65];
  std::memset(text, 'x', sizeof text);
  int16_t length = 0;
  lib->Influtr(text, &length);
  EXPECT_EQ(text[64], 'x') << "Influtr writes 64 characters, no more";
  const std::string padded(text, 64);
  if (GetParam() == Basis::Old) {
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(length, 58);
    EXPECT_EQ(padded.substr(0, 58), "Fylkesformel for Revaruvo, eldre MRB-grunnlag. Versjon 5.1");
  } else {
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(length, 46);
    EXPECT_EQ(padded.substr(0, 46), "Transformasjonsbib. for Revaruvo, renovert MRB");
  }
  EXPECT_EQ(padded.substr(static_cast<std::size_t>(length)), std::string(64 - length, ' '));
}

TEST_P(EntryFrame, EqualCodesAndSystemsCopyTheInput) {
  for (int16_t code : {1, 21, 50, 53, 99, -7}) {
    const Result r = tavi(code, 1.5, 2.5, 3.5, code);
    EXPECT_EQ(r.error, 0) << code;
    EXPECT_EQ(r.returned, 0) << code;
    EXPECT_EQ(r.n, 1.5);
    EXPECT_EQ(r.e, 2.5);
    EXPECT_EQ(r.h, 3.5);
  }
  for (int16_t type : {1, 4, 8, 10, 99}) {
    int16_t zone = 3;
    const Result r = geo(type, 3, kNaN, 2.5, 3.5, type, zone);
    EXPECT_EQ(r.error, 0) << type;
    EXPECT_TRUE(std::isnan(r.n));
    EXPECT_EQ(r.e, 2.5);
    EXPECT_EQ(zone, 3);
  }
}

TEST_P(EntryFrame, UnknownCodesAndTypesGive35AndLeaveTheOutputs) {
  struct Case {
    int16_t from, to;
  };
  for (const Case c : {Case{99, 53}, Case{53, 99}, Case{1, 99}, Case{99, 1}, Case{0, 84},
                       Case{84, 22000}}) {
    const Result r = tavi(c.from, 466705.373, -48153.626, 10, c.to);
    EXPECT_EQ(r.error, 35) << c.from << " -> " << c.to;
    EXPECT_EQ(r.returned, 35);
    EXPECT_TRUE(r.untouched()) << c.from << " -> " << c.to;
  }
  struct TypeCase {
    int16_t from_type, from_zone, to_type, to_zone;
  };
  for (const TypeCase c : {TypeCase{1, 0, 6, 0}, TypeCase{6, 0, 1, 0}, TypeCase{9, 0, 6, 0},
                           TypeCase{6, 0, 9, 0}, TypeCase{11, 0, 4, 1}, TypeCase{10, 1, 11, 0},
                           TypeCase{4, 1, 0, 0}}) {
    int16_t zone = c.to_zone;
    const Result r = geo(c.from_type, c.from_zone, 216000, 36000, 10, c.to_type, zone);
    EXPECT_EQ(r.error, 35) << c.from_type << " -> " << c.to_type;
    EXPECT_TRUE(r.untouched()) << c.from_type << " -> " << c.to_type;
  }
}

TEST_P(EntryFrame, FromTheAxis2FormToAnUnknownCodeGives35AfterTheRoadToAxis1) {
  // 54 first changes axis and applies the plane similarity; only then is the
  // target looked up, so the outputs hold the axis-1 position of 54 -> 1.
  const Result axis2 = tavi(53, 466705.373, -48153.626, 10, 54);
  ASSERT_EQ(axis2.error, 0);
  const Result axis1 = tavi(54, axis2.n, axis2.e, 10, 1);
  ASSERT_EQ(axis1.error, 0);
  for (const int16_t to : {55, 99, 0, -1}) {
    const Result r = tavi(54, axis2.n, axis2.e, 10, to);
    EXPECT_EQ(r.error, 35) << to;
    EXPECT_EQ(r.returned, 35) << to;
    EXPECT_EQ(r.n, axis1.n) << to;
    EXPECT_EQ(r.e, axis1.e) << to;
    EXPECT_EQ(r.h, 10) << to;
  }
  // The first step's failure ends the road: a position outside axis 2.
  const Result far = tavi(54, 900000, 0, 10, 55);
  EXPECT_EQ(far.error, 19);
}

TEST_P(EntryFrame, BadLocalPlaneZonesGive34) {
  int16_t zone = 1;
  Result r = geo(10, 3, 500000, 50000, 0, 4, zone);
  EXPECT_EQ(r.error, 34);
  EXPECT_TRUE(r.untouched());
  zone = 3;
  r = geo(4, 1, 500000, 50000, 0, 10, zone);
  EXPECT_EQ(r.error, 34);
  EXPECT_TRUE(r.untouched());
  zone = -2;
  r = geo(10, 1, 500000, 50000, 0, 10, zone);
  EXPECT_EQ(r.error, 34);
  zone = 1;
  r = geo(10, 0, 500000, 50000, 0, 10, zone);
  EXPECT_EQ(r.error, 34);
}

TEST_P(EntryFrame, OutOfRangeAndNonFiniteSourcesGive19) {
  // MRB 1948 axis 1 north of its range, and non-finite positions.
  for (const double n : {816000.5, kNaN, kInf}) {
    const Result r = tavi(1, n, 0, 0, 21);
    EXPECT_EQ(r.error, 19) << n;
    EXPECT_EQ(r.returned, 19);
    EXPECT_TRUE(r.untouched());
  }
  // Axis 0 and 9 as a source of GeoTrans.
  for (int16_t axis : {0, 9}) {
    int16_t zone = 1;
    EXPECT_EQ(geo(4, axis, 300000, 0, 0, 4, zone).error, 19) << axis;
  }
  // The local plane system: non-finite positions never reach the fit.
  for (const double bad : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(tavi(53, bad, 0, 0, 1).error, 19);
    EXPECT_EQ(tavi(53, 500000, bad, 0, 1).error, 19);
    EXPECT_EQ(tavi(53, 500000, 0, bad, 1).error, 19);
    int16_t zone = 1;
    EXPECT_EQ(geo(10, 1, bad, 0, 0, 4, zone).error, 19);
  }
  // So does a position whose millimetres overflow.
  EXPECT_EQ(tavi(53, 1e306, 0, 0, 1).error, 19);
  // From MRB 1948 axis 1 to the local plane system the driver only copies
  // the axis-1 position: a non-finite one is refused all the same.
  for (const double bad : {kNaN, kInf, -kInf}) {
    for (const int16_t to : {53, 54}) {
      EXPECT_EQ(tavi(1, bad, 0, 0, to).error, 19) << to;
      EXPECT_EQ(tavi(1, 100000, bad, 0, to).error, 19) << to;
      EXPECT_EQ(tavi(1, 100000, 0, bad, to).error, 19) << to;
    }
    for (int16_t zone : {1, 2}) {
      EXPECT_EQ(geo(4, 1, bad, 0, 0, 10, zone).error, 19) << zone;
      EXPECT_EQ(geo(4, 1, 100000, 0, bad, 10, zone).error, 19) << zone;
    }
  }
  EXPECT_EQ(tavi(1, 1e306, 0, 0, 53).error, 19);
}

TEST_P(EntryFrame, GeographicUnitsAndTheOsloMeridian) {
  // A zone difference of a geographic type is not compared by the chain: the
  // value goes into chain units and back.
  const double lat = 60 * 3600.0, lon = 6 * 3600.0;
  int16_t zone = 5;
  Result r = geo(6, 0, lat, lon, 100, 6, zone);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(zone, 5) << "the zone of a geographic target is left as it is";
  EXPECT_EQ(r.n, lat * 4.848136811097625e-06 * 206264.806247);
  EXPECT_EQ(r.e, lon * 4.848136811097625e-06 * 206264.806247);
  EXPECT_EQ(r.h, 100);

  // Type 5 with longitude 0 is the Oslo meridian and comes back as 0.
  zone = 1;
  r = geo(5, 0, 59.5 * 3600, 0, 10000, 5, zone);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.e, 0.0);
  // Its height limit is 10000 m.
  zone = 1;
  EXPECT_EQ(geo(5, 0, 59.5 * 3600, 0, 10000.01, 5, zone).error, 19);
  // Type 8 accepts any value within 6400 km, heights too.
  zone = 1;
  r = geo(8, 0, 3000000, 500000, -6400000, 8, zone);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.h, -6400000);
}

TEST_P(EntryFrame, LocalPlaneToAxisOneAndBack) {
  struct Case {
    double n, e;
  };
  const Case cases[] = {{466705.373, -48153.626}, {500000, 50000}, {600000, 150000},
                        {450000, 0}, {300000, -100000}};
  for (const Case c : cases) {
    const Result national = tavi(53, c.n, c.e, 42.5, 1);
    ASSERT_EQ(national.error, 0);
    EXPECT_EQ(national.h, 42.5);
    // The fit moves positions of the county by a few metres at most.
    EXPECT_NEAR(national.n, c.n, 10.0);
    EXPECT_NEAR(national.e, c.e, 10.0);

    const Result local = tavi(1, national.n, national.e, national.h, 53);
    ASSERT_EQ(local.error, 0);
    EXPECT_NEAR(local.n, c.n, 0.001) << c.n << " " << c.e;
    EXPECT_NEAR(local.e, c.e, 0.001);
    EXPECT_EQ(local.h, 42.5);

    // GeoTrans' type 10 in its axis-1 form is the same system.
    int16_t axis = 1;
    const Result g = geo(10, 1, c.n, c.e, 42.5, 4, axis);
    EXPECT_EQ(g.error, 0);
    EXPECT_EQ(g.n, national.n);
    EXPECT_EQ(g.e, national.e);
    int16_t form = 1;
    const Result gl = geo(4, 1, national.n, national.e, 42.5, 10, form);
    EXPECT_EQ(gl.error, 0);
    EXPECT_EQ(gl.n, local.n);
    EXPECT_EQ(gl.e, local.e);
  }
  // Points 29..33 are identical in both systems; a position in their midst
  // stays within millimetres.
  const Result same = tavi(53, 580054.736, 155714.299, 0, 1);
  EXPECT_NEAR(same.n, 580054.736, 0.05);
  EXPECT_NEAR(same.e, 155714.299, 0.05);
}

TEST_P(EntryFrame, TaviTrans2PassesThroughUntouchedWithoutTheCountyFormula) {
  int16_t from = 53, to = 1, error = -1;
  double n = 500000, e = 50000, h = 0, n_out, e_out, h_out;
  int32_t status = 77, count = 77;
  double pass1 = 7.5, pass2 = 8.5;
  char pass3[8], names[160];
  std::memset(pass3, 'p', sizeof pass3);
  std::memset(names, 'q', sizeof names);
  const int32_t returned = lib->TaviTrans2(&from, &n, &e, &h, &to, &n_out, &e_out, &h_out,
                                           &error, &status, &pass1, &pass2, pass3, &count, names);
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(status, 77);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(pass1, 7.5);
  EXPECT_EQ(pass2, 8.5);
  EXPECT_EQ(std::string(names, 160), std::string(160, 'q'));
}

INSTANTIATE_TEST_SUITE_P(Deliverables, EntryFrame, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

}  // namespace
}  // namespace fylktest
