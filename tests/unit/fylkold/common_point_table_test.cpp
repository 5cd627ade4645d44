// fylkold's built-in table of 798 named common points.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "../common_point_table_checks.hpp"

namespace fylk::table_checks {
namespace {

const TableFacts kOldTable{
    798,
    {58.268218596, 59.844165990},
    {4.851987553, 7.142845707},
    {0.000650121, 0.000825081},
    {-0.004518762, -0.004260080},
    {{1, {58.268218596, 6.420278704, 0.000825081, -0.004306183}},
     {2, {58.283570170, 6.447006124, 0.000824297, -0.004310494}},
     {797, {59.820905401, 6.675071899, 0.000674514, -0.004488968}},
     {798, {59.844165990, 6.512657640, 0.000668904, -0.004477828}}},
    6,
    {1.030590295791626, 0.10406682640314102, {1.2727e-05, -0.0001020497, 3.084673e-05},
     {-7.583711e-05, -0.00010831, -8.529607e-05}},
};

TEST(OldCommonPoints, CountsRowsAndRanges) {
  check_counts_rows_and_ranges(builtin_common_points(), kOldTable);
}

// Strict order holds for lat + dlat; lat alone may step back, here exactly 6 times and by less
// than 0.00002 degree each.
TEST(OldCommonPoints, InsideTheAreaInOrderAndApart) {
  check_area_order_and_spacing(builtin_common_points(), kOldTable);
}

// A noise of 0.01 m lets the neighbour rms lie between about 0.0099 and 0.0212 m.
TEST(OldCommonPoints, ShiftsFollowASmoothField) {
  // Measured: 0.44 m off the linear shift at most, neighbour rms 1.4 cm.
  check_shift_field(builtin_common_points(), kOldTable, 0.5, 0.01);
}

TEST(OldCommonPoints, NamesFollowTheSurveyPattern) {
  const BuiltinTable& t = builtin_common_points();
  ASSERT_NE(t.name, nullptr);
  const std::string published[] = {"C40T0242", "C40T0134", "C35T0183", "C35T0003"};
  // Zero-based indexes: 796 here is row 797 in kOldTable.
  const std::int32_t rows[] = {0, 1, 796, 797};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(std::string(t.name[rows[k]].data(), 8), published[k]);
  std::set<std::string> seen;
  for (std::int32_t i = 0; i < t.count; ++i) {
    const std::string n(t.name[i].data(), 8);
    const auto digit = [&](std::size_t k) { return std::isdigit(static_cast<unsigned char>(n[k])); };
    // Digits are tested first because std::stoi throws on letters; the fallback 0 fails the range
    // 35 to 40 below.
    const int sheet = digit(1) && digit(2) ? std::stoi(n.substr(1, 2)) : 0;
    EXPECT_TRUE(n[0] >= 'A' && n[0] <= 'C' && sheet >= 35 && sheet <= 40 && n[3] == 'T' &&
                digit(4) && digit(5) && digit(6) && digit(7))
        << "row " << i + 1 << ": " << n;
    EXPECT_TRUE(seen.insert(n).second) << "row " << i + 1 << ": " << n << " twice";
  }
}

}  // namespace
}  // namespace fylk::table_checks
