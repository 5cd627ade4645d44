// The height grid reader: cell numbers, header checks, byte order, and the
// cell and record arithmetic of the corner values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geoidf32tst.hpp"
#include "grid_fixture.hpp"

namespace fylk {
namespace {

using fylktest::HeightGrid;
using fylktest::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Node values that tell where they were read from: 100 row + column.
float node_id(int row, int column) { return static_cast<float>(100 * row + column); }

// 5 rows x 9 columns: latitude 60..62 by 0.5, longitude 5..7 by 0.25.
HeightGrid small_grid() {
  // In these grids x is the latitude and y the longitude. Rows count from 1 at the northern limit
  // and columns from 1 at the western one, so row 2, column 3 is the node at latitude 61.5,
  // longitude 5.5 and holds 203.
  HeightGrid g = HeightGrid::geographic(60, 5, 0.5, 0.25, 5, 9);
  // With fewer than 100 columns no two nodes share a value, and such small whole numbers are exact
  // in a float, so corners can be compared with EXPECT_EQ.
  g.value = node_id;
  return g;
}

TEST(CellFloor, LargestIntegerNotAboveTheRatioPlusAMillionth) {
  struct Case {
    double p, q;
    std::int32_t cell;
  };
  // The millionth is added to the ratio, not to p: 1 - 1e-7 becomes 1.0000009 and gives 1, while 1
  // - 2e-6 becomes 0.999999 and gives 0. Below zero the result still goes down, so -0.5 gives -1.
  // Ratios beyond int32 stop at its limits, and NaN gives 0.
  const Case cases[] = {
      {0, 1, 0},           {0.5, 1, 0},         {1 - 1e-7, 1, 1},     {1 - 2e-6, 1, 0},
      {-1e-7, 1, 0},       {-2e-6, 1, -1},      {-0.5, 1, -1},        {-1, 1, -1},
      {-1 - 2e-6, 1, -2},  {57, 0.25, 228},     {62.4, 0.5, 124},     {-179.75, 0.25, -719},
      {6650000, 10000, 665}, {-3e12, 1, std::numeric_limits<std::int32_t>::min()},
      {3e12, 1, std::numeric_limits<std::int32_t>::max()}, {kNaN, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_floor(c.p, c.q), c.cell) << c.p << " / " << c.q;
}

TEST(GridFilePath, TrailingBlanksAndZeroBytesDoNotCount) {
  std::array<char, 128> name{};
  EXPECT_EQ(grid_file_path(name), "");  // 128 zero bytes: no name
  name.fill(' ');
  EXPECT_EQ(grid_file_path(name), "");
  // Copies the seven characters without a terminator, so the blanks from the fill follow directly.
  // The blank inside the name must survive the trimming.
  std::copy_n("a b.bin", 7, name.begin());
  EXPECT_EQ(grid_file_path(name), "a b.bin");
  // The name is now followed by one zero byte and then 120 blanks, so trimming has to cope with a
  // mixture of the two.
  name[7] = '\0';
  EXPECT_EQ(grid_file_path(name), "a b.bin");
  name[1] = '\0';  // a zero byte inside the name: no file has that name
  EXPECT_EQ(grid_file_path(name), "");
}

TEST(GeoidOpen, HeaderChecks) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*change)(HeightGrid&);
    bool accepted;
  };
  // Each case alters an otherwise valid geographic grid, so the named change alone decides the
  // answer. The limits are tried from both sides where it matters: zone 60 passes and 61 fails,
  // and a longitude sum of 359.75 passes where 360 fails.
  const Case cases[] = {
      {"valid geographic header", [](HeightGrid&) {}, true},
      {"magic 778", [](HeightGrid& g) { g.magic = 778; }, false},
      {"magic 777 in neither order", [](HeightGrid& g) { g.magic = 0x03090000 + 1; }, false},
      {"x_step 0", [](HeightGrid& g) { g.x_step = 0; }, false},
      {"negative y_step", [](HeightGrid& g) { g.y_step = -0.25; }, false},
      {"NaN x_step", [](HeightGrid& g) { g.x_step = kNaN; }, false},
      {"y_step above 1e10", [](HeightGrid& g) { g.y_step = 2e10; }, false},
      {"x_max beyond 1e10", [](HeightGrid& g) { g.x_max = 1.5e10; }, false},
      {"y_min -1e10 is a limit still accepted",
       [](HeightGrid& g) {
         // The grid has to be projected here, since a geographic one would fail on y_min + y_max.
         // With y_max still 7, the spacing of 1e9 gives 11 columns, an ordinary size.
         g.projected = 1, g.ellipsoid = 1, g.zone = 32;
         g.y_min = -1e10, g.y_step = 1e9;
       },
       true},
      {"NaN y_min", [](HeightGrid& g) { g.y_min = kNaN; }, false},
      {"single row", [](HeightGrid& g) { g.x_max = g.x_min; }, false},
      {"single column (0.4 of a spacing)", [](HeightGrid& g) { g.y_max = g.y_min + 0.1; }, false},
      {"two columns (0.5 of a spacing rounds up)",
       [](HeightGrid& g) { g.y_max = g.y_min + 0.125; }, true},
      {"north below south", [](HeightGrid& g) { g.x_max = g.x_min - 1; }, false},
      {"projected zone 0", [](HeightGrid& g) { g.projected = 1, g.ellipsoid = 1, g.zone = 0; }, false},
      {"projected zone 61", [](HeightGrid& g) { g.projected = 1, g.ellipsoid = 1, g.zone = 61; }, false},
      {"projected ellipsoid 4", [](HeightGrid& g) { g.projected = 1, g.ellipsoid = 4, g.zone = 32; }, false},
      {"projected ellipsoid 0", [](HeightGrid& g) { g.projected = -1, g.ellipsoid = 0, g.zone = 32; }, false},
      {"projected ellipsoid 3 zone 60", [](HeightGrid& g) { g.projected = 7, g.ellipsoid = 3, g.zone = 60; }, true},
      {"geographic ignores zone 0 and ellipsoid 4", [](HeightGrid& g) { g.ellipsoid = 4, g.zone = 0; }, true},
      {"geographic y_min + y_max = 360", [](HeightGrid& g) { g.y_min = 175, g.y_max = 185; }, false},
      {"geographic y_min + y_max = -360", [](HeightGrid& g) { g.y_min = -185, g.y_max = -175; }, false},
      {"geographic y_min + y_max just below 360", [](HeightGrid& g) { g.y_min = 174.75, g.y_max = 185; }, true},
      {"projected grid takes any eastings", [](HeightGrid& g) {
         // The same limits are rejected in the geographic case above, where their sum of 360
         // counts.
         g.projected = 1, g.ellipsoid = 2, g.zone = 31;
         g.y_min = 175, g.y_max = 185;
       }, true},
      // Sizes and record numbers that no int32 holds: rejected, never wrapped.
      {"rows beyond int32 (huge limits, tiny step)",
       [](HeightGrid& g) { g.x_min = -1e10, g.x_max = 1e10, g.x_step = 1e-3; }, false},
      {"infinitely many columns", [](HeightGrid& g) { g.y_step = 1e-300; }, false},
      {"record numbers beyond int32 (100001 x 400001 nodes)",
       [](HeightGrid& g) {
         // Both sizes fit an int32; only their product in records does not. At 16 values per
         // record a row takes 25001 records, and 100001 rows of them make about 2.5e9, above
         // 2147483647.
         g.x_min = 0, g.x_max = 10, g.x_step = 1e-4;
         g.y_min = -10, g.y_max = 10, g.y_step = 5e-5;
       },
       false},
      {"cell number of a limit beyond int32",
       [](HeightGrid& g) { g.x_min = 1e9, g.x_max = 1e9 + 2, g.x_step = 0.25; }, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    HeightGrid g = small_grid();
    c.change(g);
    g.records = 1;  // the header alone: the checks read nothing else
    const std::string path = dir.file("grid.bin");
    g.write(path);
    // A new reader for each case, so that nothing from an earlier header can influence the answer.
    GeoidFile grid;
    EXPECT_EQ(geoid_open(grid, path), c.accepted) << c.what;
  }
}

TEST(GeoidOpen, FilesThatCannotBeOpenedOrHaveNoHeader) {
  TempDir dir;
  GeoidFile grid;
  EXPECT_FALSE(geoid_open(grid, ""));
  EXPECT_FALSE(geoid_open(grid, dir.file("missing.bin")));
  EXPECT_FALSE(geoid_open(grid, dir.path().string()));  // a directory
  std::vector<unsigned char> bytes = small_grid().bytes();
  bytes.resize(63);  // header one byte short
  fylktest::write_file(dir.file("short.bin"), bytes);
  EXPECT_FALSE(geoid_open(grid, dir.file("short.bin")));
}

TEST(GeoidOpen, GeometryAndByteOrderOfEachHeader) {
  TempDir dir;
  HeightGrid big = small_grid();
  big.big_endian = true;
  big.write(dir.file("big.bin"));
  small_grid().write(dir.file("little.bin"));

  GeoidFile grid;  // one reader for both: the order is decided afresh
  // The order true, false, true makes the reader switch in both directions, so a reversal flag
  // left over from the previous file would show.
  for (const bool big_endian : {true, false, true}) {
    ASSERT_TRUE(geoid_open(grid, dir.file(big_endian ? "big.bin" : "little.bin")));
    EXPECT_EQ(grid.reversed, big_endian);
    EXPECT_EQ(grid.header.x_min, 60);
    EXPECT_EQ(grid.header.y_max, 7);
    EXPECT_EQ(grid.header.y_step, 0.25);
    EXPECT_EQ(grid.geometry.nrows, 5);
    EXPECT_EQ(grid.geometry.ncols, 9);
    EXPECT_EQ(grid.geometry.records_per_row, 1);
    // The cell numbers of the southern and western limits, counted from zero degrees: 60 / 0.5 =
    // 120 and 5 / 0.25 = 20. A point's cell number less these gives its place in the grid.
    EXPECT_EQ(grid.geometry.i0, 120);
    EXPECT_EQ(grid.geometry.j0, 20);
    // Latitude 61.25 has cell number 122, two above i0, which puts it between row 3 (61.0) and row
    // 2 (61.5). Longitude 5.5 has cell number 22, two above j0, hence western column 3.
    const Corners c = geoid_corners(grid, 61.25, 5.5);
    ASSERT_EQ(c.status, CornerStatus::found);
    EXPECT_EQ(c.nw, node_id(2, 3));
    EXPECT_EQ(c.se, node_id(3, 4));
  }
}

TEST(GeoidCorners, CellRowColumnAndFractions) {
  struct Case {
    const char* what;
    double x, y;
    int north_row, west_column;
    double t, u;
  };
  // t runs southward from the northern row and u eastward from the western column, both in
  // spacings. On the northern and eastern limits the cell number would point past the last node,
  // so the last cell inside is used instead.
  const Case cases[] = {
      {"inside a cell", 61.25, 5.625, 2, 3, 0.5, 0.5},
      {"on the northern limit: row 1, t = 0", 62, 5.5, 1, 3, 0, 0},
      {"on the eastern limit: column ncols - 1, u = 1", 61.25, 7, 2, 8, 0.5, 1},
      {"on the southern limit: rows nrows - 1 and nrows, t = 1", 60, 5, 4, 1, 1, 0},
      {"north-eastern corner", 62, 7, 1, 8, 0, 1},
      {"on an inner node: the cell north-east of it, t = 1, u = 0", 61, 6, 2, 5, 1, 0},
      {"a millionth below a grid line counts as on it: t just above 1", 61 - 0.5e-7, 5.5, 2, 3,
       1 + 1e-7, 0},
      {"a millionth west of a grid line: u just below 0", 61.25, 6 - 0.25e-7, 2, 5, 0.5, -1e-7},
  };
  TempDir dir;
  small_grid().write(dir.file("grid.bin"));
  GeoidFile grid;
  ASSERT_TRUE(geoid_open(grid, dir.file("grid.bin")));
  for (const Case& c : cases) {
    const Corners k = geoid_corners(grid, c.x, c.y);
    ASSERT_EQ(k.status, CornerStatus::found) << c.what;
    EXPECT_EQ(k.nw, node_id(c.north_row, c.west_column)) << c.what;
    EXPECT_EQ(k.ne, node_id(c.north_row, c.west_column + 1)) << c.what;
    EXPECT_EQ(k.sw, node_id(c.north_row + 1, c.west_column)) << c.what;
    EXPECT_EQ(k.se, node_id(c.north_row + 1, c.west_column + 1)) << c.what;
    // The tolerance must stay far below 1e-7, or the last two cases could not tell a fraction just
    // outside 0..1 from one cut off at the limit.
    EXPECT_NEAR(k.t, c.t, 1e-12) << c.what;
    EXPECT_NEAR(k.u, c.u, 1e-12) << c.what;
  }
}

TEST(GeoidCorners, PointsOutsideTheLimits) {
  TempDir dir;
  small_grid().write(dir.file("grid.bin"));
  GeoidFile grid;
  ASSERT_TRUE(geoid_open(grid, dir.file("grid.bin")));
  // The finite points lie 0.001 degrees outside, well beyond the millionth of a spacing that
  // counts as on a line. NaN compares false with every limit, so it is outside only if the check
  // demands being within them.
  const double points[][2] = {{59.999, 6},  {62.001, 6}, {61, 4.999}, {61, 7.001},
                              {kNaN, 6},    {61, kNaN},  {kInf, 6},   {61, -kInf}};
  for (const auto& p : points)
    EXPECT_EQ(geoid_corners(grid, p[0], p[1]).status, CornerStatus::outside) << p[0] << " " << p[1];
}

// 4 rows x 40 columns (3 records per row): latitude 10..13, longitude 20..59.
HeightGrid forty_columns() {
  HeightGrid g = HeightGrid::geographic(10, 20, 1, 1, 4, 40);
  g.value = node_id;
  return g;
}

TEST(GeoidCorners, RecordsAcrossTheEndOfARecord) {
  // Northern row 2, western column 16 (the last of its record): NW in record
  // 5, NE in record 6, SW in record 8, SE in record 9.  Western column 17:
  // records 6 and 9 only.
  TempDir dir;
  // Record 1 is the header and every row starts a new record, so row r begins at record 2 + 3 (r -
  // 1). Row 2 begins at record 5, and its column 17 is the first value of record 6.
  forty_columns().write(dir.file("grid.bin"));
  GeoidFile grid;
  ASSERT_TRUE(geoid_open(grid, dir.file("grid.bin")));
  EXPECT_EQ(grid.geometry.records_per_row, 3);
  for (const int column : {16, 17}) {
    // The middle of the cell: column 16 lies at longitude 35, so the point is 35.5, and latitude
    // 11.5 is halfway between rows 2 and 3.
    const Corners c = geoid_corners(grid, 11.5, 20 + column - 1 + 0.5);
    ASSERT_EQ(c.status, CornerStatus::found);
    EXPECT_EQ(c.nw, node_id(2, column));
    EXPECT_EQ(c.ne, node_id(2, column + 1));
    EXPECT_EQ(c.sw, node_id(3, column));
    EXPECT_EQ(c.se, node_id(3, column + 1));
  }

  // Without record 9 the cell at column 16 cannot be read, the one at
  // column 15 (records 5 and 8) still can.
  HeightGrid short_file = forty_columns();
  // The complete file has 13 records, the header and four rows of three.
  short_file.records = 8;
  short_file.write(dir.file("short.bin"));
  // Opening succeeds although records are missing, because the header checks do not look at the
  // file's length; the gap shows only when a cell needs it.
  ASSERT_TRUE(geoid_open(grid, dir.file("short.bin")));
  // One unreadable corner, here the south-eastern one, fails the whole cell.
  EXPECT_EQ(geoid_corners(grid, 11.5, 35.5).status, CornerStatus::read_failure);
  // This follows a failed read on the same reader, so a failure must not spoil later cells.
  EXPECT_EQ(geoid_corners(grid, 11.5, 34.5).status, CornerStatus::found);
  // Records 2..4 (row 1) are there: a cell of rows 1 and 2 reads.
  EXPECT_EQ(geoid_corners(grid, 12.5, 50.5).status, CornerStatus::found);
  // Row 3 from column 33 on lies in record 10: missing.
  EXPECT_EQ(geoid_corners(grid, 11.5, 52.5).status, CornerStatus::read_failure);
}

TEST(GeoidCorners, BigEndianRecordsAreReversed) {
  TempDir dir;
  HeightGrid g = forty_columns();
  g.big_endian = true;
  g.write(dir.file("grid.bin"));
  GeoidFile grid;
  ASSERT_TRUE(geoid_open(grid, dir.file("grid.bin")));
  // Latitude 10.25 lies between rows 3 (11) and 4 (10), three quarters of the way south. Columns
  // 36 and 37 are in the third record of their rows, so the south-eastern corner comes from record
  // 13, the last in the file.
  const Corners c = geoid_corners(grid, 10.25, 55.75);
  ASSERT_EQ(c.status, CornerStatus::found);
  EXPECT_EQ(c.nw, node_id(3, 36));
  EXPECT_EQ(c.se, node_id(4, 37));
  EXPECT_DOUBLE_EQ(c.t, 0.75);
  EXPECT_DOUBLE_EQ(c.u, 0.75);
}

}  // namespace
}  // namespace fylk
