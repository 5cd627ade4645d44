// Parts of fylkren's county formula (traw) that its tests reach directly.
#pragma once

#include <algorithm>
#include <cmath>

namespace fylk {

inline constexpr int kSectors = 8;
inline constexpr double kSectorWidth = 45;

// Sector 0..7 of an azimuth: [0, 45) is 0, ..., [315, 360] is 7 (the number
// of multiples of 45 up to 315 that az reaches; 0 for a NaN).
inline int sector_of(double az) {
  if (!(az >= kSectorWidth)) return 0;
  if (az >= (kSectors - 1) * kSectorWidth) return kSectors - 1;
  int k = static_cast<int>(az / kSectorWidth);  // 1..7, off by one at most
  if (az < k * kSectorWidth) --k;
  if (az >= (k + 1) * kSectorWidth) ++k;
  return k;
}

// The sector that sector_of(azim(...)) gives a common point at dn, de from
// the point (dn and de as azim forms them: dn with 0 replaced by 1e-6, de
// scaled), told from the signs of dn and de and from which of them is larger
// in size: azim's approximation stays within 44.7 degrees of the nearest of
// north and south where |dn| > |de| and within 44.7 degrees of east or west
// elsewhere, so only the boundaries at 0, 90, 180 and 270 degrees need care.
// -1 where the rounding of azim's last sum could put the azimuth on such a
// boundary (one of dn, de less than 1e-12 of the other) or where dn or de is
// not a finite number.
inline int sector_by_quadrant(double dn, double de) {
  const double a = std::fabs(dn), b = std::fabs(de);
  if (!(std::isfinite(a) && std::isfinite(b))) return -1;
  // Index: north (dn > 0), then towards the nearer axis's far side (west in
  // the north, east in the south), then steep (|dn| > |de|); formed without
  // branches, since the signs change from row to row.
  const bool north = dn > 0;
  const bool side = north ? de < 0 : de > 0;
  const bool steep = a > b;
  const int index = 4 * north + 2 * side + steep;
  // South: 5 (WSW), 4 (S..SSW), 2 (ESE), 3 (SSE); north: 1 (ENE), 0 (NNE),
  // 6 (WNW), 7 (NNW).
  constexpr int kSector[8] = {5, 4, 2, 3, 1, 0, 6, 7};
  // On the three index values whose azimuth ends at 270, 180 and 90 degrees
  // as dn or de goes to 0, rounding can reach the boundary.
  constexpr bool kBoundary[8] = {true, false, false, true, true, false, false, false};
  if (kBoundary[index] && std::min(a, b) < 1e-12 * std::max(a, b)) return -1;
  return kSector[index];
}

// azim(y, x, lat, lon) (commonfylkesformler/azim.cpp), given its scale k
// of the longitudes at y (0.5 - (0.01516 + 6.4e-05 a) a, a = y - 60): the
// same sums, both of azim's ways formed and the one it takes chosen by
// conditional expressions instead of taken by a branch (the directions of a
// point's candidates go every way), so the same bits.
inline double azim_both_ways(double y, double x, double k, double lat, double lon) {
  const double dn = lat - y == 0 ? 1e-6 : lat - y;
  const double de = (lon - x) * k;
  const double t1 = de / dn, t2 = dn / de;
  const double h1 = t1 * (56.2 - 11.5 * t1 * t1);
  const double h2 = (t2 >= 0 ? 90.0 : -90.0) - t2 * (56.2 - 11.5 * t2 * t2);
  const double h = std::fabs(dn) > std::fabs(de) ? h1 : h2;
  const double az = dn < 0 ? h + 180 : (de < 0 ? h + 360 : h);
  return az < 0 ? az + 360 : az;
}

}  // namespace fylk
