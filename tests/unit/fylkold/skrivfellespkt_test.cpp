// The common-point listing: its layout line by line, its UTM coordinates
// against an independent projection, replacing, the errors, and that it
// touches no state.
#include <GeographicLib/TransverseMercator.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common_points.hpp"
#include "fylk.h"
#include "module_state.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

// Degrees per radian, for the table's degrees and tm_project's radians.
constexpr double kRho = 57.2957795131;

std::string temp_path(const std::string& leaf) { return testing::TempDir() + "fylk_" + leaf; }

// The error starts at -1, so a returned 0 shows that the call itself stored it. The length goes by
// pointer as 16 bits, which is enough for the short paths used here.
std::int16_t write_listing(const std::string& name) {
  const auto len = static_cast<std::int16_t>(name.size());
  std::int16_t error = -1;
  ::SkrivFellespkt(name.data(), &len, &error);
  return error;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads in binary mode, so that two listings are compared byte for byte, line ends included.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The module state is global to the process; each test starts from a fresh one, so nothing set by
// an earlier test carries over.
class Listing : public testing::Test {
 protected:
  void SetUp() override { module_state() = ModuleState{}; }
};

TEST_F(Listing, LayoutLineByLine) {
  const std::string path = temp_path("listing.txt");
  ASSERT_EQ(write_listing(path), 0);
  const auto lines = read_lines(path);
  // Two heading lines and 798 points. The assertion stops the test before lines[799] and the loop
  // index a shorter listing.
  ASSERT_EQ(lines.size(), 800u);
  EXPECT_EQ(lines[0], "Fylkesformel for Revaruvo, eldre MRB-grunnlag. Versjon 5.1");
  EXPECT_EQ(lines[1], "EU89-UTM(Sone-32),P,N,E");
  EXPECT_EQ(lines[2].substr(0, 8), "C40T0242");
  EXPECT_EQ(lines[799].substr(0, 8), "C35T0003");

  const BuiltinTable& t = builtin_common_points();
  // The GRS80 ellipsoid with UTM's scale on the central meridian. Forward adds no false easting,
  // hence the 500000 added to x further down.
  const GeographicLib::TransverseMercator utm(6378137.0, 1 / 298.257222101, 0.9996);
  double worst = 0.0;
  for (std::int32_t i = 0; i < t.count; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i) + 2];
    // A name of 8 characters and two fields of 18, without the line end that getline removes.
    ASSERT_EQ(line.size(), 44u) << i;
    EXPECT_EQ(line.substr(0, 8), std::string(t.name[i].data(), 8)) << i;
    // Exactly tm_project's coordinates in F18.3.
    double n = 0.0, e = 0.0;
    // The table holds MRB 1948 positions and shifts, so their sum is the EUREF89 position.
    // tm_project takes longitude from the central meridian, hence the 9 degrees subtracted.
    ASSERT_EQ(tm_project(3, 1, (t.lat[i] + t.dlat[i]) / kRho,
                         (t.lon[i] + t.dlon[i] - 9.0) / kRho, n, e),
              0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%18.3f%18.3f", n, e);
    EXPECT_EQ(line.substr(8), expected) << i;
    // And to the millimetre those of an independent projection.
    double x = 0.0, y = 0.0;
    // Forward takes degrees. Dividing by kRho and multiplying by the full-precision factor gives
    // it the same angle that tm_project received in radians, so the rounding of kRho does not
    // enter the comparison.
    utm.Forward(9.0, (t.lat[i] + t.dlat[i]) / kRho * (180 / std::numbers::pi),
                (t.lon[i] + t.dlon[i]) / kRho * (180 / std::numbers::pi), x, y);
    // Northing fills columns 8 to 25 and easting starts at 26; Forward returns them the other way
    // round, easting in x and northing in y.
    const double listed_n = std::stod(line.substr(8, 18)), listed_e = std::stod(line.substr(26));
    worst = std::max({worst, std::fabs(listed_n - y), std::fabs(listed_e - (x + 500000.0))});
  }
  EXPECT_LT(worst, 0.0006);  // the listing's rounding (0.5 mm) and 1e-4 m
  std::remove(path.c_str());
}

TEST_F(Listing, WritingTwiceReplacesTheFile) {
  const std::string path = temp_path("twice.txt");
  ASSERT_EQ(write_listing(path), 0);
  const std::string first = slurp(path);
  ASSERT_EQ(write_listing(path), 0);
  // Appending instead of replacing would give 1600 lines here.
  EXPECT_EQ(read_lines(path).size(), 800u);
  EXPECT_EQ(slurp(path), first);
  std::remove(path.c_str());
}

TEST_F(Listing, TouchesNoStateAndListsOnlyTheBuiltinPoints) {
  const std::string plain = temp_path("plain.txt"), with_extra = temp_path("extra.txt");
  ASSERT_EQ(write_listing(plain), 0);

  // A reference to the live state, whereas `before` below is a copy taken once the marks are set.
  // The marks differ from a fresh state, so a listing that reset, prepared or included the extra
  // points would show up in the comparisons.
  ModuleState& s = module_state();
  s.extra_points.count = 1;
  s.extra_points.name[0] = {'E', 'X', 'T', 'R', 'A', ' ', ' ', ' '};
  s.extra_points.lat[0] = 59.0;
  s.extra_points.lon[0] = 6.0;
  s.extra_mode = kTablePrepared;
  s.common_points.count = 3;
  s.common_points.lat[2] = 58.5;
  const ModuleState before = s;
  ASSERT_EQ(write_listing(with_extra), 0);
  EXPECT_EQ(s.extra_mode, before.extra_mode);
  EXPECT_EQ(s.extra_points.count, before.extra_points.count);
  EXPECT_EQ(s.common_points.count, before.common_points.count);
  EXPECT_EQ(s.common_points.lat, before.common_points.lat);
  EXPECT_EQ(s.common_points.name, before.common_points.name);
  EXPECT_EQ(slurp(with_extra), slurp(plain));
  std::remove(plain.c_str());
  std::remove(with_extra.c_str());
}

TEST_F(Listing, FileNameAndErrors) {
  // Trailing blanks are not part of the name.
  const std::string path = temp_path("blanks.txt");
  ASSERT_EQ(write_listing(path + "   "), 0);
  EXPECT_EQ(read_lines(path).size(), 800u);
  std::remove(path.c_str());

  struct Case {
    std::string name;
    std::int16_t name_len;
    std::int16_t error;
    const char* what;
  };
  // Error 1 stands for a length that is refused, error 5 for a name under which no file can be
  // opened. The name with a NUL is built with an explicit length, since a plain literal would end
  // at the NUL.
  const Case cases[] = {
      {std::string(128, 'x'), 128, 1, "128 characters"},
      {"short", 300, 1, "a length beyond the buffer is not read"},
      {"short", 32767, 1, "the largest length"},
      {temp_path("no-such-dir/x.txt"), -1, 5, "directory missing"},
      {"        ", 8, 5, "blank name"},
      {"x", -3, 5, "negative length: no name"},
      {std::string("a\0b", 3), 3, 5, "a NUL in the name"},
  };
  for (const auto& c : cases) {
    // A name_len of -1 means the name's own size, so the negative-length case uses -3 instead.
    const std::int16_t len = c.name_len == -1 ? static_cast<std::int16_t>(c.name.size()) : c.name_len;
    std::int16_t error = -1;
    ::SkrivFellespkt(c.name.data(), &len, &error);
    EXPECT_EQ(error, c.error) << c.what;
  }
  // Opening for reading creates nothing, so this finds the file only if the refused 128-character
  // name was written after all.
  std::ifstream none(std::string(128, 'x'));
  EXPECT_FALSE(none.good()) << "nothing was created";
}

}  // namespace
}  // namespace fylk
