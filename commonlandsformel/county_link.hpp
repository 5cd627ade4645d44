// The county-formula links of the chain: the path of system types
// ED50 geographic (2) - ED50 UTM (3) - MRB 1948 axis (4) -
// MRB 1948 geographic (5) - EUREF89 geographic (6), walked upward from the
// entry type by county_link_forward and downward by county_link_backward.
#pragma once

#include <cstdint>

#include "chain.hpp"
#include "county_formula.hpp"

namespace fylk {

struct CountyLinkCall {
  std::int32_t type;     // system type of the input position
  std::int32_t& target;  // wanted type; receives 6 (forward) or 2 (backward)
                         // where the link went beyond it
  std::int32_t number;   // zone (type 3) or axis (type 4) of the input
  std::int32_t& wanted;  // axis or zone of the target, 0 automatic; receives
                         // the axis or zone chosen
  double x, y;           // input position (chain units)
  double& x_out;
  double& y_out;
  ChainResults& results;
  PassThrough& pass;
};

// Both return the link's code: 0, a failure code, or (fylkren) a negative
// quality class of the county formula.
std::int32_t county_link_forward(CountyLinkCall call);
std::int32_t county_link_backward(CountyLinkCall call);

// Failure code of a wanted axis outside 1..8 (or a UTM zone outside 1..60).
inline constexpr std::int32_t kBadWantedZone = 77;

}  // namespace fylk
