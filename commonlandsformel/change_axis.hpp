// Changes of national axis and UTM zone, and the automatic national axis.
#pragma once

#include <cstdint>

namespace fylk {

// Axis F to axis T (1..8), ED50 zone to zone (31..36) or EUREF89 zone to zone
// (131..136).  Returns 0, or 34 when F and T belong to no common family
// (x_out, y_out untouched then).
std::int32_t change_axis(std::int32_t from, std::int32_t to, double x, double y,
                         double& x_out, double& y_out);

// Moves a UTM position of datum d (1 ED50, 2 EUREF89) into the zone its
// longitude lies in, with the widened zone 32 and the zones north of 72 deg N.
// zone and zone_out in the numbering of change_axis; x and y are overwritten
// whenever the zone changes.
void normalise_utm_zone(std::int32_t datum, std::int32_t zone, std::int32_t& zone_out,
                        double& x, double& y, double& x_out, double& y_out);

// Chooses the national axis of a point given on axis `axis` and re-projects
// it there.  Returns 0, 96 or a tm_project code.
std::int32_t choose_national_axis(std::int32_t axis, std::int32_t& axis_out, double x,
                                  double y, double& x_out, double& y_out);

}  // namespace fylk
