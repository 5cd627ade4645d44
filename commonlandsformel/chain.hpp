// The chain executors: walk a position along the line of system types
// 2 - 3 - 4 - 5 - 6 - 7 - 8 one link at a time.
#pragma once

#include <array>
#include <cstdint>

#include "county_formula.hpp"
#include "position.hpp"

namespace fylk {

// Slot k (1..8) receives the position reached in system type k, slot 9 the
// result of a zone or axis change within types 4 or 7.
struct ChainResults {
  std::array<std::array<double, 3>, 10> slot{};  // index 0 unused
};

struct ChainCall {
  std::int32_t from_type;
  std::int32_t to_type;
  std::int32_t from_zone;
  std::int32_t& to_zone;  // in/out: receives the zone or axis chosen for 0
  Position in;            // chain units
  Position& out;
  ChainResults& results;
  std::int32_t& height_code;  // code of the height-model lookup of this call
  PassThrough& pass;
};

// The UTM zone chosen for a geographic position (radians) when the target
// zone is 0: the regular six-degree zone, zone 32 widened west to 3 deg E
// between 56 and 64 deg N, and north of 72 deg N between 3 and 39 deg E only
// the zones 33, 35 and 37.
std::int32_t automatic_utm_zone(double lat, double lon);

// from_type < to_type, or the same type 3, 4 or 7 with different zones.
// Returns the error code.
std::int32_t chain_forward(ChainCall call);
// from_type > to_type.  Returns the error code.
std::int32_t chain_backward(ChainCall call);

}  // namespace fylk
