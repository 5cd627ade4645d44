// grmise: an angle in seconds of arc split into whole degrees, whole minutes
// and seconds, for display.
//
// Method: degrees and minutes are cut toward zero in double arithmetic with
// the stored factors 1/3600 and 1/60; the remainder is the seconds.  Seconds
// of exactly 0 are shown as 1e-6 and seconds from 59.999947 up are carried
// into the next minute (and degree) and shown as 1e-7, so that a display
// rounding to a few decimals never prints 60 seconds.  The three thresholds
// and replacements are single-precision values widened to double, as the
// system has always used them.
//
// Accuracy: exact up to the rounding of the two products; an angle a hair
// below a whole degree or minute can come out with a tiny negative seconds
// part, as the products round.
//
// Breaks down: degrees are 16-bit.  An angle whose degrees, after the carry,
// would not fit in 16 bits, and a NaN or infinite angle, are not split: they
// come back as 0 degrees, 0 minutes and the whole angle as seconds (so the
// caller sees seconds outside -60..60, or the NaN).
#include "grmise.hpp"

#include <cmath>
#include <limits>

#include "export.hpp"

namespace fylk {
namespace {

constexpr double kDegreesPerSecond = 0.0002777777777777778;
constexpr double kMinutesPerSecond = 0.016666666666666666;
constexpr double kCarryLimit = 59.99994659423828;           // 59.999947 in single precision
constexpr double kZeroSeconds = 9.999999974752427e-07;      // 1e-6 in single precision
constexpr double kCarriedSeconds = 1.0000000116860974e-07;  // 1e-7 in single precision
constexpr std::int32_t kMaxDegrees = std::numeric_limits<std::int16_t>::max();

}  // namespace

AngleParts grmise(double angle) {
  const double whole_degrees = std::trunc(angle * kDegreesPerSecond);
  // Also false for a NaN; the carry below may add one more degree.
  if (!(std::fabs(whole_degrees) <= kMaxDegrees)) return {0, 0, angle};
  std::int32_t degrees = static_cast<std::int32_t>(whole_degrees);

  const double r = angle - 3600.0 * degrees;
  std::int32_t minutes = static_cast<std::int32_t>(std::trunc(r * kMinutesPerSecond));
  double seconds = r - 60.0 * minutes;

  if (seconds == 0.0) seconds = kZeroSeconds;
  if (seconds >= kCarryLimit) {
    ++minutes;
    seconds = kCarriedSeconds;
    if (minutes == 60) {
      minutes = 0;
      ++degrees;
    }
  }
  if (degrees > kMaxDegrees) return {0, 0, angle};
  return {static_cast<std::int16_t>(degrees), static_cast<std::int16_t>(minutes), seconds};
}

}  // namespace fylk

FYLK_EXPORT void grmise(const double* angle, int16_t* degrees, int16_t* minutes, double* seconds) {
  const fylk::AngleParts parts = fylk::grmise(*angle);
  *degrees = parts.degrees;
  *minutes = parts.minutes;
  *seconds = parts.seconds;
}
FYLK_EXPORT_ALIAS(grmise);
