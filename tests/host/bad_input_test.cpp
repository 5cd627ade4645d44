// Bad input through the loaded libraries: every entry point with every class
// of bad argument it can receive (out-of-range and negative lengths,
// non-finite numbers, unknown codes and types, missing, empty, truncated,
// oversized and binary files), each with the code it must give and what it
// must leave in its outputs.  One line per case; every case runs on a fresh
// load of both deliverables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "grid_fixture.hpp"
#include "loaded_library.hpp"

namespace fylktest {
namespace {

// std::numeric_limits supplies the special values so that the tables can name them. NaN compares
// unequal to itself, which is why same_bits is used wherever a NaN may appear in an expected
// value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest positive double, about 4.9e-324. It is not zero, so it passes an "equals zero" test
// that 0.0 and -0.0 would trigger.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kHuge = std::numeric_limits<double>::max();
// Outputs are filled with this value before a call. It is compared bit for bit afterwards, so even
// a rewrite with a nearly equal number would be noticed.
constexpr double kUntouched = -7.25e99;
constexpr double kSecondsPerDegree = 3600.0;
constexpr double kRadPerDeg = 3.14159265358979323846 / 180;
// This is 180/pi rounded to single precision, not the exact 57.2957795 of a double. The gdec test
// divides its degrees by it, so a point on a grid line, such as 59 degrees, is off the exact
// radian value by about one part in 10^8.
constexpr double kGdecDegPerRad = 57.295780181884766;

// A county point: MRB 1948 axis 1 (metres) and EUREF89 geographic (seconds).
constexpr double kAxisN = 111376.311, kAxisE = -3232.634;
// Seconds of arc: 59 degrees gives 212400 and 6 degrees gives 21600. Tests of entry points that
// take radians must not use these two.
constexpr double kLat = 59.0 * kSecondsPerDegree, kLon = 6.0 * kSecondsPerDegree;

// Expected code: a delivered result (0, or a quality class of fylkren).
constexpr int16_t kDelivered = -100;

// What a call leaves in its coordinate outputs.
enum class Outputs {
  untouched,  // not written
  finite,     // a delivered result: finite numbers
  copied,     // the input, bit for bit (equal codes or systems)
  any,        // written or not; not to be used
};

// Comparing bytes makes a NaN equal to a NaN of the same pattern and makes 0.0 differ from -0.0.
// Operator == would get both wrong for a check on copied or unwritten values.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The in array matters only for copied, where the delivered values must be the caller's own bits,
// including NaN and infinity. With any there is no check at all, so such a row tests just the
// codes.
void expect_outputs(Outputs expected, const double out[3], const double in[3], const std::string& what) {
  switch (expected) {
    case Outputs::untouched:
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(out[k], kUntouched)) << what << ": output " << k;
      break;
    case Outputs::finite:
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(out[k])) << what << ": output " << k;
      break;
    case Outputs::copied:
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(out[k], in[k])) << what << ": output " << k;
      break;
    case Outputs::any:
      break;
  }
}

// GoogleTest builds a new fixture object for each test and each parameter value, so every TEST_P
// starts with its own LoadedLibrary and an empty directory. The rows of a table inside one test
// share that load: state left by one row reaches the next, and some tests below depend on it.
class BadInput : public testing::TestWithParam<Basis> {
 protected:
  LoadedLibrary lib{GetParam()};
  TempDir dir;

  bool old_basis() const { return GetParam() == Basis::Old; }

  // ASSERT_EQ returns from this helper only, so the calling test goes on after a failure here. The
  // path must stay below 128 characters, since InitLuTrans is expected to answer 1 for a length of
  // 128.
  void use_grid(const std::string& path) {
    const int16_t len = static_cast<int16_t>(path.size());
    int16_t error = -1;
    lib->InitLuTrans(path.c_str(), &len, &error);
    ASSERT_EQ(error, 0) << path;
  }

  // Taking the contents as a std::string keeps embedded NUL bytes, which the binary rows need.
  // Calls with the same name reuse the same path.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    write_file(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    return path;
  }

  // The county conversion used to show that the state is still usable.
  int16_t county_code() {
    // Goes from axis 1 in metres (code 1) to geographic seconds (code 84). Zero and negative codes
    // both mean a delivered result, so callers test for <= 0 instead of 0, and the outputs are
    // thrown away.
    int16_t from = 1, to = 84, error = -999;
    double n = kAxisN, e = kAxisE, h = 10, out[3];
    lib->TaviTrans(&from, &n, &e, &h, &to, &out[0], &out[1], &out[2], &error);
    return error;
  }
};

// ---- TaviTrans, TaviTrans2 ------------------------------------------------------

struct TaviCase {
  const char* what;
  int16_t from, to;
  // The units follow the source code: metres for the plane systems, seconds of arc for the
  // geographic ones such as 84 and 50. The height is in metres.
  double n, e, h;
  // Either the exact code, or kDelivered when the two libraries may answer with different zero or
  // negative codes.
  int16_t code;
  Outputs outputs;
};

// The rows also fix the order of the tests. Equal codes are copied before anything is examined, so
// 99 to 99 with a NaN gives 0, while 99 to 53 gives 35. Limits are probed just past their edge:
// 1.5601 rad is written as about 321794 seconds, and a height of 25000.5 is refused. At the exit a
// height of 1e7 is still delivered and 10000000.5 gives 78.
const TaviCase kTaviCases[] = {
    {"unknown source, local plane target", 99, 53, kAxisN, kAxisE, 0, 35, Outputs::untouched},
    {"local plane source, unknown target", 53, 99, 466705.373, -48153.626, 0, 35, Outputs::untouched},
    {"unknown target", 1, 99, kAxisN, kAxisE, 0, 35, Outputs::untouched},
    {"unknown source", 99, 1, kAxisN, kAxisE, 0, 35, Outputs::untouched},
    {"code 0", 0, 84, kLat, kLon, 0, 35, Outputs::untouched},
    {"negative code", -1, 1, kAxisN, kAxisE, 0, 35, Outputs::untouched},
    {"largest int16", 32767, 84, kLat, kLon, 0, 35, Outputs::untouched},
    {"smallest int16", 1, -32768, kAxisN, kAxisE, 0, 35, Outputs::untouched},
    {"code 10 (a system type, no Tavi code)", 10, 84, kLat, kLon, 0, 35, Outputs::untouched},
    {"equal unknown codes copy", 99, 99, kNaN, kInf, -kInf, 0, Outputs::copied},
    // A source outside its range leaves plane outputs untouched; geographic
    // outputs still get the unit conversion of whatever they held.
    {"NaN northing", 1, 22, kNaN, kAxisE, 0, 19, Outputs::untouched},
    {"infinite easting", 1, 22, kAxisN, kInf, 0, 19, Outputs::untouched},
    {"-infinite height", 1, 22, kAxisN, kAxisE, -kInf, 19, Outputs::untouched},
    {"NaN height", 84, 1, kLat, kLon, kNaN, 19, Outputs::untouched},
    {"largest double", 84, 1, kHuge, kLon, 0, 19, Outputs::untouched},
    {"NaN northing to geographic", 1, 84, kNaN, kAxisE, 0, 19, Outputs::any},
    {"axis 1 north of its range", 1, 21, 816000.5, 0, 0, 19, Outputs::untouched},
    {"height below -500", 1, 32, kAxisN, kAxisE, -500.5, 19, Outputs::untouched},
    {"height above 25000", 1, 32, kAxisN, kAxisE, 25000.5, 19, Outputs::untouched},
    {"latitude beyond 1.56 rad", 84, 1, 1.5601 / 4.848136811097625e-06, kLon, 0, 19, Outputs::untouched},
    {"axis 1 in range, outside the county", 1, 84, 700000, 0, 0, 19, Outputs::any},
    {"ED50 outside the county", 50, 84, 70 * kSecondsPerDegree, 25 * kSecondsPerDegree, 0, 90, Outputs::any},
    {"EUREF89 to ED50 outside the county", 84, 31, 70 * kSecondsPerDegree, 25 * kSecondsPerDegree, 0, 90, Outputs::any},
    {"subnormal position: 58 N on the axis meridian", 1, 84, kTiny, -kTiny, kTiny, kDelivered, Outputs::finite},
    {"NaN axis-1 position to the local plane", 1, 53, kNaN, kAxisE, 0, 19, Outputs::any},
    {"infinite height to the local plane", 1, 54, kAxisN, kAxisE, kInf, 19, Outputs::any},
    {"local plane position too far for the fit", 53, 1, 1e306, 0, 0, 19, Outputs::untouched},
    {"NaN local plane position", 53, 21, kNaN, 0, 0, 19, Outputs::untouched},
    {"axis-2 form, infinite easting", 54, 1, 466705.373, kInf, 0, 19, Outputs::untouched},
    // The roads from axis 1 to the local plane test axis 1's range, as the
    // road 1 -> 22 does.
    {"axis 1 north of its range, to the local plane", 1, 53, 816000.5, 0, 0, 19, Outputs::untouched},
    {"axis 1 northing 1e12, to the local plane", 1, 53, 1e12, 0, 0, 19, Outputs::untouched},
    {"height 1e300 to the local plane", 1, 53, kAxisN, kAxisE, 1e300, 19, Outputs::untouched},
    {"height above 25000 to the axis-2 form", 1, 54, kAxisN, kAxisE, 25000.5, 19, Outputs::untouched},
    // What no range test saw on the way is refused at the exit: 78.
    {"local plane height 1e300 to axis 1", 53, 1, 466705.373, -48153.626, 1e300, 78, Outputs::any},
    {"local plane height 1e7 to axis 1 is delivered", 53, 1, 466705.373, -48153.626, 1e7, kDelivered,
     Outputs::finite},
    {"local plane height beyond 1e7 to axis 1", 53, 1, 466705.373, -48153.626, 10000000.5, 78,
     Outputs::any},
    {"local plane northing 1e10 to axis 1", 53, 1, 1e10, -48153.626, 0, 78, Outputs::any},
    {"local plane northing -1e10, axis-2 form to axis 1", 54, 1, -1e10, 0, 0, 19, Outputs::any},
};

// Each row runs through both entry points, which must agree on the code and on what happens to the
// outputs. The arguments are rebuilt for every call because they are passed by pointer.
TEST_P(BadInput, TaviTransAndTaviTrans2) {
  for (const TaviCase& c : kTaviCases) {
    for (const bool two : {false, true}) {
      const std::string what = std::string(c.what) + (two ? " (TaviTrans2)" : "");
      int16_t from = c.from, to = c.to, error = -999;
      // Inputs and outputs are separate arrays, so a copied result can be compared with values the
      // call had no pointer to write through.
      const double in[3] = {c.n, c.e, c.h};
      double out[3] = {kUntouched, kUntouched, kUntouched};
      // Preset to -5 so that the checks below can tell whether TaviTrans2 wrote them.
      int32_t status = -5, count = -5;
      double pass1 = kUntouched, pass2 = kUntouched;
      char pass3[8], names[160];
      // The fill character lets the later check see a write of any length, including a single
      // blank or a terminator.
      std::memset(pass3, '#', sizeof pass3);
      std::memset(names, '#', sizeof names);
      const int32_t returned =
          two ? lib->TaviTrans2(&from, &in[0], &in[1], &in[2], &to, &out[0], &out[1], &out[2],
                                &error, &status, &pass1, &pass2, pass3, &count, names)
              : lib->TaviTrans(&from, &in[0], &in[1], &in[2], &to, &out[0], &out[1], &out[2], &error);
      // kDelivered is a marker and is never compared with error itself: any code of 0 or below is
      // accepted, since a quality class may replace the 0.
      if (c.code == kDelivered)
        EXPECT_LE(error, 0) << what;
      else
        EXPECT_EQ(error, c.code) << what;
      // The function value repeats the error argument. One is 32 bits wide and the other 16, so a
      // negative code must keep its sign in both.
      EXPECT_EQ(returned, error) << what;
      expect_outputs(c.outputs, out, in, what);
      if (two && c.code == 35) {
        // Unknown codes are refused before the county formula: the
        // pass-through arguments stay as they were.
        EXPECT_EQ(status, -5) << what;
        EXPECT_EQ(count, -5) << what;
      }
      // This holds for every row, the delivered ones included, not only for the refused codes.
      if (two) EXPECT_EQ(std::string(pass3, 8), std::string(8, '#')) << what;
    }
  }
  // One good conversion after all the rows shows that none of them left the module unable to
  // answer.
  EXPECT_LE(county_code(), 0);
}

// ---- GeoTrans, GeoTrans2 ------------------------------------------------------------

struct GeoCase {
  const char* what;
  // The zone means an axis number for type 4, a UTM zone for types 3 and 7, and the form (1 or 2)
  // for the local plane, type 10. The geographic and geocentric types are given 0.
  int16_t from_type, from_zone;
  double n, e, h;
  int16_t to_type, to_zone;
  int16_t code;
  Outputs outputs;
  // The argument can be written, because 0 asks for an automatic zone. In every row here it equals
  // the zone passed in: calls that fail, and calls that only copy, must not leave a chosen zone
  // behind.
  int16_t zone_after;  // the to_zone argument afterwards
};

// Types used here: 2 and 3 are ED50 geographic and UTM, 4 the MRB axes, 5 MRB geographic, 6 and 7
// EUREF89 geographic and UTM, 8 geocentric, 10 the local plane. Copying needs equal type and zone:
// 99/7 to 99/7 gives 0, but 7/32 to 7/61 is a real conversion and gives 34. The last three rows
// need a module in which no grid has been named. There a later error replaces the height model's
// code, so 8 to 4 gives 19 and not 273.
const GeoCase kGeoCases[] = {
    {"reserved source type 1", 1, 0, 0, 0, 0, 6, 0, 35, Outputs::untouched, 0},
    {"reserved target type 1", 6, 0, kLat, kLon, 0, 1, 0, 35, Outputs::untouched, 0},
    {"source type 9", 9, 0, kLat, kLon, 0, 6, 0, 35, Outputs::untouched, 0},
    {"target type 11", 6, 0, kLat, kLon, 0, 11, 0, 35, Outputs::untouched, 0},
    {"source type 0", 0, 0, kLat, kLon, 0, 6, 0, 35, Outputs::untouched, 0},
    {"negative source type", -1, 0, kLat, kLon, 0, 6, 0, 35, Outputs::untouched, 0},
    {"largest int16 type", 32767, 0, kLat, kLon, 0, 6, 0, 35, Outputs::untouched, 0},
    {"local plane zone 3", 10, 3, 466705.373, -48153.626, 0, 4, 1, 34, Outputs::untouched, 1},
    {"local plane zone 0 as source", 10, 0, 466705.373, -48153.626, 0, 4, 1, 34, Outputs::untouched, 1},
    {"local plane target zone 3", 4, 1, kAxisN, kAxisE, 0, 10, 3, 34, Outputs::untouched, 3},
    {"local plane target zone -2", 4, 1, kAxisN, kAxisE, 0, 10, -2, 34, Outputs::untouched, -2},
    {"source axis 0", 4, 0, kAxisN, kAxisE, 0, 7, 0, 19, Outputs::untouched, 0},
    {"source axis 9", 4, 9, kAxisN, kAxisE, 0, 6, 0, 19, Outputs::any, 0},
    {"source axis -1", 4, -1, kAxisN, kAxisE, 0, 4, 1, 19, Outputs::untouched, 1},
    {"target axis 9", 6, 0, kLat, kLon, 0, 4, 9, 77, Outputs::any, 9},
    {"target axis -1", 4, 1, kAxisN, kAxisE, 0, 4, -1, 77, Outputs::any, -1},
    {"target UTM zone 61", 6, 0, kLat, kLon, 0, 7, 61, 77, Outputs::any, 61},
    {"target UTM zone -5", 6, 0, kLat, kLon, 0, 7, -5, 77, Outputs::any, -5},
    {"target UTM zone 32000", 6, 0, kLat, kLon, 0, 7, 32000, 77, Outputs::any, 32000},
    {"target ED50 zone 32000: no common family", 6, 0, kLat, kLon, 0, 3, 32000, 34, Outputs::any, 32000},
    {"automatic zone from UTM zone 61", 7, 61, 6544013.294, 0, 0, 7, 0, 77, Outputs::any, 0},
    {"zones of no common family", 7, 32, 6544013.294, 327434.417, 0, 7, 61, 34, Outputs::any, 61},
    {"NaN geocentric X", 8, 0, kNaN, 344000, 5440000, 7, 0, 19, Outputs::untouched, 0},
    {"infinite geocentric Z", 8, 0, 3270000, 344000, kInf, 7, 0, 19, Outputs::untouched, 0},
    {"geocentric beyond 6400 km", 8, 0, 6400000.5, 0, 0, 7, 0, 19, Outputs::untouched, 0},
    {"NaN latitude", 6, 0, kNaN, kLon, 0, 7, 0, 19, Outputs::untouched, 0},
    {"infinite height", 6, 0, kLat, kLon, kInf, 8, 0, 19, Outputs::untouched, 0},
    {"largest double easting", 7, 32, 6544013.294, kHuge, 0, 8, 0, 19, Outputs::untouched, 0},
    {"UTM northing beyond 20000 km", 3, 32, 20000000.5, 500000, 0, 4, 1, 19, Outputs::untouched, 1},
    {"MRB geographic height above 10000", 5, 0, kLat, -16000, 10000.5, 7, 0, 19, Outputs::untouched, 0},
    {"ED50 outside the county", 2, 0, 70 * kSecondsPerDegree, 25 * kSecondsPerDegree, 0, 6, 0, 90, Outputs::any, 0},
    {"NaN axis-1 position to the local plane", 4, 1, kNaN, kAxisE, 0, 10, 1, 19, Outputs::any, 1},
    {"NaN height to the local plane axis-2 form", 4, 1, kAxisN, kAxisE, kNaN, 10, 2, 19, Outputs::any, 2},
    {"NaN local plane position", 10, 1, kNaN, 0, 0, 6, 0, 19, Outputs::untouched, 0},
    {"axis 1 east of its range, to the local plane", 4, 1, kAxisN, 410000.5, 0, 10, 1, 19,
     Outputs::untouched, 1},
    {"height 1e300, axis 1 to the local plane axis-2 form", 4, 1, kAxisN, kAxisE, 1e300, 10, 2, 19,
     Outputs::untouched, 2},
    {"local plane height 1e300 to axis 1", 10, 1, 466705.373, -48153.626, 1e300, 4, 1, 78,
     Outputs::any, 1},
    {"local plane easting -1e10 to axis 1", 10, 1, 466705.373, -1e10, 0, 4, 1, 78, Outputs::any, 1},
    {"local plane northing 1e10, axis-2 form to axis 2", 10, 2, 1e10, 0, 0, 4, 2, 19, Outputs::any, 2},
    {"equal types copy a latitude of 1e300", 6, 0, 1e300, kLon, 0, 6, 0, 0, Outputs::copied, 0},
    {"equal types and zones copy", 99, 7, kNaN, kInf, 1, 99, 7, 0, Outputs::copied, 7},
    // No height model named: the lookup fails and N counts as 0.
    {"no height model, inside the county", 6, 0, kLat, kLon, 10, 8, 0, 273, Outputs::finite, 0},
    {"no height model, then outside the county", 8, 0, 6378137, 0, 0, 4, 0, 19, Outputs::any, 0},
    {"no height model, then to ED50 outside the county", 8, 0, 6378137, 0, 0, 2, 0, 90, Outputs::any, 0},
};

// This test must not call use_grid: the rows expecting 273 rely on the fresh load having no height
// model. All codes are exact, so both libraries must give the same one.
TEST_P(BadInput, GeoTransAndGeoTrans2) {
  for (const GeoCase& c : kGeoCases) {
    for (const bool two : {false, true}) {
      const std::string what = std::string(c.what) + (two ? " (GeoTrans2)" : "");
      int16_t from_type = c.from_type, from_zone = c.from_zone, to_type = c.to_type;
      // Copied from the row for each call because to_zone is both input and output. Without the
      // copy, a zone written by GeoTrans would become the input of GeoTrans2.
      int16_t to_zone = c.to_zone, error = -999;
      const double in[3] = {c.n, c.e, c.h};
      double out[3] = {kUntouched, kUntouched, kUntouched};
      int32_t status = -5, count = -5;
      double pass1 = kUntouched, pass2 = kUntouched;
      char pass3[8] = {}, names[160] = {};
      if (two)
        lib->GeoTrans2(&from_type, &from_zone, &in[0], &in[1], &in[2], &to_type, &to_zone,
                       &out[0], &out[1], &out[2], &error, &status, &pass1, &pass2, pass3, &count,
                       names);
      else
        lib->GeoTrans(&from_type, &from_zone, &in[0], &in[1], &in[2], &to_type, &to_zone,
                      &out[0], &out[1], &out[2], &error);
      EXPECT_EQ(error, c.code) << what;
      EXPECT_EQ(to_zone, c.zone_after) << what;
      expect_outputs(c.outputs, out, in, what);
    }
  }
  EXPECT_LE(county_code(), 0);
}

// ---- bxtran ---------------------------------------------------------------------------

struct BxtranCase {
  const char* what;
  // Angles are in radians and lengths in metres. All eight values are passed by pointer, and the
  // latitude selects the direction: exactly zero, of either sign, asks for cartesian to
  // geographic.
  double a, f, lat, lon, h, x, y, z;
  int32_t code;
  // True when at least one of the three values in the group changes, false when all three must
  // keep their bits.
  bool geographic_written, cartesian_written;
};

// The GRS80 semi-axis and flattening. They are within the accepted ranges, so a row that uses them
// fails only because of the value it changes.
constexpr double kA = 6378137.0, kF = 0.003352810681;
// A point about 6356 km from the centre, near the surface of the ellipsoid, and so an acceptable
// cartesian input.
constexpr double kX = 3270000, kY = 344000, kZ = 5440000;

// Rows with two faults show that the later test decides: a bad semi-axis with a bad flattening
// gives 62, and a bad latitude with a bad longitude gives 64. In the overflow row all inputs are
// finite, but the square of 1.6e194 is about 2.6e388, beyond the largest double of about 1.8e308,
// so the fault appears only during the calculation.
const BxtranCase kBxtranCases[] = {
    // Geographic to cartesian: nothing written on an error.
    {"semi-axis below 6000 km", 5999999.9, kF, 1.0, 0.1, 0, kX, kY, kZ, 61, false, false},
    {"flattening above 0.004", kA, 0.0041, 1.0, 0.1, 0, kX, kY, kZ, 62, false, false},
    {"semi-axis and flattening", 7000000.1, 0.0029, 1.0, 0.1, 0, kX, kY, kZ, 62, false, false},
    {"latitude beyond 1.58", kA, kF, 1.5800001, 0.1, 0, kX, kY, kZ, 63, false, false},
    {"longitude beyond -3.15", kA, kF, 1.0, -3.1500001, 0, kX, kY, kZ, 64, false, false},
    {"latitude and longitude", kA, kF, -1.6, 3.2, 0, kX, kY, kZ, 64, false, false},
    {"NaN semi-axis", kNaN, kF, 1.0, 0.1, 0, kX, kY, kZ, 61, false, false},
    {"NaN latitude", kA, kF, kNaN, 0.1, 0, kX, kY, kZ, 63, false, false},
    {"infinite longitude", kA, kF, 1.0, kInf, 0, kX, kY, kZ, 64, false, false},
    {"NaN height", kA, kF, 1.0, 0.1, kNaN, kX, kY, kZ, 60, false, false},
    // Cartesian to geographic (latitude exactly 0): written with 61 and 62.
    {"to geographic, semi-axis out of range", 1.0, kF, 0.0, 0, 0, kX, kY, kZ, 61, true, false},
    {"to geographic, NaN flattening", kA, kNaN, -0.0, 0, 0, kX, kY, kZ, 62, true, false},
    {"to geographic, NaN X", kA, kF, 0.0, 0, 0, kNaN, kY, kZ, 60, false, false},
    {"to geographic, infinite Z", kA, kF, 0.0, 0, 0, kX, kY, -kInf, 60, false, false},
    {"to geographic, overflow", kA, kF, 0.0, 0, 0, 0.0, -1.6e194, 8e6, 60, false, false},
};

// Working copies are passed, since the same arguments carry input and output. The row keeps the
// original values for the comparison afterwards.
TEST_P(BadInput, Bxtran) {
  for (const BxtranCase& c : kBxtranCases) {
    double a = c.a, f = c.f, lat = c.lat, lon = c.lon, h = c.h, x = c.x, y = c.y, z = c.z;
    int32_t error = -999;
    lib->bxtran(&a, &f, &lat, &lon, &h, &x, &y, &z, &error);
    EXPECT_EQ(error, c.code) << c.what;
    // Bit comparison is needed because several rows put a NaN or an infinity in these arguments,
    // and an unchanged NaN must count as unchanged.
    const bool geographic_same = same_bits(lat, c.lat) && same_bits(lon, c.lon) && same_bits(h, c.h);
    const bool cartesian_same = same_bits(x, c.x) && same_bits(y, c.y) && same_bits(z, c.z);
    EXPECT_EQ(!geographic_same, c.geographic_written) << c.what;
    EXPECT_EQ(!cartesian_same, c.cartesian_written) << c.what;
  }
}

// ---- The height model: InitLutrf, InitLuTrans, GetVref, gdec ------------------------

// A grid of 3 x 3 nodes over 58..60 N, 5..7 E with the value 40.
HeightGrid county_grid() {
  HeightGrid g = HeightGrid::geographic(58, 5, 1, 1, 3, 3);
  // With the same value at every node, interpolation at any inside point must give 40, so the
  // tests do not depend on the interpolation weights.
  g.value = [](int, int) { return 40.0f; };
  return g;
}

struct GridCase {
  const char* what;
  std::string bytes;  // the file; empty name: no file
  double lat, lon;    // degrees
  int16_t code;
  // Where the lookup does write, this is the number expected: 40 for a good one, -9999 with code
  // 70 and 9999 with code 71.
  double value;       // NaN: the value before the call (not written)
};

std::string bytes_of(const HeightGrid& g) {
  const auto b = g.bytes();
  return std::string(b.begin(), b.end());
}

// Starts from the good grid each time, so a row carries only the defect that its change function
// puts in.
HeightGrid modified(std::function<void(HeightGrid&)> change) {
  HeightGrid g = county_grid();
  change(g);
  return g;
}

// The codes separate three stages: 73 for a header that cannot be used, 70 for a value record that
// cannot be read, and 71 for a position outside the grid or nodes that are not finite. The header
// takes 64 bytes, which is why 63 bytes give 73 and 64 bytes give 70.
TEST_P(BadInput, GdecOnBadGridFiles) {
  const std::string good = bytes_of(county_grid());
  std::string random(700, '\0');
  // A fixed pattern, so a failure can be repeated: it begins 7, 138, 13. As 131 is odd, it runs
  // through all 256 byte values before it repeats.
  for (std::size_t k = 0; k < random.size(); ++k) random[k] = static_cast<char>((k * 131 + 7) % 256);
  const GridCase cases[] = {
      {"empty file", "", 59, 6, 73, kNaN},
      {"truncated header", good.substr(0, 63), 59, 6, 73, kNaN},
      {"header only", good.substr(0, 64), 59, 6, 70, -9999},
      {"values cut short", good.substr(0, 64 * 3), 58.5, 6, 70, -9999},
      {"binary noise", random, 59, 6, 73, kNaN},
      {"wrong magic", bytes_of(modified([](HeightGrid& g) { g.magic = 778; })), 59, 6, 73, kNaN},
      {"zero row spacing", bytes_of(modified([](HeightGrid& g) { g.x_step = 0; })), 59, 6, 73, kNaN},
      {"negative column spacing", bytes_of(modified([](HeightGrid& g) { g.y_step = -1; })), 59, 6, 73, kNaN},
      {"NaN limit", bytes_of(modified([](HeightGrid& g) { g.x_max = kNaN; })), 59, 6, 73, kNaN},
      {"limit beyond 1e10", bytes_of(modified([](HeightGrid& g) { g.y_min = -2e10; })), 59, 6, 73, kNaN},
      {"subnormal spacing", bytes_of(modified([](HeightGrid& g) { g.x_step = kTiny; })), 59, 6, 73, kNaN},
      {"a single row", bytes_of(modified([](HeightGrid& g) { g.x_max = g.x_min; })), 58, 6, 73, kNaN},
      {"projected, zone 61", bytes_of(modified([](HeightGrid& g) { g.projected = 1, g.ellipsoid = 3, g.zone = 61; })), 59, 6, 73, kNaN},
      {"oversized: more records than the header says", good + std::string(6400, '\x7f'), 59.5, 6.5, 0, 40},
      {"NaN nodes", bytes_of(modified([](HeightGrid& g) { g.value = [](int, int) { return NAN; }; })), 59.5, 6.5, 71, 9999},
      {"infinite nodes", bytes_of(modified([](HeightGrid& g) { g.value = [](int, int) { return INFINITY; }; })), 59.5, 6.5, 71, 9999},
      {"outside the grid", good, 61, 6, 71, 9999},
      {"NaN latitude", good, kNaN, 6, 71, 9999},
      {"infinite longitude", good, 59, kInf, 71, 9999},
  };
  for (const GridCase& c : cases) {
    // Naming the grid succeeds even for the broken files, and use_grid asserts the 0. The contents
    // are judged only when gdec looks up a point.
    use_grid(file("grid.bin", c.bytes));
    const double lat = c.lat / kGdecDegPerRad, lon = c.lon / kGdecDegPerRad;
    // A known value first, so that "not written" shows as that value.
    double value = 12345;
    int16_t error = -999;
    // For these rows a good lookup comes first, to give value and the module's last result a known
    // content. The bad file then has to be named again, because use_grid(known) has replaced it.
    if (std::isnan(c.value)) {
      const std::string known = dir.file("known.bin");
      county_grid().write(known);
      use_grid(known);
      const double klat = 59 / kGdecDegPerRad, klon = 6 / kGdecDegPerRad;
      lib->gdec(&klat, &klon, &value, &error);
      ASSERT_EQ(error, 0);
      use_grid(file("grid.bin", c.bytes));
    }
    // In the rows that expect no write this holds the result of the known grid. Equality
    // afterwards is met both when gdec leaves the argument alone and when it stores the last value
    // again.
    const double before = value;
    lib->gdec(&lat, &lon, &value, &error);
    EXPECT_EQ(error, c.code) << c.what;
    if (std::isnan(c.value))
      EXPECT_EQ(value, before) << c.what << ": 73 repeats the last value";
    else
      EXPECT_NEAR(value, c.value, 1e-9) << c.what;
  }
  // The same grid through the chain: a failed lookup gives N = 0 and 27x.
  use_grid(file("grid.bin", good.substr(0, 64 * 3)));
  // Geographic to geocentric needs the geoid height. The file ends after two value records, so the
  // lookup at 58.5 N fails with 70 as in the table above, and the chain reports it as 200 + 70 =
  // 270.
  int16_t from = 6, fz = 0, to = 8, tz = 0, error = 0;
  double n = 58.5 * kSecondsPerDegree, e = 6 * kSecondsPerDegree, h = 10, out[3];
  lib->GeoTrans(&from, &fz, &n, &e, &h, &to, &tz, &out[0], &out[1], &out[2], &error);
  EXPECT_EQ(error, 270);
  EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
}

// The grid on disk is good, so a failure can come only from the name or its length.
TEST_P(BadInput, InitLuTransNames) {
  const std::string grid = dir.file("grid.bin");
  county_grid().write(grid);
  std::filesystem::create_directory(dir.file("subdir"));
  // Longer than any length passed with it, so the entry point is never told to read past the
  // string.
  const std::string long_name(300, 'x');
  struct Case {
    const char* what;
    std::string name;
    // Given apart from the string, because several rows pass a length that does not match it.
    int16_t name_len;
    int16_t code;
    std::string stored;  // what GetVref returns, unpadded
  };
  // The order of the rows matters. The two overlong names are stored cut to 128 characters, and
  // the next row expects blanks, so it also shows that a failed call clears the name stored before
  // it. In the NUL row the length counts the NUL and the x; reading the name as a C string would
  // find the good grid and wrongly succeed.
  const Case cases[] = {
      {"128 characters", long_name, 128, 1, long_name.substr(0, 128)},
      {"largest int16 length", std::string(32767, 'y'), 32767, 1, std::string(128, 'y')},
      {"length 0", grid, 0, 5, ""},
      {"negative length", grid, -1, 5, ""},
      {"smallest int16 length", grid, -32768, 5, ""},
      {"missing file", dir.file("missing.bin"), static_cast<int16_t>(dir.file("missing.bin").size()), 5, ""},
      {"a directory", dir.file("subdir"), static_cast<int16_t>(dir.file("subdir").size()), 5, ""},
      {"a NUL inside the name", grid + std::string(1, '\0') + "x", static_cast<int16_t>(grid.size() + 2), 5, ""},
      {"blanks only", std::string(20, ' '), 20, 5, ""},
      {"the name cut short", grid, static_cast<int16_t>(grid.size() - 1), 5, ""},
  };
  for (const Case& c : cases) {
    int16_t error = -999;
    // The length argument alone marks the end of the name, so data() is passed, and one row has a
    // NUL in the middle.
    lib->InitLuTrans(c.name.data(), &c.name_len, &error);
    EXPECT_EQ(error, c.code) << c.what;
    char name[128];
    int16_t len = -999, vref_error = -999;
    lib->GetVref(name, &len, &vref_error);
    std::string expected = c.stored;
    // GetVref fills all 128 characters with blank padding and no terminator, so the buffer is
    // compared as a block of fixed length.
    expected.resize(128, ' ');
    EXPECT_EQ(std::string(name, 128), expected) << c.what;
  }
}

TEST_P(BadInput, LutrfnorIni) {
  // 12 characters of name and 116 blanks make the 128 that GetVref returns.
  const std::string default_name = std::string("LUVREF96.BIN") + std::string(116, ' ');
  std::string binary(500, '\0');
  for (std::size_t k = 0; k < binary.size(); ++k) binary[k] = static_cast<char>((k * 37) % 256);
  struct Case {
    const char* what;
    std::string ini;  // "<none>": no file; "<dir>": a directory
    int16_t code;
  };
  // A missing file gives 5, and a file without a usable section, path and name gives 1. Keys count
  // only near the start of a line: 70 blanks before them make them invisible. The last row is
  // accepted although its header has no closing bracket within 100000 characters, and it comes
  // last because it is the one that changes the stored name.
  const Case cases[] = {
      {"no lutrfnor.ini", "<none>", 5},
      {"lutrfnor.ini is a directory", "<dir>", 1},
      {"empty", "", 1},
      {"binary", binary, 1},
      {"header only", "[Geoide]\n", 1},
      {"header in the last line, unterminated", "x\n[Geoide]", 1},
      {"truncated after FilePath", "[Geoide]\nFilePath=/tmp/\n", 1},
      {"FileName blank", "[Geoide]\nFilePath=/tmp/\nFileName=\n", 1},
      {"keys beyond column 70", "[Geoide]\n" + std::string(70, ' ') + "FileName=a\n" + std::string(70, ' ') + "FilePath=/\n", 1},
      {"oversized lines", "[Geoide" + std::string(100000, '-') + "\nFileName=" + std::string(5000, 'n') + "\nFilePath=" + std::string(5000, 'p') + "/\n", 0},
  };
  for (const Case& c : cases) {
    // A new directory for every row, so no lutrfnor.ini from an earlier row can be found.
    const TempDir here;
    if (c.ini == "<dir>")
      std::filesystem::create_directory(here.file("lutrfnor.ini"));
    else if (c.ini != "<none>")
      write_file(here.file("lutrfnor.ini"), std::vector<unsigned char>(c.ini.begin(), c.ini.end()));
    int16_t error = -999;
    {
      // InitLutrf looks for the file in the current directory. The inner block puts the old
      // directory back before here is destroyed, so the process is not left standing in a removed
      // directory.
      const CurrentDirectory in(here.path());
      lib->InitLutrf(&error);
    }
    EXPECT_EQ(error, c.code) << c.what;
    char name[128];
    int16_t len = -999, vref_error = -999;
    lib->GetVref(name, &len, &vref_error);
    // After any failure the built-in name must be in force. After the oversized row the path and
    // name together would be far longer than the buffer, and positions 80 to 127 must still be
    // blank.
    if (c.code != 0) EXPECT_EQ(std::string(name, 128), default_name) << c.what;
    else EXPECT_EQ(std::string(name + 80, 48), std::string(48, ' ')) << c.what << ": at most 80 characters";
  }
}

// ---- EkstrapktOn --------------------------------------------------------------------------

TEST_P(BadInput, ExtraPointsFiles) {
  // The header names the UTM zone, the axis and the column order. A data line under it holds the
  // point's name, then northing and easting in the zone, then northing and easting on the axis.
  const std::string header = "Sone 32 Akse 1 P,N,E\n";
  const std::string point = "A 6544825.789 310212.799 111429.509 -20473.292\n";
  std::string many = header;
  for (int k = 0; k < 2501; ++k) many += point;
  std::string binary(300, '\0');
  for (std::size_t k = 0; k < binary.size(); ++k) binary[k] = static_cast<char>((k * 73 + 11) % 256);
  std::filesystem::create_directory(dir.file("subdir"));
  struct Case {
    const char* what;
    std::string contents;  // "<none>": no file; "<dir>": a directory
    int16_t mode;
    int16_t code;
  };
  // The mode decides whether the file matters at all: the binary contents give 65 with mode 2 but
  // 0 with mode 0, and unknown modes also give 0. 1e400 is valid as text but exceeds the range of
  // a double, so it counts as a bad field like nan and inf.
  const Case cases[] = {
      {"missing file", "<none>", 1, 5},
      {"a directory", "<dir>", 1, 67},
      {"empty file", "", 1, 67},
      {"binary file", binary, 2, 65},
      {"header without zone item", "Akse 1 P,N,E\n" + point, 1, 65},
      {"header truncated after the zone", "Sone 3", 1, 66},
      {"zone 29", "Sone 29 Akse 1 P,N,E\n" + point, 1, 66},
      {"axis 9", "Sone 32 Akse 9 P,N,E\n" + point, 1, 66},
      {"truncated data line", header + "A 6544825.789 310212.799\n", 1, 65},
      {"NaN in a field", header + "A nan 310212.799 111429.509 -20473.292\n", 1, 65},
      {"infinity in a field", header + "A 6544825.789 inf 111429.509 -20473.292\n", 1, 65},
      {"a number too large for a double", header + "A 1e400 310212.799 111429.509 -20473.292\n", 1, 65},
      {"a point the projection cannot convert", "Sone 32 Akse 1 N,E\n1e300 1e300 1e300 1e300\n", 1, 54},
      {"oversized: 2501 points", many, 1, 63},
      {"header only, mode 2", header, 2, 0},
      {"mode 0 reads nothing", binary, 0, 0},
      {"unknown mode", header + point, 7, 0},
      {"negative mode", header + point, -3, 0},
  };
  for (const Case& c : cases) {
    std::string name = dir.file("extra.txt");
    // Removes the file of the previous row. Without this the rows that want no file would read old
    // contents.
    std::filesystem::remove_all(name);
    if (c.contents == "<dir>")
      name = dir.file("subdir");
    else if (c.contents != "<none>")
      write_file(name, std::vector<unsigned char>(c.contents.begin(), c.contents.end()));
    const int16_t len = static_cast<int16_t>(name.size());
    int16_t error = -999;
    lib->EkstrapktOn(name.c_str(), &len, &c.mode, &error);
    EXPECT_EQ(error, c.code) << c.what;
    // Whatever the file held, the county formula still answers: with the
    // points in force (or, with mode 2 and no point, 20), then without them.
    const int16_t with_points = county_code();
    EXPECT_TRUE(with_points <= 0 || with_points == 19 || with_points == 20) << c.what << ": " << with_points;
    // With mode 2 and no point loaded there is nothing to convert with, so the answer must be 20.
    // The search for the sample line keeps files that do contain a point out of this check.
    if (c.mode == 2 && (c.code == 0 || c.code == 65 || c.code == 66 || c.code == 67)) {
      if (c.contents.find(point) == std::string::npos) EXPECT_EQ(with_points, 20) << c.what;
    }
    // Switching the points off is needed before the next row, since they would otherwise stay in
    // force. The following check shows that the plain formula is back.
    lib->EkstrapktOff();
    EXPECT_LE(county_code(), 0) << c.what;
  }
  // Bad lengths of the name.
  const std::string name = dir.file("extra.txt");
  write_file(name, std::vector<unsigned char>(header.begin(), header.end()));
  // The 200 blanks make the buffer at least as long as the largest length tried below, so no call
  // is told to read outside it.
  const std::string long_name = name + std::string(200, ' ');
  struct LengthCase {
    int16_t name_len;
    int16_t code;
  };
  for (const LengthCase c : {LengthCase{128, 1}, LengthCase{200, 1}, LengthCase{0, 5}, LengthCase{-1, 5},
                             LengthCase{-32768, 5}}) {
    const int16_t mode = 1;
    int16_t error = -999;
    lib->EkstrapktOn(long_name.c_str(), &c.name_len, &mode, &error);
    EXPECT_EQ(error, c.code) << c.name_len;
    // EkstrapktOff is not called here: a refused name must leave the formula as it was without any
    // help.
    EXPECT_LE(county_code(), 0) << c.name_len;
  }
}

// ---- SkrivFellespkt -----------------------------------------------------------------------

// fylkren has no SkrivFellespkt: the listing is tested in fylkold alone.
class FylkoldBadInput : public BadInput {};

TEST_P(FylkoldBadInput, ListingNames) {
  // Stops the test before a null function pointer could be called.
  ASSERT_NE(lib->SkrivFellespkt, nullptr);
  std::filesystem::create_directory(dir.file("subdir"));
  const std::string good = dir.file("listing.txt");
  struct Case {
    const char* what;
    std::string name;
    int16_t name_len;
    int16_t code;
  };
  // A name that is too long gives 1, and one that cannot be opened for writing gives 5. The first
  // and the NUL row both begin with the path of good, so cutting or misreading them could create
  // that file.
  const Case cases[] = {
      {"128 characters", good + std::string(200, ' '), 128, 1},
      {"largest int16 length", std::string(32767, 'z'), 32767, 1},
      {"length 0", good, 0, 5},
      {"negative length", good, -7, 5},
      {"blanks only", std::string(30, ' '), 30, 5},
      {"a directory", dir.file("subdir"), static_cast<int16_t>(dir.file("subdir").size()), 5},
      {"a missing directory", dir.file("nodir/listing.txt"), static_cast<int16_t>(dir.file("nodir/listing.txt").size()), 5},
      {"a NUL inside the name", good + std::string(1, '\0') + "x", static_cast<int16_t>(good.size() + 2), 5},
  };
  for (const Case& c : cases) {
    int16_t error = -999;
    lib->SkrivFellespkt(c.name.data(), &c.name_len, &error);
    EXPECT_EQ(error, c.code) << c.what;
  }
  // None of the refused calls may have created the listing. This has to be checked before the
  // successful call below creates it.
  EXPECT_FALSE(std::filesystem::exists(good));
  // Blank padding after the name is no part of it.
  const std::string padded = good + "   ";
  // The length includes the three blanks, yet the file must appear under the name without them.
  const int16_t len = static_cast<int16_t>(padded.size());
  int16_t error = -999;
  lib->SkrivFellespkt(padded.data(), &len, &error);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(std::filesystem::exists(good));
}

// ---- The small services -------------------------------------------------------------------

TEST_P(BadInput, AreaTestAndPolygon) {
  for (const double bad : {kNaN, kInf, -kInf, kHuge, kTiny}) {
    // Puts the bad number first in the latitude, then in the longitude. The other coordinate is an
    // ordinary one in radians: 1.03 is about 59.0 degrees and 0.1 about 5.7 degrees.
    for (const int k : {0, 1}) {
      const double lat = k == 0 ? bad : 1.03, lon = k == 0 ? 0.1 : bad;
      int32_t inside = 5;
      lib->finomr(&lat, &lon, &inside);
      EXPECT_EQ(inside, -1) << bad;
      double poly_lat[7], poly_lon[7];
      for (double& v : poly_lat) v = kUntouched;
      for (double& v : poly_lon) v = kUntouched;
      int32_t nvert = -5;
      // Reset because finomr has just written -1, which would hide whether finomr2 writes it.
      inside = 5;
      lib->finomr2(&lat, &lon, &inside, poly_lat, poly_lon, &nvert);
      // A latitude below 0.001 is a request for the polygon's vertices and not a position. A NaN
      // fails this comparison and so goes to the outside branch. When the longitude is the bad one
      // the latitude is 1.03, and the answer is always outside.
      if (lat < 0.001) {
        // -infinity and the subnormal ask for the polygon.
        EXPECT_EQ(nvert, 7) << bad;
        EXPECT_EQ(inside, 5) << bad;
      } else {
        EXPECT_EQ(inside, -1) << bad;
        EXPECT_EQ(nvert, -5) << bad;
        EXPECT_TRUE(same_bits(poly_lat[0], kUntouched)) << bad;
      }
    }
  }
}

TEST_P(BadInput, AxisAndZoneFinding) {
  struct Case {
    double lon;
    int32_t axis, zone;  // with 0 asked
  };
  // A longitude beyond all limits ends at the nearest end: axis 1 and zone 32 in the west, axis 8
  // and zone 36 in the east. NaN gives the western pair.
  const Case cases[] = {{kNaN, 1, 32}, {kInf, 8, 36}, {-kInf, 1, 32}, {kHuge, 8, 36}, {-kHuge, 1, 32}};
  for (const Case& c : cases) {
    int32_t axis = 0, zone = 0;
    lib->FinnAkse(&c.lon, &axis);
    lib->FinnSone(&c.lon, &zone);
    EXPECT_EQ(axis, c.axis) << c.lon;
    EXPECT_EQ(zone, c.zone) << c.lon;
    // The value on entry selects the request, and a negative one asks for a neighbour. Even for
    // the extreme value -32768 the answer must be a real axis from 1 to 8 and a real zone from 32
    // to 36.
    for (const int32_t neighbour : {-1, -32768}) {
      int32_t a = neighbour, z = neighbour;
      lib->FinnAkse(&c.lon, &a);
      lib->FinnSone(&c.lon, &z);
      EXPECT_TRUE(a >= 1 && a <= 8) << c.lon;
      EXPECT_TRUE(z >= 32 && z <= 36) << c.lon;
    }
  }
}

TEST_P(BadInput, MersklSystemsAxesAndNumbers) {
  struct Case {
    int16_t system, axis;
    double lat, lon;
    bool written;
  };
  // The axis is tested for system 1 only, where 0, 9 and -32768 are refused. Systems 2 and 3
  // accept 32767 and -5. The coordinates are not tested: with a NaN latitude or an infinite
  // longitude the outputs are still written.
  const Case cases[] = {
      {0, 1, 1.0, 0.1, false},     {4, 32, 1.0, 0.1, false},   {-1, 32, 1.0, 0.1, false},
      {32767, 1, 1.0, 0.1, false}, {1, 0, 1.0, 0.1, false},    {1, 9, 1.0, 0.1, false},
      {1, -32768, 1.0, 0.1, false}, {2, 32767, 1.0, 0.1, true}, {3, -5, kNaN, 0.1, true},
      {1, 1, 1.0, kInf, true},
  };
  for (const Case& c : cases) {
    double convergence = kUntouched, scale = kUntouched;
    lib->merskl(&c.system, &c.lat, &c.lon, &c.axis, &convergence, &scale);
    // Both outputs follow the same flag, so they must be written together or both left alone.
    EXPECT_EQ(!same_bits(convergence, kUntouched), c.written) << c.system << "/" << c.axis;
    EXPECT_EQ(!same_bits(scale, kUntouched), c.written) << c.system << "/" << c.axis;
  }
}

TEST_P(BadInput, GrmiseAnglesThatCannotBeSplit) {
  // The degrees go into an int16. 32768 * 3600 seconds is 32768 degrees, one more than the type
  // can hold, and -32769 degrees is one below its lower end.
  for (const double angle : {kNaN, kInf, -kInf, kHuge, 32768.0 * 3600, -32769.0 * 3600}) {
    int16_t degrees = -5, minutes = -5;
    double seconds = kUntouched;
    lib->grmise(&angle, &degrees, &minutes, &seconds);
    EXPECT_EQ(degrees, 0) << angle;
    EXPECT_EQ(minutes, 0) << angle;
    // The whole angle is handed back in the seconds, so nothing is lost when the split is
    // impossible. Comparing bits makes this work for NaN too.
    EXPECT_TRUE(same_bits(seconds, angle)) << angle;
  }
}

TEST_P(BadInput, T844OutsideTheSheets) {
  struct Case {
    double lat, lon;
  };
  // The finite rows lie outside the sheets: latitudes of 1.0 and 1.3 rad are about 57.3 and 74.5
  // degrees, and a longitude of 4.0 rad is about 229 degrees. The other coordinate is a usable one
  // in each row.
  const Case cases[] = {{kNaN, 0.2}, {1.1, kNaN}, {kInf, 0.2}, {1.1, -kInf}, {1.0, 0.2}, {1.3, 0.2}, {1.1, 4.0}};
  for (const Case& c : cases) {
    int16_t sheet = -5, quadrant = -5, status = -5;
    lib->T844(&c.lat, &c.lon, &sheet, &quadrant, &status);
    // The status alone reports the failure. The sheet and quadrant keep their old contents, so a
    // caller must look at the status first.
    EXPECT_EQ(status, -1) << c.lat << " " << c.lon;
    EXPECT_EQ(sheet, -5) << c.lat << " " << c.lon;
    EXPECT_EQ(quadrant, -5) << c.lat << " " << c.lon;
  }
}

// Runs every BadInput test once per deliverable, with the library's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Deliverables, BadInput, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });
// The derived fixture needs its own instantiation. It does not run the BadInput tests again,
// because GoogleTest ties each TEST_P to the fixture named in it.
INSTANTIATE_TEST_SUITE_P(Deliverables, FylkoldBadInput, testing::Values(Basis::Old),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

}  // namespace
}  // namespace fylktest
