// T844: sheet grid, border tolerance and the sheet layout of the map series.
#include "t844.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "t844_tables.hpp"

namespace fylk {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MapSheet at(double lat_deg, double lon_deg) { return t844(lat_deg * kRad, lon_deg * kRad); }

// Column origin and width (seconds of arc) of a row, written out from the
// grid's definition.
struct Columns {
  double origin, width;
};
Columns columns_of(int row) {
  if (row <= 18) return {16990, 2700};
  if (row <= 30) return {18790, 3600};
  return {49750, 4320};
}

// Centre of a quadrant, degrees.
struct LatLon {
  double lat, lon;
};
LatLon centre(SheetQuadrant s) {
  const int row = s.sheet % 100;
  const int column = s.sheet / 100;
  const bool north = s.quadrant == 1 || s.quadrant == 4;
  const bool east = s.quadrant == 1 || s.quadrant == 2;
  const Columns c = columns_of(row);
  const double lat = 58.0 + (row - 11) * 0.5 + (north ? 0.375 : 0.125);
  const double lon = c.origin + (column - 11) * c.width + (east ? 0.75 : 0.25) * c.width;
  return {lat, lon / 3600.0};
}

void expect_sheet(const MapSheet& r, int sheet, int quadrant, int status, const char* what) {
  EXPECT_EQ(r.status, status) << what;
  ASSERT_TRUE(r.designation.has_value()) << what;
  EXPECT_EQ(r.designation->sheet, sheet) << what;
  EXPECT_EQ(r.designation->quadrant, quadrant) << what;
}

// Towns on the mainland and the coast from 58 to 71 deg N.
TEST(T844, TownsHaveTheirSheet) {
  struct Case {
    const char* name;
    double lat, lon;  // degrees
    int sheet, quadrant;
  };
  const Case cases[] = {
      {"Kristiansand", 58.146, 7.996, 1511, 3}, {"Arendal", 58.461, 8.772, 1611, 4},
      {"Stavanger", 58.970, 5.733, 1212, 4},    {"Oslo", 59.914, 10.752, 1914, 4},
      {"Bergen", 60.392, 5.324, 1115, 1},       {"Lillehammer", 61.115, 10.466, 1817, 2},
      {"Alesund", 62.472, 6.155, 1119, 1},      {"Roros", 62.575, 11.384, 1720, 3},
      {"Trondheim", 63.431, 10.395, 1621, 4},   {"Steinkjer", 64.015, 11.495, 1723, 3},
      {"Mosjoen", 65.836, 13.190, 1826, 1},     {"Mo i Rana", 66.313, 14.143, 1927, 1},
      {"Bodo", 67.280, 14.405, 2029, 4},        {"Narvik", 68.438, 17.427, 1431, 4},
      {"Tromso", 69.649, 18.956, 1534, 3},      {"Kautokeino", 69.012, 23.041, 1833, 2},
      {"Karasjok", 69.472, 25.511, 2033, 1},    {"Alta", 69.969, 23.272, 1834, 1},
      {"Hammerfest", 70.663, 23.682, 1936, 3},  {"Honningsvag", 70.982, 25.970, 2136, 4},
      {"Vadso", 70.074, 29.749, 2435, 3},       {"Kirkenes", 69.727, 30.045, 2434, 2},
  };
  for (const Case& c : cases) expect_sheet(at(c.lat, c.lon), c.sheet, c.quadrant, 0, c.name);
}

// Open sea and neighbouring countries have no sheet, also where they lie
// between the western and eastern sheets of a quarter-band.
TEST(T844, NoSheetAtSeaOrAbroad) {
  struct Case {
    const char* name;
    double lat, lon;
  };
  const Case cases[] = {
      {"North Sea", 59.1, 3.0},
      {"Skagerrak", 58.2, 10.0},
      {"Skagerrak off the Oslofjord", 58.85, 10.6},
      {"Norwegian Sea", 66.0, 7.0},
      {"Outer Vestfjorden", 67.9, 14.0},
      {"Barents Sea", 71.1, 20.0},
      {"Sea north of Fugloya", 70.4, 20.1},
      {"Off Porsangerfjorden", 71.1, 26.7},
      {"Stockholm", 59.33, 18.07},
      {"Kiruna", 67.85, 20.22},
      {"Karesuvanto", 68.6, 21.3},
      {"Inari", 68.9, 27.0},
      {"Murmansk", 68.97, 33.08},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.lat, c.lon).status, kNoSheet) << c.name;
}

// Sea quadrants held between islands and the mainland are sheets of their
// own, printed for their coastal waters.
TEST(T844, CoastalWatersHaveTheirSheet) {
  struct Case {
    const char* name;
    double lat, lon;  // degrees
    int sheet, quadrant;
  };
  const Case cases[] = {
      {"Vestfjorden off Steigen", 67.85, 14.5, 2030, 4},
      {"Andfjorden", 69.4, 16.5, 1333, 4},
      {"Sea north of Arnoya", 70.35, 20.7, 1635, 1},
  };
  for (const Case& c : cases) expect_sheet(at(c.lat, c.lon), c.sheet, c.quadrant, 0, c.name);
}

TEST(T844, GridEdgesAndBorderTolerance) {
  // A row 21 column (63 to 63.5 deg N, 60' wide): column 15 begins 33190".
  const double lat = 63.1;
  expect_sheet(at(lat, 33191.5 / 3600), 1521, 3, kSheetNearBorder, "1\" east of the column line");
  expect_sheet(at(lat, 33193.5 / 3600), 1521, 3, kSheetFound, "3\" east of the column line");
  // Longitudes are cut to whole seconds first, so the tolerance reaches 2"
  // east of a line and only 1" west of it.
  expect_sheet(at(lat, 33189.5 / 3600), 1421, 2, kSheetNearBorder, "0.5\" west of the column line");
  expect_sheet(at(lat, 33188.5 / 3600), 1421, 2, kSheetFound, "1.5\" west of the column line");
  expect_sheet(at(lat, (33190 + 1800 + 0.5) / 3600), 1521, 3, kSheetNearBorder,
               "on the half-column");
  expect_sheet(at(lat, (33190 + 1801.5) / 3600), 1521, 2, kSheetNearBorder,
               "1\" east of the half-column");
  expect_sheet(at(lat, (33190 + 1803.5) / 3600), 1521, 2, kSheetFound,
               "3\" east of the half-column");
  // On the 58 deg 15' line: the southern half, near the border.
  expect_sheet(at(58.25, 7.996), 1511, 3, kSheetNearBorder, "on 58 deg 15'");
  expect_sheet(at(58.2501, 7.996), 1511, 4, kSheetNearBorder, "just north of 58 deg 15'");
  expect_sheet(at(58.2502, 7.996), 1511, 4, kSheetFound, "0.7\" north of 58 deg 15'");
  // West of the column origin of rows 11..18 (4 deg 43' 10"): column 10,
  // outside the extent, but the designation is written.
  expect_sheet(at(60.1, 4.5), 1015, 2, kNoSheet, "4 deg 30' E");
  // The band south of 58 deg and the northern half of the last band: sheet
  // written, no sheet in the series.
  expect_sheet(at(57.8, 6.0), 1210, 1, kNoSheet, "57 deg 48'");
  expect_sheet(at(71.333, 25.0), 2037, 4, kNoSheet, "71 deg 20'");
}

TEST(T844, NothingWrittenOutsideTheGridOrForNaN) {
  struct Case {
    const char* name;
    double lat, lon;  // radians
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"57 deg 24'", 57.4 * kRad, 8.0 * kRad},
      {"71 deg 36'", 71.6 * kRad, 25.0 * kRad},
      {"NaN latitude", kNaN, 0.2},
      {"NaN longitude", 1.05, kNaN},
      {"infinite latitude", inf, 0.2},
      {"-infinite latitude", -inf, 0.2},
      {"longitude 1e300", 1.05, 1e300},
      {"longitude -inf", 1.05, -inf},
      {"longitude 181 deg", 1.05, 181 * kRad},
      {"latitude 1e300", 1e300, 0.2},
  };
  for (const Case& c : cases) {
    const MapSheet r = t844(c.lat, c.lon);
    EXPECT_EQ(r.status, kNoSheet) << c.name;
    EXPECT_FALSE(r.designation.has_value()) << c.name;
  }
  // Far west still has a 16-bit designation; it is outside the series.
  const MapSheet west = at(58.1, -180.0);
  EXPECT_EQ(west.status, kNoSheet);
  ASSERT_TRUE(west.designation.has_value());
  EXPECT_EQ(west.designation->sheet, -23589);
}

// Every entry of the lists, tested at the centre of its quadrant; every
// target is itself a sheet of the series, so no renumbering leads nowhere.
TEST(T844, LayoutListsAndTheirTargets) {
  EXPECT_EQ(t844_tables::kNonExistent.size(), 23u);
  EXPECT_EQ(t844_tables::kRenumbered.size(), 22u);
  for (const SheetQuadrant& s : t844_tables::kNonExistent) {
    const LatLon p = centre(s);
    expect_sheet(at(p.lat, p.lon), s.sheet, s.quadrant, kNoSheet, "non-existent");
  }
  for (const Renumbering& r : t844_tables::kRenumbered) {
    const LatLon p = centre(r.from);
    expect_sheet(at(p.lat, p.lon), r.to.sheet, r.to.quadrant, kSheetRenumbered, "renumbered");
    const LatLon q = centre(r.to);
    expect_sheet(at(q.lat, q.lon), r.to.sheet, r.to.quadrant, kSheetFound, "renumbering target");
  }
  const SplitSheet& split = t844_tables::kSplit;
  const LatLon p = centre(split.sheet);
  const MapSheet east = at(p.lat, (split.limit + 100) / 3600);
  const MapSheet west = at(p.lat, (split.limit - 100) / 3600);
  expect_sheet(east, split.east.sheet, split.east.quadrant, kSheetRenumbered, "split, east");
  expect_sheet(west, split.west.sheet, split.west.quadrant, kSheetRenumbered, "split, west");
  for (const SheetQuadrant& target : {split.east, split.west}) {
    const LatLon q = centre(target);
    expect_sheet(at(q.lat, q.lon), target.sheet, target.quadrant, kSheetFound, "split target");
  }
}

// The extent codes name a quadrant of the right half of the band (north:
// 4 west, 1 east; south: 3 west, 2 east), western before eastern; every list
// entry lies inside the extent of its quarter-band.
TEST(T844, ExtentTableIsWellFormed) {
  for (std::size_t i = 0; i < t844_tables::kExtent.size(); ++i) {
    const SheetExtent& e = t844_tables::kExtent[i];
    const bool north = i % 2 == 1;
    for (const int code : {e.west, e.east}) {
      const int q = code % 10;
      EXPECT_TRUE(north ? (q == 1 || q == 4) : (q == 2 || q == 3)) << "row " << i + 1;
      EXPECT_GE(code / 10, 9) << "row " << i + 1;
      EXPECT_LE(code / 10, 25) << "row " << i + 1;
    }
    const auto position = [north](int code) {
      const bool east = code % 10 == (north ? 1 : 2);
      return 2 * (code / 10) + (east ? 1 : 0);
    };
    EXPECT_LE(position(e.west), position(e.east)) << "row " << i + 1;
  }
  EXPECT_EQ(t844_tables::kExtent.size(), 53u);
}

}  // namespace
}  // namespace fylk
