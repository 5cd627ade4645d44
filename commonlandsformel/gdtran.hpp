// The system-type driver: interface units to chain units and back.
#pragma once

#include <cstdint>

#include "county_formula.hpp"
#include "position.hpp"

namespace fylk {

// Converts `in` from (from_type, from_zone) to (to_type, to_zone) in interface
// units: seconds of arc for types 2, 5, 6 (type-5 longitudes from Oslo),
// metres otherwise.  to_zone receives the zone or axis that the chain chose
// when it was 0.  Returns the error code; `out` is untouched on 35.
std::int32_t gdtran(std::int32_t from_type, std::int32_t from_zone, Position in,
                    std::int32_t to_type, std::int16_t& to_zone, Position& out,
                    PassThrough& pass);

// Seconds of arc per radian as the driver stores it (not the full-precision
// 206264.80624709636), and its inverse.
inline constexpr double kSecondsPerRad = 206264.806247;
inline constexpr double kRadPerSecond = 4.848136811097625e-06;

}  // namespace fylk
