// Plane similarity between the county's local plane system (axis-1 form) and
// MRB 1948 projection axis 1.
#pragma once

#include <cstdint>

#include "position.hpp"

namespace fylk {

struct PlanePoint {
  double x;  // northing
  double y;  // easting
};

// Converts (x, y) in millimetres: direction 2 from the local plane system to
// MRB 1948 axis 1, any other direction the reverse.  A non-finite position,
// or one beyond 1e15 mm, gives NaN (callers reject such positions first).
PlanePoint helmre(double x, double y, std::int16_t direction);

}  // namespace fylk

namespace fylk {

// The local plane system (axis-1 form) and MRB 1948 axis 1 in metres: helmre
// on millimetres.  Both give NaN where helmre does.
PlanePoint local_to_national(double n, double e);
PlanePoint national_to_local(double n, double e);

// A position on MRB 1948 axis 1 carried to the local plane system in place;
// false, with p unchanged, when the result or the height is not a finite
// number (a position that was not finite, or one too far for the fit).
bool to_local_plane(Position& p);

}  // namespace fylk
