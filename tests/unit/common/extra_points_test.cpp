// The extra-common-points file: EkstrapktOn, EkstrapktOff and the reader with
// its header items, data-line rules, end conditions, statuses and state rules.
// Files are written by the tests; the expected points come from GeographicLib's
// transverse Mercator on the same ellipsoids, an oracle independent of
// tm_project.
#include <gtest/gtest.h>

#include <GeographicLib/TransverseMercator.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "common_points.hpp"
#include "ekstra.hpp"
#include "grid_constants.hpp"
#include "iniekstr.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

namespace fs = std::filesystem;

// A common point in MRB 1948 (degrees, longitude from Greenwich) with its
// shifts to EUREF89.
struct Truth {
  const char* name;
  double lat, lon, dlat, dlon;
};

// Points inside the county with shifts of the county's size.
constexpr Truth kPoints[] = {
    {"HOLE0001", 58.9512345, 5.7043210, 0.000731200, -0.004398100},
    {"HOLE0002", 59.4127001, 6.2561234, 0.000702300, -0.004431500},
    {"HOLE0003", 58.4236789, 6.0012345, 0.000779400, -0.004345600},
};

struct Plane {
  double n, e;
};

// EUREF89 UTM (GRS80, zone z) and MRB 1948 axis (Bessel, axis a, northing
// from 58 N) coordinates of a point, by GeographicLib.
Plane utm_of(const Truth& p, int zone) {
  const auto& grs80 = ellipsoid(3);
  const GeographicLib::TransverseMercator tm(grs80.a, grs80.f, kUtmScale);
  double x = 0, y = 0;
  tm.Forward((zone - 30.5) * 6, p.lat + p.dlat, p.lon + p.dlon, x, y);
  return {y, x + kUtmFalseEasting};
}

Plane axis_of(const Truth& p, int axis) {
  const auto& bessel = ellipsoid(1);
  const GeographicLib::TransverseMercator tm(bessel.a, bessel.f, 1.0);
  const double meridian = 10.72291666667 + axis_meridian10(axis) / 6;
  double x = 0, y = 0, x58 = 0, y58 = 0;
  tm.Forward(0, 58, 0, x58, y58);
  tm.Forward(meridian, p.lat, p.lon, x, y);
  return {y - y58, x};
}

std::string format(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// A data line of the field order (1 "P,N,E", 2 "N,E,P", 3 "N,E").
std::string data_line(int order, const Truth& p, int zone, int axis) {
  const Plane u = utm_of(p, zone), m = axis_of(p, axis);
  const std::string numbers = format(u.n) + " " + format(u.e) + "  " + format(m.n) + "\t" + format(m.e);
  if (order == 1) return std::string(p.name) + " " + numbers;
  if (order == 2) return numbers + " " + p.name;
  return numbers;
}

class ExtraPoints : public testing::Test {
 protected:
  void SetUp() override {
    module_state() = ModuleState{};
    dir_ = fs::path(FYLK_BINARY_DIR) / "test-files" / "extra_points";
    fs::create_directories(dir_);
  }

  // Writes the lines (joined by eol) to a file named after the test.
  std::string write(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path path = dir_ / (std::string(info->name()) + "_" + std::to_string(files_++) + ".txt");
    std::ofstream out(path, std::ios::binary);
    for (const auto& line : lines) out << line << eol;
    return path.string();
  }

  static std::int32_t on(const std::string& name, std::int16_t mode) {
    return ekstrapkt_on(name.data(), static_cast<std::int16_t>(name.size()), mode);
  }

  static const CommonPointArrays<kMaxExtraPoints>& store() { return module_state().extra_points; }

  static std::string stored_name(int i) {
    const auto& n = store().name[static_cast<std::size_t>(i)];
    return {n.begin(), n.end()};
  }

  // The stored point i agrees with the truth to 0.25 mm on the ground: the
  // files carry micrometres, and tm_project's inverse agrees with the exact
  // projection to 0.21 mm over the county (its polynomial for the latitude
  // from the isometric latitude; 0.085 mm measured at these points).
  static void expect_point(int i, const Truth& p) {
    const auto k = static_cast<std::size_t>(i);
    const double coslat = std::cos(p.lat / kDegPerRad);
    constexpr double kMetre = 1 / 111195.0;  // degrees of latitude per metre
    EXPECT_NEAR(store().lat[k], p.lat, 2.5e-4 * kMetre) << i;
    EXPECT_NEAR(store().lon[k], p.lon, 2.5e-4 * kMetre / coslat) << i;
    EXPECT_NEAR(store().dlat[k], p.dlat, 2.5e-4 * kMetre) << i;
    EXPECT_NEAR(store().dlon[k], p.dlon, 2.5e-4 * kMetre / coslat) << i;
  }

  fs::path dir_;
  int files_ = 0;
};

TEST_F(ExtraPoints, EachFieldOrderReadsTheSamePoints) {
  struct Case {
    const char* header;
    int order, zone, axis;
    bool named;
  };
  const Case cases[] = {
      {"Ekstra fellespunkt Sone 32 Akse 1 P,N,E", 1, 32, 1, true},
      {"Ekstra fellespunkt Sone 32 Akse 2 N,E,P", 2, 32, 2, true},
      {"Ekstra fellespunkt Sone 32 Akse 3 N,E", 3, 32, 3, false},
      {"sONE 31 aKSE 1   N,E  ", 3, 31, 1, false},  // either case; blanks after the order
      {"zone:sone=31:akse=2:P,N,E", 1, 31, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::vector<std::string> lines{c.header};
    for (const auto& p : kPoints) lines.push_back(data_line(c.order, p, c.zone, c.axis));
    ASSERT_EQ(on(write(lines), 1), 0);
    EXPECT_EQ(module_state().extra_mode, kExtraAdded);
    ASSERT_EQ(store().count, 3);
    for (int i = 0; i < 3; ++i) {
      expect_point(i, kPoints[i]);
      EXPECT_EQ(stored_name(i), c.named ? kPoints[i].name : "        ");
    }
  }
}

TEST_F(ExtraPoints, ExampleFilesGiveTheSamePointsInEveryOrder) {
  // The example files of the project hold the same ten points in the three
  // field orders; lines indented by a blank are comments.
  const fs::path examples = fs::path(FYLK_SOURCE_DIR) / "examples";
  ASSERT_EQ(on((examples / "extra_points_pne.txt").string(), 1), 0);
  const auto reference = store();
  ASSERT_EQ(reference.count, 10);
  EXPECT_EQ(stored_name(0), "RV1001  ");
  EXPECT_EQ(stored_name(9), "RV1010  ");
  for (const char* file : {"extra_points_nep.txt", "extra_points_ne.txt"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(on((examples / file).string(), 2), 0);
    ASSERT_EQ(store().count, 10);
    for (std::size_t k = 0; k < 10; ++k) {
      EXPECT_EQ(store().lat[k], reference.lat[k]);
      EXPECT_EQ(store().lon[k], reference.lon[k]);
      EXPECT_EQ(store().dlat[k], reference.dlat[k]);
      EXPECT_EQ(store().dlon[k], reference.dlon[k]);
      const bool named = std::string(file) != "extra_points_ne.txt";
      EXPECT_EQ(stored_name(static_cast<int>(k)),
                named ? std::string(reference.name[k].begin(), reference.name[k].end()) : "        ");
    }
  }
}

TEST_F(ExtraPoints, HeaderItems) {
  const std::string line = data_line(3, kPoints[0], 32, 1);
  struct Case {
    std::string header;
    std::int32_t status;
    int count;
  };
  const std::string seventy(70, 'x');
  const Case cases[] = {
      {"Sone 32 Akse 1 N,E", 0, 1},
      {std::string(61, 'x') + "Sone 32 Akse 1 N,E", 0, 1},  // A in column 70
      {std::string(62, 'x') + "Sone 32 Akse 1 N,E", 65, 0},  // A in column 71: no axis item
      {seventy + "Sone 32 Akse 1 N,E", 65, 0},              // S in column 71: no zone item
      {"Akse 1 Sone 32 N,E", 65, 0},                        // axis before the zone
      {"Sone 32 N,E", 65, 0},                               // no axis item
      {"Punkter N,E", 65, 0},                               // no zone item
      {"Sone  9 Akse 1 N,E", 66, 0},                        // " 9" reads as 9
      {"Sone    Akse 1 N,E", 66, 0},                        // two blanks read as 0
      {"Sone 37 Akse 1 N,E", 66, 0},
      {"Sone 3x Akse 1 N,E", 66, 0},
      {"Sola Sone 32 Akse 1 N,E", 66, 0},                   // the first S-O pair counts
      {"Sone 32 Akse 9 N,E", 66, 0},
      {"Sone 32 Akse 0 N,E", 66, 0},
      {"Sone 32 Akse   N,E", 66, 0},
      {"Sone 32 Akse 1", 0, 0},                             // no field order: nothing read
      {"Sone 32 Akse 1 n,e", 0, 0},                         // the order is matched exactly
      {"Sone 32 Akse 1" + std::string(81, ' ') + "N,E", 0, 0},  // order beyond column 95
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(on(write({c.header, line}), 2), c.status);
    EXPECT_EQ(store().count, c.count);
    EXPECT_EQ(module_state().extra_mode, kExtraAlone);  // a reader status keeps the mode
  }
}

TEST_F(ExtraPoints, DataLineRulesAndEndConditions) {
  const std::string header = "Sone 32 Akse 1 P,N,E";
  const std::string a = data_line(1, kPoints[0], 32, 1);
  const std::string b = data_line(1, kPoints[1], 32, 1);
  const std::string c = data_line(1, kPoints[2], 32, 1);
  const Plane u0 = utm_of(kPoints[0], 32);
  const std::string rest = " " + format(u0.e) + " 1 1";
  struct Case {
    const char* what;
    std::vector<std::string> data;
    std::int32_t status;
    int count;
  };
  const Case cases[] = {
      {"passed over", {"", " " + a, "\t" + a, "x", a, "   ", b}, 0, 2},
      {"sixth field ignored", {a + " extra 1.0", b}, 0, 2},
      {"ctrl-z line", {a, "\x1a", b}, 0, 1},
      {"ctrl-z after text", {a, "end of data \x1a  ", b}, 0, 1},
      {"indented ctrl-z", {a, "  \x1a", b}, 0, 1},
      {"northing 0 first", {"END 0" + rest, a}, 0, 0},
      {"northing below 0.001f", {a, "END -0.00099" + rest, b}, 0, 1},
      {"bad number", {a, b, "P 6500000,5" + rest, c}, 65, 2},
      {"nan", {a, "P nan" + rest, b}, 65, 1},
      {"infinity", {a, "P " + format(u0.n) + " inf 1 1", b}, 65, 1},
      {"four fields in order 1", {a, "P 6545000 300000 20000", b}, 65, 1},
      {"end of file inside the data", {a}, 0, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> lines{header};
    lines.insert(lines.end(), k.data.begin(), k.data.end());
    EXPECT_EQ(on(write(lines), 1), k.status);
    EXPECT_EQ(store().count, k.count);
    EXPECT_EQ(module_state().extra_mode, kExtraAdded);
  }
  // The points kept before a failing line are the file's first points.
  ASSERT_EQ(on(write({header, a, b, "P x" + rest}), 1), 65);
  ASSERT_EQ(store().count, 2);
  expect_point(0, kPoints[0]);
  expect_point(1, kPoints[1]);
}

// The line with blanks added before its last field, so that it is length
// characters long.
std::string widened(const std::string& line, std::size_t length) {
  const std::size_t last = line.find_last_of(" \t") + 1;
  return line.substr(0, last) + std::string(length - line.size(), ' ') + line.substr(last);
}

TEST_F(ExtraPoints, CutsNeverChangeANumber) {
  // The 15-character field and the 95-character line would turn a number
  // into another one (6.4829197610E+06 into 6.4829197610E+0, -2565.839 into
  // -2565.): such a line is refused, one cut through blanks, a name or an
  // ignored field is not.
  const Truth& p = kPoints[0];
  const Plane u = utm_of(p, 32), m = axis_of(p, 1);
  auto exponent_form = [](double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*E", decimals, v);
    return std::string(text);
  };
  const std::string tail = " " + format(u.e) + " " + format(m.n) + " " + format(m.e);
  const std::string a = data_line(1, p, 32, 1);
  const std::string named = data_line(2, p, 32, 1);
  struct Case {
    const char* what;
    const char* header;
    std::string line;
    std::int32_t status;
  };
  const Case cases[] = {
      {"number of 15 characters", "Sone 32 Akse 1 P,N,E", "P " + exponent_form(u.n, 9) + tail, 0},
      {"number of 16 characters", "Sone 32 Akse 1 P,N,E", "P " + exponent_form(u.n, 10) + tail, 65},
      {"name of 20 characters", "Sone 32 Akse 1 P,N,E", "ABCDEFGHIJKLMNOPQRST" + a.substr(8), 0},
      {"line of 95 characters", "Sone 32 Akse 1 P,N,E", widened(a, 95), 0},
      {"95 characters and CR", "Sone 32 Akse 1 P,N,E", widened(a, 95) + "\r", 0},
      {"last number across column 95", "Sone 32 Akse 1 P,N,E", widened(a, 96), 65},
      {"last number across column 95, order 3", "Sone 32 Akse 1 N,E", widened(a.substr(9), 100), 65},
      {"blanks after column 95", "Sone 32 Akse 1 P,N,E", widened(a, 95) + std::string(30, ' '), 0},
      {"tab after column 95", "Sone 32 Akse 1 P,N,E", widened(a, 95) + "\t1", 0},
      {"sixth field across column 95", "Sone 32 Akse 1 P,N,E", widened(a, 90) + " 12345678", 0},
      {"name across column 95", "Sone 32 Akse 1 N,E,P", widened(named, 99), 0},
  };
  const std::string b = data_line(1, kPoints[1], 32, 1);
  const std::string c = data_line(1, kPoints[2], 32, 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string other_b = std::string(k.header).ends_with("N,E,P") ? data_line(2, kPoints[1], 32, 1)
                                : std::string(k.header).ends_with("P,N,E") ? b : b.substr(9);
    const std::string other_c = std::string(k.header).ends_with("N,E,P") ? data_line(2, kPoints[2], 32, 1)
                                : std::string(k.header).ends_with("P,N,E") ? c : c.substr(9);
    EXPECT_EQ(on(write({k.header, other_b, k.line, other_c}), 1), k.status);
    EXPECT_EQ(store().count, k.status == 0 ? 3 : 1);
    // (The 15-character exponent form carries millimetres only.)
    if (k.status == 0 && k.line.find("E+06") == std::string::npos) expect_point(1, p);
  }
}

TEST_F(ExtraPoints, EndNorthingIsTheSinglePrecisionThousandth) {
  // 0.001 as a float is 0.0010000000474974513: a northing a hair above it is
  // a point (at the equator, so far from the county that it is refused with
  // 65), one a hair below it ends the data.  (Fields hold 15 characters, so
  // the limit is bracketed to 1e-13.)
  const std::string a = data_line(3, kPoints[0], 32, 1);
  const std::string tail = " 500000 1 1";
  ASSERT_EQ(on(write({"Sone 32 Akse 1 N,E", a, "0.0010000000475" + tail, a}), 1), 65);
  EXPECT_EQ(store().count, 1);
  ASSERT_EQ(on(write({"Sone 32 Akse 1 N,E", a, "0.0010000000474" + tail, a}), 1), 0);
  EXPECT_EQ(store().count, 1);
}

TEST_F(ExtraPoints, NameIsCutToEightCharacters) {
  Truth p = kPoints[0];
  p.name = "ABCDEFGHIJKLMNOPQRS";  // 19 characters, cut to 15 as a field, 8 as a name
  ASSERT_EQ(on(write({"Sone 32 Akse 1 N,E,P", data_line(2, p, 32, 1)}), 1), 0);
  ASSERT_EQ(store().count, 1);
  EXPECT_EQ(stored_name(0), "ABCDEFGH");
}

TEST_F(ExtraPoints, WindowsLineEndsAreRead) {
  std::vector<std::string> lines{"Sone 32 Akse 1 P,N,E"};
  for (const auto& p : kPoints) lines.push_back(data_line(1, p, 32, 1));
  ASSERT_EQ(on(write(lines, "\r\n"), 2), 0);
  ASSERT_EQ(store().count, 3);
  expect_point(2, kPoints[2]);
}

TEST_F(ExtraPoints, MoreThanTheStoreHoldsKeepsTheFirst2500) {
  std::vector<std::string> lines{"Sone 32 Akse 1 P,N,E"};
  const std::string a = data_line(1, kPoints[0], 32, 1);
  for (int i = 0; i < 2500; ++i) lines.push_back(a);
  lines.push_back(data_line(1, kPoints[1], 32, 1));
  ASSERT_EQ(on(write(lines), 1), 63);
  EXPECT_EQ(store().count, 2500);
  EXPECT_EQ(module_state().extra_mode, kExtraAdded);
  expect_point(2499, kPoints[0]);

  lines.pop_back();  // exactly 2500
  EXPECT_EQ(on(write(lines), 1), 0);
  EXPECT_EQ(store().count, 2500);
}

TEST_F(ExtraPoints, ValuesThatGiveNoPositionNearTheCountyStopTheReading) {
  // A number that reads but cannot belong to a common point of the county
  // (a typing error: an exponent, a digit dropped or doubled) stops the
  // reading with 65 at its line, as an unreadable number does; values the
  // projection itself refuses keep its code.  The point before the line
  // stays in force, and no stored point is ever far from the county.  The
  // county's neighbourhood reaches about 110 km beyond the county's box
  // (56.7574..60.9862 N, 2.1569..9.5287 E, both datums): points near its
  // edges are read.
  const std::string header = "Sone 32 Akse 1 N,E";
  const std::string a = data_line(3, kPoints[0], 32, 1);
  const Plane u = utm_of(kPoints[1], 32), m = axis_of(kPoints[1], 1);
  auto line = [](double un, double ue, double mn, double me) {
    return format(un) + " " + format(ue) + " " + format(mn) + " " + format(me);
  };
  auto point = [](double lat, double lon) {
    return data_line(3, Truth{"EDGE", lat, lon, 0.0007, -0.0044}, 32, 1);
  };
  struct Case {
    const char* what;
    std::string line;
    std::int32_t status;
  };
  const Case cases[] = {
      {"EUREF89 northing 1e300", "1e300 " + format(u.e) + " " + format(m.n) + " " + format(m.e), 65},
      {"EUREF89 northing 1e9", line(1e9, u.e, m.n, m.e), 65},
      {"EUREF89 northing, a digit dropped", line(u.n / 10, u.e, m.n, m.e), 65},
      {"EUREF89 easting, a digit doubled", line(u.n, u.e * 10, m.n, m.e), 65},
      {"MRB 1948 northing ten times", line(u.n, u.e, m.n * 10, m.e), 65},
      {"MRB 1948 easting 1e6 off", line(u.n, u.e, m.n, m.e + 1e6), 65},
      {"MRB 1948 northing -1e300", "6500000 500000 -1e300 0", 65},
      {"EUREF89 easting 1e300", "6500000 1e300 0 0", 54},
      {"MRB 1948 easting 1e308", "6500000 500000 0 1e308", 54},
      {"all four 1e300", "-1e300 -1e300 1e300 1e300", 54},
      {"north edge of the neighbourhood", point(60.98, 6.0), 0},
      {"beyond the north edge", point(61.0, 6.0), 65},
      {"east edge", point(59.0, 9.525), 0},
      {"beyond the east edge", point(59.0, 9.54), 65},
      {"south-west corner", point(56.76, 2.162), 0},
      {"beyond the west edge", point(58.0, 2.15), 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.line);
    EXPECT_EQ(on(write({header, a, c.line, a}), 2), c.status);
    EXPECT_EQ(store().count, c.status == 0 ? 3 : 1);
    EXPECT_EQ(module_state().extra_mode, kExtraAlone);
    expect_point(0, kPoints[0]);
    for (int i = 0; i < store().count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      EXPECT_TRUE(store().lat[k] > 56.75 && store().lat[k] < 61 && store().lon[k] > 2.15 &&
                  store().lon[k] < 9.53 && std::fabs(store().dlat[k]) < 1 &&
                  std::fabs(store().dlon[k]) < 1)
          << i;
    }
  }
}

TEST_F(ExtraPoints, EkstrapktOnStatesAndNames) {
  const std::string good = write({"Sone 32 Akse 1 N,E", data_line(3, kPoints[0], 32, 1)});

  // mode 0 on an existing file: nothing read, extra points off.
  EXPECT_EQ(on(good, 2), 0);
  EXPECT_EQ(store().count, 1);
  EXPECT_EQ(on(good, 0), 0);
  EXPECT_EQ(store().count, 0);
  EXPECT_EQ(module_state().extra_mode, kExtraOff);

  // A missing file: 5, mode 0, name blank, the store left as it was.
  EXPECT_EQ(on(good, 1), 0);
  EXPECT_EQ(on(good + ".missing", 2), 5);
  EXPECT_EQ(module_state().extra_mode, kExtraOff);
  EXPECT_EQ(module_state().extra_file_name, ModuleState::blank_name());
  EXPECT_EQ(store().count, 1);

  // The name is kept blank-padded; EkstrapktOff blanks it and leaves the points.
  EXPECT_EQ(on(good, 2), 0);
  const auto& kept = module_state().extra_file_name;
  EXPECT_EQ(std::string(kept.begin(), kept.begin() + static_cast<long>(good.size())), good);
  EXPECT_EQ(nonblank_end({kept.data(), kept.size()}), static_cast<std::int16_t>(good.size()));
  ekstrapkt_off();
  EXPECT_EQ(module_state().extra_mode, kExtraOff);
  EXPECT_EQ(module_state().extra_file_name, ModuleState::blank_name());
  EXPECT_EQ(store().count, 1);

  // Modes are taken as given.
  EXPECT_EQ(on(good, 7), 0);
  EXPECT_EQ(module_state().extra_mode, 7);

  // An empty file, a directory: the header cannot be read.
  EXPECT_EQ(on(write({}), 1), 67);
  EXPECT_EQ(module_state().extra_mode, kExtraAdded);
  EXPECT_EQ(on(dir_.string(), 1), 67);
  EXPECT_EQ(store().count, 0);
}

TEST_F(ExtraPoints, LongNamesNeverOverflowTheBuffer) {
  // name_len 128 or more: status 1, mode 0, only 128 characters are copied
  // even when name_len says more.
  const std::string long_name(300, 'q');
  for (const std::int16_t len : {std::int16_t{128}, std::int16_t{300}}) {
    module_state().extra_mode = kExtraAlone;
    EXPECT_EQ(ekstrapkt_on(long_name.data(), len, 1), 1);
    EXPECT_EQ(module_state().extra_mode, kExtraOff);
    EXPECT_EQ(nonblank_end({module_state().extra_file_name.data(), 128}), 128);
  }
  // A negative length or a null name is an empty name: no such file.
  EXPECT_EQ(ekstrapkt_on(long_name.data(), -5, 1), 5);
  EXPECT_EQ(ekstrapkt_on(nullptr, 10, 1), 5);
  // A C string padded with NULs names the file before the first NUL.
  std::string padded = write({"Sone 32 Akse 1 N,E", data_line(3, kPoints[1], 32, 1)});
  padded.resize(120, '\0');
  EXPECT_EQ(ekstrapkt_on(padded.data(), 120, 2), 0);
  EXPECT_EQ(store().count, 1);
}

TEST_F(ExtraPoints, ReaderCannotOpenTheNamedFile) {
  // The existence test of EkstrapktOn normally catches this; the reader on
  // its own reports 69 and stores nothing.
  module_state().extra_points.count = 3;
  module_state().extra_mode = kExtraAdded;
  const std::string missing = (dir_ / "no-such-file.txt").string();
  std::copy(missing.begin(), missing.end(), module_state().extra_file_name.begin());
  EXPECT_EQ(read_extra_points(), 69);
  EXPECT_EQ(store().count, 0);
  EXPECT_EQ(module_state().extra_mode, kExtraAdded);
}

TEST(ExtraPointHelpers, NonblankEnd) {
  struct Case {
    std::string text;
    std::int16_t end;
  };
  const Case cases[] = {
      {"", 0}, {"    ", 0}, {"a", 1}, {"  a  ", 3}, {"a\t", 2}, {std::string(95, 'z'), 95},
  };
  for (const auto& c : cases) EXPECT_EQ(nonblank_end(c.text), c.end) << '"' << c.text << '"';
}

TEST(ExtraPointHelpers, SplitFields) {
  struct Case {
    std::string line;
    std::int32_t max;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a b\tc  d \t e", 5, {"a", "b", "c", "d", "e"}},
      {"  lead   trail   ", 5, {"lead", "trail"}},
      {"1 2 3 4 5 6 7", 5, {"1", "2", "3", "4", "5"}},
      {"1 2 3 4 5", 3, {"1", "2", "3"}},
      {"1 2", 0, {}},
      {"1 2", 9, {"1", "2"}},  // at most five fields, whatever is asked
      {"12345678901234567890 x", 5, {"123456789012345", "x"}},
      {"", 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ExtraFields f = split_fields(c.line, c.max);
    ASSERT_EQ(f.count, static_cast<std::int32_t>(c.fields.size()));
    for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(f.field[i].view(), c.fields[i]);
  }
}

TEST(ExtraPointHelpers, RealFields) {
  struct Case {
    const char* field;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"6543210.123", true, 6543210.123}, {"-12", true, -12}, {"+12.5", true, 12.5},
      {".5", true, 0.5},                  {"7.", true, 7},    {"1.5E3", true, 1500},
      {"1.5d3", true, 1500},              {"2e-3", true, 0.002},
      {"", false, 0},                     {"+", false, 0},    {"+-1", false, 0},
      {"1,5", false, 0},                  {"12a", false, 0},  {"0x10", false, 0},
      {"nan", false, 0},                  {"inf", false, 0},  {"-Infinity", false, 0},
      {"1e999", false, 0},                {"--1", false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(read_real_field(c.field, v), c.ok) << c.field;
    if (c.ok) EXPECT_EQ(v, c.value) << c.field;
  }
}

}  // namespace
}  // namespace fylk
