// Checks of a built-in common-point table against the properties of the
// county's survey tables: count, published rows, value ranges, nine decimals,
// inside the county area, stored order with its few latitude inversions, no
// near-duplicates, and shifts that follow a smooth field with centimetre
// noise.  Shared by the tests of both deliverables' tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "common_points.hpp"
#include "county_formula.hpp"

namespace fylk::table_checks {

constexpr double kMetresPerDegree = 111320.0;  // for the field checks only
constexpr double kRho = 57.2957795131;

struct Row {
  double lat, lon, dlat, dlon;
};

struct Range {
  double min, max;
};

// The linear approximate shift (radians) of a basis, for the field checks.
struct LinearShift {
  double centre_lat, centre_lon;
  double lat[3], lon[3];
  Row shift_degrees(double lat_deg, double lon_deg) const {
    const double dp = lat_deg / kRho - centre_lat, dl = lon_deg / kRho - centre_lon;
    return {0, 0, (lat[0] + lat[1] * dp + lat[2] * dl) * kRho,
            (lon[0] + lon[1] * dp + lon[2] * dl) * kRho};
  }
};

struct TableFacts {
  std::int32_t count;
  Range lat, lon, dlat, dlon;
  std::vector<std::pair<std::int32_t, Row>> published;  // 1-based row, values
  int inversions;                                       // lat out of order along lat + dlat
  LinearShift linear;
};

inline Row row(const BuiltinTable& t, std::int32_t i) {
  return {t.lat[i], t.lon[i], t.dlat[i], t.dlon[i]};
}

inline void check_counts_rows_and_ranges(const BuiltinTable& t, const TableFacts& expected) {
  ASSERT_EQ(t.count, expected.count);
  for (const auto& [number, r] : expected.published) {
    const Row got = row(t, number - 1);
    EXPECT_EQ(got.lat, r.lat) << "row " << number;
    EXPECT_EQ(got.lon, r.lon) << "row " << number;
    EXPECT_EQ(got.dlat, r.dlat) << "row " << number;
    EXPECT_EQ(got.dlon, r.dlon) << "row " << number;
  }
  const auto check = [&](const double* v, Range range, const char* what) {
    const auto [lo, hi] = std::minmax_element(v, v + t.count);
    EXPECT_EQ(*lo, range.min) << what;
    EXPECT_EQ(*hi, range.max) << what;
    for (std::int32_t i = 0; i < t.count; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%.9f", v[i]);
      EXPECT_EQ(std::strtod(text, nullptr), v[i]) << what << " row " << i + 1 << ": nine decimals";
    }
  };
  check(t.lat, expected.lat, "lat");
  check(t.lon, expected.lon, "lon");
  check(t.dlat, expected.dlat, "dlat");
  check(t.dlon, expected.dlon, "dlon");
}

inline void check_area_order_and_spacing(const BuiltinTable& t, const TableFacts& expected) {
  for (std::int32_t i = 0; i < t.count; ++i)
    EXPECT_EQ(finomr(t.lat[i] / 57.29577951, t.lon[i] / 57.29577951), 1) << "row " << i + 1;
  int inversions = 0;
  for (std::int32_t i = 0; i + 1 < t.count; ++i) {
    EXPECT_LT(t.lat[i] + t.dlat[i], t.lat[i + 1] + t.dlat[i + 1]) << "row " << i + 1;
    if (t.lat[i + 1] < t.lat[i]) {
      ++inversions;
      EXPECT_LT(t.lat[i] - t.lat[i + 1], 0.00002) << "row " << i + 1;
    } else {
      EXPECT_NE(t.lat[i + 1], t.lat[i]) << "row " << i + 1;
    }
  }
  EXPECT_EQ(inversions, expected.inversions);
  std::vector<std::int32_t> by_lat(static_cast<std::size_t>(t.count));
  std::iota(by_lat.begin(), by_lat.end(), 0);
  std::sort(by_lat.begin(), by_lat.end(), [&](auto a, auto b) { return t.lat[a] < t.lat[b]; });
  for (std::size_t a = 0; a < by_lat.size(); ++a)
    for (std::size_t b = a + 1; b < by_lat.size() && t.lat[by_lat[b]] - t.lat[by_lat[a]] < 1.8e-7; ++b)
      EXPECT_GE(std::fabs(t.lon[by_lat[b]] - t.lon[by_lat[a]]), 1.8e-7)
          << "rows " << by_lat[a] + 1 << " and " << by_lat[b] + 1;
}

// The shifts: within max_off_m of the linear approximate shift (the
// regional distortion), and, apart from that shift, as alike between
// neighbours less than a kilometre apart as point noise of noise_m per
// component allows (the difference of two points has sqrt(2) noise_m).
inline void check_shift_field(const BuiltinTable& t, const TableFacts& expected, double max_off_m,
                              double noise_m) {
  double worst = 0.0;
  for (std::int32_t i = 0; i < t.count; ++i) {
    const Row lin = expected.linear.shift_degrees(t.lat[i], t.lon[i]);
    const double cos_lat = std::cos(t.lat[i] / kRho);
    worst = std::max({worst, std::fabs(t.dlat[i] - lin.dlat) * kMetresPerDegree,
                      std::fabs(t.dlon[i] - lin.dlon) * kMetresPerDegree * cos_lat});
  }
  EXPECT_LT(worst, max_off_m);
  double sum = 0.0;
  int pairs = 0;
  for (std::int32_t i = 0; i < t.count; ++i)
    for (std::int32_t k = i + 1; k < t.count; ++k) {
      const double cos_lat = std::cos(t.lat[i] / kRho);
      if (std::hypot(t.lat[k] - t.lat[i], (t.lon[k] - t.lon[i]) * cos_lat) > 0.009) continue;
      // Apart from the linear shift, whose gradient alone makes 0.1 m a km.
      const Row li = expected.linear.shift_degrees(t.lat[i], t.lon[i]);
      const Row lk = expected.linear.shift_degrees(t.lat[k], t.lon[k]);
      const double dn = ((t.dlat[k] - lk.dlat) - (t.dlat[i] - li.dlat)) * kMetresPerDegree;
      const double de = ((t.dlon[k] - lk.dlon) - (t.dlon[i] - li.dlon)) * kMetresPerDegree * cos_lat;
      sum += dn * dn + de * de;
      pairs += 2;
    }
  ASSERT_GT(pairs, 100);
  const double rms = std::sqrt(sum / pairs);
  EXPECT_GT(rms, 0.7 * std::sqrt(2.0) * noise_m);
  EXPECT_LT(rms, 1.5 * std::sqrt(2.0) * noise_m);
}

}  // namespace fylk::table_checks
