// azim: azimuth from one point to a nearby one, for the direction sectors of
// the county formula.
//
// Method: the longitude difference is scaled by a quadratic in the latitude
// that approximates cos(lat) about 60 N, k = 0.5 - (0.01516 + 6.4e-5 a) a
// with a = lat1 - 60, and the angle of the plane vector (dE, dN) is taken
// with the odd cubic h = t (56.2 - 11.5 t^2) degrees in place of arctan t
// (|t| <= 1, the smaller over the larger component).
//
// Accuracy: the cubic departs from arctan by up to 0.43 degree (at |t| =
// 0.76), the scale k from cos(lat) by under 3.5e-4 of itself over the county
// (57.7 to 60 N, 0.01 degree in azimuth); that is ample for choosing
// 45-degree sectors, and the approximation is part of the definition of the
// sectors (an azimuth on a boundary belongs to the higher sector).
//
// Breaks down: away from 60 N the scale drifts from cos(lat) (by 1.5 % at
// 40 and 80 N); coincident points are given the latitude difference 1e-6
// degree so that no division by zero occurs, and the azimuth of two points
// on one parallel is therefore a hair off 90 or 270.
#include "azim.hpp"

#include <cmath>

namespace fylk {

double azim(double lat1, double lon1, double lat2, double lon2) {
  const double a = lat1 - 60;
  const double k = 0.5 - (0.01516 + 6.4e-05 * a) * a;
  double dn = lat2 - lat1;
  if (dn == 0) dn = 1e-6;
  const double de = (lon2 - lon1) * k;

  double h = 0;
  if (std::fabs(dn) > std::fabs(de)) {
    const double t = de / dn;
    h = t * (56.2 - 11.5 * t * t);
  } else {
    const double t = dn / de;
    h = (t >= 0 ? 90.0 : -90.0) - t * (56.2 - 11.5 * t * t);
  }

  double az = h;
  if (dn < 0)
    az = h + 180;
  else if (de < 0)
    az = h + 360;
  if (az < 0) az += 360;
  return az;
}

}  // namespace fylk
