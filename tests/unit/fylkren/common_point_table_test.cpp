// fylkren's built-in table of 871 unnamed common points, and the monuments it
// shares with fylkold's table (read from fylkold's committed source).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../common_point_table_checks.hpp"

namespace fylk::table_checks {
namespace {

// Holds fylkren's built-in table to fixed facts and compares it with fylkold's. The values
// gathered here feed three shared checks: counts and ranges, order and spacing, and the shift
// field. The last test instead parses fylkold's arrays out of its source text and matches
// monuments by EUREF89 position, that is, coordinate plus shift. The numbers from 1.03025 on are
// the origin in radians (about 59.03 N) and the coefficients of the same linear shift that
// traw_test.cpp uses.
const TableFacts kRenovatedTable{
    871,
    {58.291132269, 59.820906336},
    {4.848839803, 7.142845809},
    {0.000660027, 0.000822644},
    {-0.004519405, -0.004264607},
    {{1, {58.291132269, 6.380882513, 0.000821124, -0.004303500}},
     {871, {59.820906336, 6.675069652, 0.000673579, -0.004486721}}},
    5,
    {1.030250072479248, 0.10342448949813843,
     {1.2744560081046075e-05, -0.00010155930067412555, 2.9442220693454146e-05},
     {-7.57546367822215e-05, -0.00010754950199043378, -8.381594670936465e-05}},
};

TEST(RenovatedCommonPoints, CountsRowsAndRanges) {
  check_counts_rows_and_ranges(builtin_common_points(), kRenovatedTable);
  EXPECT_EQ(builtin_common_points().name, nullptr);
}

TEST(RenovatedCommonPoints, InsideTheAreaInOrderAndApart) {
  check_area_order_and_spacing(builtin_common_points(), kRenovatedTable);
}

TEST(RenovatedCommonPoints, ShiftsFollowASmoothField) {
  // Measured: 0.29 m off the linear shift at most, neighbour rms 1.4 cm.
  check_shift_field(builtin_common_points(), kRenovatedTable, 0.5, 0.01);
}

// One array of fylkold's table, read from its source.
std::vector<double> old_array(const std::string& source, const std::string& array) {
  std::vector<double> values;
  // The trailing bracket makes the whole name match, so a longer name with the same beginning is
  // not picked up.
  const auto start = source.find("constexpr double " + array + "[");
  if (start == std::string::npos) return values;
  const auto open = source.find('{', start), close = source.find("};", start);
  std::string body = source.substr(open + 1, close - open - 1);
  // Block comments go before the split, since a comma or text inside one would upset the items;
  // the erased length runs through the closing mark.
  for (std::size_t c; (c = body.find("/*")) != std::string::npos;)
    body.erase(c, body.find("*/", c) + 2 - c);
  std::istringstream in(body);
  // A comma after the last value leaves a blank item, on which std::stod would throw.
  for (std::string item; std::getline(in, item, ',');)
    if (item.find_first_not_of(" \n") != std::string::npos) values.push_back(std::stod(item));
  return values;
}

TEST(RenovatedCommonPoints, ReobservedMonumentsKeepTheirEuref89Position) {
  std::ifstream in(std::string(FYLK_SOURCE_DIR) + "/fylkold/rogah_tables.cpp");
  ASSERT_TRUE(in.good());
  std::stringstream source;
  source << in.rdbuf();
  const auto lat = old_array(source.str(), "rogahB"), lon = old_array(source.str(), "rogahL");
  const auto dlat = old_array(source.str(), "rogahDB"), dlon = old_array(source.str(), "rogahDL");
  // An array that is not found comes back empty, so this stops the test before lat[796] is read
  // below.
  ASSERT_EQ(lat.size(), 798u);
  ASSERT_EQ(dlon.size(), 798u);
  // EUREF89 positions in units of 1e-9 degrees.
  auto key = [](double a, double b) { return std::pair{std::llround(a * 1e9), std::llround(b * 1e9)}; };
  // Rounded integer keys let sums formed from different coordinate and shift pairs compare equal
  // despite last-bit differences; one unit is about 0.1 mm of latitude.
  std::set<std::pair<long long, long long>> old_positions;
  for (std::size_t i = 0; i < lat.size(); ++i) old_positions.insert(key(lat[i] + dlat[i], lon[i] + dlon[i]));
  const BuiltinTable& t = builtin_common_points();
  int shared = 0;
  // Largest horizontal distance in metres between the two tables' MRB 1948 positions of a shared
  // monument; longitude differences shrink by the cosine of the latitude.
  double worst_renovation = 0.0;
  for (std::int32_t i = 0; i < t.count; ++i) {
    if (!old_positions.count(key(t.lat[i] + t.dlat[i], t.lon[i] + t.dlon[i]))) continue;
    ++shared;
    // The renovation moves an MRB 1948 position by decimetres at most.
    for (std::size_t k = 0; k < lat.size(); ++k)
      if (std::fabs(lat[k] + dlat[k] - t.lat[i] - t.dlat[i]) < 1e-10 &&
          std::fabs(lon[k] + dlon[k] - t.lon[i] - t.dlon[i]) < 1e-10)
        worst_renovation = std::max(worst_renovation,
                                    std::hypot((t.lat[i] - lat[k]) * kMetresPerDegree,
                                               (t.lon[i] - lon[k]) * kMetresPerDegree *
                                                   std::cos(t.lat[i] / kRho)));
  }
  EXPECT_GE(shared, 600);              // 640 measured
  EXPECT_LT(worst_renovation, 0.5);    // 0.26 m measured
  // fylkold's row 797 is fylkren's row 871.
  EXPECT_EQ(key(lat[796] + dlat[796], lon[796] + dlon[796]),
            key(t.lat[870] + t.dlat[870], t.lon[870] + t.dlon[870]));
}

}  // namespace
}  // namespace fylk::table_checks
