// National formula between the MRB 1948 axes and ED50 UTM zones 32..35.
#pragma once

#include <cstdint>

namespace fylk {

// from <= 10: axis `from` to ED50 UTM, q receives the zone.  from >= 11: ED50
// UTM zone `from` to an axis, q is the requested axis (0 automatic) and
// receives the axis used.  A requested axis below 0 is automatic as 0 is;
// above the zone's axes it takes the zone's easternmost axis (3, 5, 6, 8).
// Returns 0, 10, 41, 42, 43, or 60 when x or y, or the result, is not a
// finite number.  x_out and y_out are written only on success; q receives the
// zone also when the axis-to-UTM direction then fails with 10, 43 or 60, and
// the axis only on success.
std::int32_t national_formula(std::int32_t from, std::int32_t& q, double x, double y,
                              double& x_out, double& y_out);

struct FormulaCell {
  std::int32_t cell;   // 1..12; 0 with an error
  std::int32_t error;  // 0, or 10 when xr > 1500000 or xr or yr is NaN
};
// Cell of the zone-32 similarity for a provisional position (xr, yr)
// relative to (6800000, 500000).
FormulaCell formula_cell(double xr, double yr);

}  // namespace fylk
