// Chain control: range check of the source position and dispatch to the
// forward or backward executor.
#pragma once

#include <cstdint>

#include "chain.hpp"
#include "county_formula.hpp"
#include "position.hpp"

namespace fylk {

// 0 when (n, e, h) in chain units lies in the accepted range of its system
// type (and zone or axis for type 4), else 19.  Non-finite values never pass.
std::int32_t check_input_range(std::int32_t type, std::int32_t zone, double n, double e,
                               double h);

// Runs the road from (from_type, from_zone) to (to_type, to_zone); to_zone
// receives the zone or axis chosen when it was 0.  Returns the error code
// (200 + the height-model code when the height lookup failed).
std::int32_t styr(std::int32_t from_type, std::int32_t to_type, std::int32_t from_zone,
                  std::int32_t& to_zone, Position in, Position& out, PassThrough& pass);

// The result table of the last call of styr (kept for inspection only).
const ChainResults& last_chain_results();

}  // namespace fylk
