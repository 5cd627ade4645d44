// What the county-formula benchmarks share: the pass-through arguments of
// traw (outputs that the benchmarks do not read) and the degrees per radian
// of the county formula.
#pragma once

#include <cstdint>

#include "county_formula.hpp"
#include "grid_constants.hpp"

namespace bench {

inline constexpr double kRho = fylk::kDegPerRad;

inline fylk::PassThrough pass_through() {
  static std::int32_t status, count;
  static double pass1, pass2;
  static char pass3[8], names[160];
  return {&status, &pass1, &pass2, pass3, &count, names};
}

}  // namespace bench
