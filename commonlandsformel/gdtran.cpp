// gdtran: the driver between the entry points and the chain control.
//
// Plane types (3, 4, 7, 8) pass their values as they are; geographic types
// (2, 5, 6) are converted from seconds of arc to radians on the way in and
// back on the way out, and type-5 longitudes are moved between the Oslo
// meridian and Greenwich.  The outputs are converted whatever code the chain
// returned, so on a failure they hold the converted intermediate values.
#include "gdtran.hpp"

#include "grid_constants.hpp"
#include "styr.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kUnknownSystem = 35;

constexpr bool plane_type(std::int32_t t) { return t == 3 || t == 4 || t == 7 || t == 8; }
constexpr bool angle_type(std::int32_t t) { return t == 2 || t == 5 || t == 6; }

}  // namespace

std::int32_t gdtran(std::int32_t from_type, std::int32_t from_zone, Position in,
                    std::int32_t to_type, std::int16_t& to_zone, Position& out,
                    PassThrough& pass) {
  std::int32_t work_zone = to_zone;
  std::int32_t error = 0;

  if (from_type == to_type && from_zone == work_zone) {
    out = in;
    return 0;
  }

  Position chain_in = in;
  if (angle_type(from_type)) {
    chain_in.n = in.n * kRadPerSecond;
    chain_in.e = in.e * kRadPerSecond;
    if (from_type == 5) chain_in.e += kOsloDriver;
  } else if (!plane_type(from_type)) {
    error = kUnknownSystem;
  }
  if (error == 0 && !plane_type(to_type) && !angle_type(to_type)) error = kUnknownSystem;

  if (error == 0) {
    error = styr(from_type, to_type, from_zone, work_zone, chain_in, out, pass);
    if (angle_type(to_type)) {
      if (to_type == 5) out.e -= kOsloDriver;
      out.n *= kSecondsPerRad;
      out.e *= kSecondsPerRad;
    }
  }

  if ((to_type == 3 || to_type == 4 || to_type == 7) && to_zone == 0)
    to_zone = static_cast<std::int16_t>(work_zone);
  return error;
}

}  // namespace fylk
