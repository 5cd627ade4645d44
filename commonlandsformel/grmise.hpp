// Splitting an angle in seconds of arc into degrees, minutes and seconds.
#pragma once

#include <cstdint>

namespace fylk {

struct AngleParts {
  std::int16_t degrees;
  std::int16_t minutes;
  double seconds;
};

// Degrees and minutes are cut toward zero, so a negative angle gives parts
// at or below zero.  Seconds that come out exactly 0 are replaced by 1e-6
// (single precision); seconds at or above 59.999947 carry into the minutes
// and become 1e-7 (single precision).  An angle whose degrees do not fit in
// 16 bits (from +32767 deg 59' 59.999947" up, from -32768 deg down), and a
// NaN or infinite angle, come back as 0 degrees, 0 minutes and the angle
// itself as seconds.
AngleParts grmise(double angle);

}  // namespace fylk
