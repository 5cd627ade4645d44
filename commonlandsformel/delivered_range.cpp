#include "delivered_range.hpp"

#include <cmath>

namespace fylk {
namespace {

// Code of a road that would deliver no usable position; the chain control
// gives it to a non-finite result already (styr).
constexpr std::int32_t kNoUsableResult = 78;

constexpr double kSecondsPerDegree = 3600;
constexpr double kLatitudeLimit = 90 * kSecondsPerDegree;
constexpr double kLongitudeLimit = 360 * kSecondsPerDegree;
constexpr double kPlaneLimit = 20000000;
constexpr double kGeocentricLimit = 10000000;
constexpr double kHeightLimit = 10000000;

// |v| <= limit, written so that a NaN never passes.
bool within(double v, double limit) { return v >= -limit && v <= limit; }

constexpr bool failed(std::int32_t code) { return code > 0 && code < 200; }

}  // namespace

bool within_target_range(TargetKind kind, Position p) {
  switch (kind) {
    case TargetKind::geographic:
      return within(p.n, kLatitudeLimit) && within(p.e, kLongitudeLimit) &&
             within(p.h, kHeightLimit);
    case TargetKind::plane:
      return within(p.n, kPlaneLimit) && within(p.e, kPlaneLimit) && within(p.h, kHeightLimit);
    case TargetKind::geocentric:
      return within(p.n, kGeocentricLimit) && within(p.e, kGeocentricLimit) &&
             within(p.h, kGeocentricLimit);
  }
  return false;
}

std::int32_t delivered_code(TargetKind kind, Position out, std::int32_t code) {
  if (failed(code) || within_target_range(kind, out)) return code;
  return kNoUsableResult;
}

}  // namespace fylk
