// Azimuth between two nearby points by a local plane approximation.
#pragma once

namespace fylk {

// Azimuth (degrees, clockwise from north) from point 1 to point 2, both
// latitude and longitude in degrees.  The result lies in [0, 360]; 360 itself
// comes out only by rounding, for a point a hair west of due north.
double azim(double lat1, double lon1, double lat2, double lon2);

}  // namespace fylk
