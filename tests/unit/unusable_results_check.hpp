// The second line of defence of the transformation entry points: common
// points that no county could have (as a reader without its neighbourhood
// test once stored from a northing typed 1e300) make the county formula
// compute latitudes of 1e290 degrees; no entry point delivers such a result
// with a success code, and the roads to geographic targets give 78.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common_points.hpp"
#include "fylk.h"
#include "iniekstr.hpp"
#include "module_state.hpp"

namespace fylk {

inline void check_absurd_common_points_give_no_result() {
  const std::string file =
      (std::filesystem::path(FYLK_SOURCE_DIR) / "examples" / "extra_points_pne.txt").string();
  module_state() = ModuleState{};
  ASSERT_EQ(ekstrapkt_on(file.data(), static_cast<std::int16_t>(file.size()), kExtraAlone), 0);
  auto& points = module_state().extra_points;
  for (std::int32_t k = 0; k < points.count; ++k) {
    points.dlat[static_cast<std::size_t>(k)] *= 1e290;
    points.dlon[static_cast<std::size_t>(k)] *= 1e290;
  }
  ++module_state().extra_points_version;

  // The first point itself (MRB 1948 geographic, longitude from Oslo, in
  // seconds), where both county formulas take its shift, and its EUREF89
  // position as the common points give it.
  const double h = 231.8;
  const double lat = points.lat[0] * 3600, lon = (points.lon[0] - 10.72291666667) * 3600;
  const double e_lat = (points.lat[0] + 0.000731) * 3600, e_lon = (points.lon[0] - 0.0044) * 3600;
  struct Road {
    const char* what;
    int16_t from_type, from_zone, to_type, to_zone;  // from_zone -1: Tavi codes
    double n, e;
    int16_t code;  // 0: any failure code
  };
  const Road roads[] = {
      {"TaviTrans 9 -> 84", 9, -1, 84, 0, lat, lon, 78},
      {"TaviTrans 9 -> 22", 9, -1, 22, 0, lat, lon, 0},
      {"TaviTrans 84 -> 9", 84, -1, 9, 0, e_lat, e_lon, 0},
      {"GeoTrans 5 -> 6", 5, 0, 6, 0, lat, lon, 78},
      {"GeoTrans 5 -> 8", 5, 0, 8, 0, lat, lon, 0},
      {"GeoTrans 6 -> 4:1", 6, 0, 4, 1, e_lat, e_lon, 0},
  };
  for (const Road& r : roads) {
    for (const bool two : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (two ? " (2)" : ""));
      double out_n = 0, out_e = 0, out_h = 0;
      int16_t error = -999, to_zone = r.to_zone;
      int32_t status = 0, count = 0;
      double pass1 = 0, pass2 = 0;
      char pass3[8] = {}, names[160] = {};
      if (r.from_zone < 0 && two)
        TaviTrans2(&r.from_type, &r.n, &r.e, &h, &r.to_type, &out_n, &out_e, &out_h, &error,
                   &status, &pass1, &pass2, pass3, &count, names);
      else if (r.from_zone < 0)
        TaviTrans(&r.from_type, &r.n, &r.e, &h, &r.to_type, &out_n, &out_e, &out_h, &error);
      else if (two)
        GeoTrans2(&r.from_type, &r.from_zone, &r.n, &r.e, &h, &r.to_type, &to_zone, &out_n,
                  &out_e, &out_h, &error, &status, &pass1, &pass2, pass3, &count, names);
      else
        GeoTrans(&r.from_type, &r.from_zone, &r.n, &r.e, &h, &r.to_type, &to_zone, &out_n,
                 &out_e, &out_h, &error);
      if (r.code != 0) EXPECT_EQ(error, r.code);
      EXPECT_TRUE(error > 0 && error < 200) << error << ": " << out_n << ", " << out_e;
    }
  }
  module_state() = ModuleState{};
}

}  // namespace fylk
