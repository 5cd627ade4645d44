// Changes of national axis and UTM zone, and the automatic national axis.
#pragma once

#include <cstdint>

namespace fylk {

// Axis F to axis T (1..8), ED50 zone to zone (31..36 in use; any UTM zone
// 1..60 is accepted) or EUREF89 zone to zone (131..136 in use; 101..160
// accepted).  Returns 0; 34 when F and T belong to no common family (a pair
// such as (1, 9), (2, -1) or (31, 131)); 60 when x or y, or the result, is
// not a finite number.  x_out and y_out are written only on success.  F = T
// returns (x, y) unchanged.
std::int32_t change_axis(std::int32_t from, std::int32_t to, double x, double y,
                         double& x_out, double& y_out);

// Moves a UTM position of datum d (1 ED50, 2 EUREF89) into the zone its
// longitude lies in, with the widened zone 32 and the zones north of 72 deg N.
// zone and zone_out in the numbering of change_axis.  x and y are overwritten
// whenever the zone changes, so that on return they equal x_out and y_out.
// The repetition ends for every input: a point that the zone borders send
// back the way it came lies on a border (within the millimetres by which the
// border curves and the neighbour polynomials agree) and stays in the zone it
// has reached; a zone change that change_axis refuses (a zone beyond 1..60,
// or a number of the wrong datum) or a non-finite position ends it where it
// is.  A datum other than 1 or 2, or a zone outside the datum's numbering
// (1..60, or 101..160 for EUREF89), returns the input unchanged.
void normalise_utm_zone(std::int32_t datum, std::int32_t zone, std::int32_t& zone_out,
                        double& x, double& y, double& x_out, double& y_out);

// Chooses the national axis of a point given on axis `axis` and re-projects
// it there.  Returns 0, 96 (no axis for the longitude, also for a NaN one),
// a tm_project code, 34 when `axis` is not 1..8, or 60 when x or y is not a
// finite number.  axis_out is written once an axis is chosen; x_out and
// y_out on success.
std::int32_t choose_national_axis(std::int32_t axis, std::int32_t& axis_out, double x,
                                  double y, double& x_out, double& y_out);

}  // namespace fylk
