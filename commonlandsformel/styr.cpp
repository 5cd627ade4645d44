// styr: the chain control.  Tests the source position against the range of
// its system type (error 19 outside, outputs untouched), runs the forward
// executor when the target type is higher (or for a zone or axis change
// within types 3, 4, 7) and the backward executor when it is lower, and folds
// a failed height-model lookup into the result as 200 + its code when the
// road delivered its coordinates (a link that fails after the lookup keeps
// its own code).
#include "styr.hpp"

#include <array>
#include <cmath>

namespace fylk {
namespace {

constexpr std::int32_t kOutOfRange = 19;
// A road that would deliver a coordinate that is not a finite number (for
// example a target zone far from the point) fails with this code instead.
constexpr std::int32_t kNoFiniteResult = 78;

struct AxisRange {
  double n_min, n_max, e_min, e_max;
};
constexpr std::array<AxisRange, 8> kAxisRange{{
    {-30000, 816000, -120000, 410000},
    {-30000, 816000, -250000, 450000},
    {-30000, 1226000, -380000, 350000},
    {55000, 1520000, -240000, 700000},
    {669000, 1520000, -240000, 580000},
    {1059000, 1520000, -410000, 420000},
    {1114000, 1520000, -570000, 260000},
    {1114000, 1520000, -740000, 140000},
}};

// Inclusive interval test, written so that a NaN never passes.
constexpr bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

bool height_ok(double h) { return within(h, -500, 25000); }

bool range_ok(std::int32_t type, std::int32_t zone, double n, double e, double h) {
  switch (type) {
    case 1:
    case 8:
      return within(n, -6400000, 6400000) && within(e, -6400000, 6400000) &&
             within(h, -6400000, 6400000);
    case 2:
    case 6:
      return std::fabs(n) <= 1.56 && within(e, -3.142, 3.142) && height_ok(h);
    case 3:
    case 7: {
      if (!(std::fabs(n) <= 20000000)) return false;
      const double n1 = n > 10000000 ? n - 10000000 : n;
      const double w = 4000000 - 4e-8 * n1 * n1;
      return within(e, 500000 - w, 500000 + w) && height_ok(h);
    }
    case 4: {
      if (zone < 1 || zone > 8) return false;
      const auto& r = kAxisRange[zone - 1];
      return within(n, r.n_min, r.n_max) && within(e, r.e_min, r.e_max) && height_ok(h);
    }
    case 5:
      return within(n, 1.0, 1.25) && within(e, 0.07, 0.58) && within(h, -500, 10000);
    default:
      return false;
  }
}

ChainResults g_chain_results;

}  // namespace

std::int32_t check_input_range(std::int32_t type, std::int32_t zone, double n, double e,
                               double h) {
  return range_ok(type, zone, n, e, h) ? 0 : kOutOfRange;
}

const ChainResults& last_chain_results() { return g_chain_results; }

std::int32_t styr(std::int32_t from_type, std::int32_t to_type, std::int32_t from_zone,
                  std::int32_t& to_zone, Position in, Position& out, PassThrough& pass) {
  if (const std::int32_t code = check_input_range(from_type, from_zone, in.n, in.e, in.h))
    return code;

  std::int32_t height_code = 0;
  std::int32_t error = 0;
  ChainCall call{from_type, to_type, from_zone, to_zone, in, out, g_chain_results,
                 height_code, pass};
  if (from_type == to_type) {
    const bool zoned = from_type == 3 || from_type == 4 || from_type == 7;
    if (zoned && from_zone != to_zone)
      error = chain_forward(call);
    else
      out = in;
  } else if (from_type < to_type) {
    error = chain_forward(call);
  } else {
    error = chain_backward(call);
  }

  // A failed lookup is reported only on a road that delivered: when a later
  // link failed (the county area, the county formula, the projection), its
  // code stands, for the outputs then hold no result.
  if (height_code != 0 && error <= 0) error = height_code + 200;
  const bool delivered = error <= 0 || error >= 200;
  if (delivered && !(std::isfinite(out.n) && std::isfinite(out.e) && std::isfinite(out.h)))
    error = kNoFiniteResult;
  return error;
}

}  // namespace fylk
