// The county formula of the deliverable under test with the example extra
// points: at each of them, added to the built-in points or alone, the point's
// own EUREF89 position comes out forward and its MRB 1948 position backward.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common_points.hpp"
#include "county_formula.hpp"
#include "iniekstr.hpp"
#include "module_state.hpp"

namespace fylk {

// code: the code traw gives at the points; prepared_mode: extra_mode after the
// calls (-1 for the mode that was set).
inline void check_example_points_reproduced(std::int32_t code, std::int16_t prepared_mode) {
  constexpr double kRho = 57.2957795131;
  const std::string file =
      (std::filesystem::path(FYLK_SOURCE_DIR) / "examples" / "extra_points_pne.txt").string();
  for (const std::int16_t mode : {kExtraAdded, kExtraAlone}) {
    SCOPED_TRACE(mode);
    module_state() = ModuleState{};
    ASSERT_EQ(ekstrapkt_on(file.data(), static_cast<std::int16_t>(file.size()), mode), 0);
    const auto points = module_state().extra_points;
    ASSERT_EQ(points.count, 10);
    std::int32_t status = 0, count = 0;
    double pass1 = 0, pass2 = 0;
    char pass3[8] = {}, names[160] = {};
    PassThrough pass{&status, &pass1, &pass2, pass3, &count, names};
    for (std::size_t k = 0; k < 10; ++k) {
      double lat = 0, lon = 0;
      EXPECT_EQ(traw(0, points.lat[k] / kRho, points.lon[k] / kRho, lat, lon, pass), code) << k;
      EXPECT_NEAR(lat * kRho, points.lat[k] + points.dlat[k], 1e-12) << k;
      EXPECT_NEAR(lon * kRho, points.lon[k] + points.dlon[k], 1e-12) << k;
      const double e_lat = (points.lat[k] + points.dlat[k]) / kRho;
      const double e_lon = (points.lon[k] + points.dlon[k]) / kRho;
      EXPECT_EQ(traw(1, e_lat, e_lon, lat, lon, pass), code) << k;
      EXPECT_NEAR(lat * kRho, points.lat[k], 1e-12) << k;
      EXPECT_NEAR(lon * kRho, points.lon[k], 1e-12) << k;
    }
    EXPECT_EQ(module_state().extra_mode, prepared_mode < 0 ? mode : prepared_mode);
  }
}

}  // namespace fylk
