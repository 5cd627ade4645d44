// A coordinate triple as it travels through the entry points and the chain.
#pragma once

namespace fylk {

// (n, e, h): northing, easting, height for plane types; latitude, longitude,
// height for geographic types; X, Y, Z for geocentric coordinates.
struct Position {
  double n;
  double e;
  double h;
};

}  // namespace fylk
