// The last check of the transformation entry points (TaviTrans, TaviTrans2,
// GeoTrans, GeoTrans2): a result is delivered with a success code (0, a
// quality class, or 270/271/273) only when every coordinate is a finite
// number that its target system can hold.  Whatever fed the road (a source
// no range test saw, such as a position copied on the roads between MRB 1948
// axis 1 and the local plane system, or common points that no county could
// have), the caller never receives a latitude of 1e294 degrees as a result.
#pragma once

#include <cstdint>

#include "position.hpp"

namespace fylk {

// What the coordinates of a target system are, in interface units.
enum class TargetKind {
  geographic,  // latitude, longitude in seconds of arc; height in metres
  plane,       // northing, easting in metres (grids and the local plane system); height
  geocentric,  // X, Y, Z in metres
};

// The widest values a target system holds:
//   geographic  latitude within +-90 degrees, longitude within +-360 degrees
//               (one turn either way of the meridian it is counted from);
//   plane       northing and easting within +-20 000 km: half a meridian, beyond
//               which a grid coordinate is no point of the earth near the grid
//               (the transverse Mercator grows without bound towards 90 degrees
//               from its meridian);
//   geocentric  X, Y, Z within +-10 000 km of the earth's centre;
//   heights     within +-10 000 km of the reference surface (the geocentric
//               positions accepted as sources, within 6400 km of the centre
//               on each axis, give heights from about -6381 km near the
//               centre to 4714 km at the corners).
// NaN and infinities lie outside.
bool within_target_range(TargetKind kind, Position p);

// code when the road failed (1..199) or its result lies within the range of
// the target system; otherwise 78, the code of a road that gives no usable
// result.
std::int32_t delivered_code(TargetKind kind, Position out, std::int32_t code);

}  // namespace fylk
