// Common points of the county formula: points known both in MRB 1948 and in
// EUREF89, as built-in tables, as extra points read from a user's file, and as
// the working table that the interpolation searches.
//
// A common point carries its MRB 1948 latitude and longitude (degrees,
// longitude from Greenwich) and the shifts dlat, dlon (degrees) to its EUREF89
// position; fylkold's points also carry an 8-character name.  The tables keep
// the five values as parallel arrays, as the survey tables come; moving a
// point always moves all five.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fylk {

inline constexpr std::size_t kNameLength = 8;
using PointName = std::array<char, kNameLength>;

// Capacity of the extra-point store.
inline constexpr std::size_t kMaxExtraPoints = 2500;
// Largest built-in table of the two deliverables (fylkren's 871 points); the
// working table holds a built-in table plus the whole extra store.
inline constexpr std::size_t kMaxBuiltinPoints = 871;
inline constexpr std::size_t kMaxWorkingPoints = kMaxBuiltinPoints + kMaxExtraPoints;

template <std::size_t Capacity>
struct CommonPointArrays {
  std::int32_t count = 0;
  std::array<PointName, Capacity> name{};
  std::array<double, Capacity> lat{};
  std::array<double, Capacity> lon{};
  std::array<double, Capacity> dlat{};
  std::array<double, Capacity> dlon{};
};

// A built-in table: constant data of one deliverable, in stored order
// (ascending EUREF89 latitude lat + dlat).  name is null for fylkren.
struct BuiltinTable {
  std::int32_t count;
  const PointName* name;
  const double* lat;
  const double* lon;
  const double* dlat;
  const double* dlon;
};

// The built-in table of the deliverable this code is linked into (defined in
// the deliverable's own sources).
const BuiltinTable& builtin_common_points();

// extra_mode values.
inline constexpr std::int16_t kExtraOff = 0;
inline constexpr std::int16_t kExtraAdded = 1;
inline constexpr std::int16_t kExtraAlone = 2;
inline constexpr std::int16_t kTablePrepared = 10;  // fylkold only

}  // namespace fylk
