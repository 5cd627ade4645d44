// Parts of fylkren's county formula (traw) that its tests reach directly.
#pragma once

namespace fylk {

// The sector 0..7 of an azimuth (degrees): [0, 45) is 0, ..., [315, 360] is
// 7, the number of multiples of 45 up to 315 that az reaches (0 for a NaN).
int sector_of(double az);

// sector_of(azim(lat1, lon1, lat2, lon2)) told without the azimuth from dn,
// de as azim forms them (dn = lat2 - lat1, 1e-6 where that is 0; de the
// scaled longitude difference), or -1 where it cannot be told so: dn or de
// not finite, or one of them less than 1e-12 of the other where the
// azimuth's last rounding could reach a sector boundary.
int sector_by_quadrant(double dn, double de);

}  // namespace fylk
