// National formula between the MRB 1948 axes and ED50 UTM zones 32..35.
#pragma once

#include <cstdint>

namespace fylk {

// from <= 10: axis `from` to ED50 UTM, q receives the zone.  from >= 11: ED50
// UTM zone `from` to an axis, q is the requested axis (0 automatic) and
// receives the axis used.  Returns 0, 10, 41, 42 or 43.
std::int32_t national_formula(std::int32_t from, std::int32_t& q, double x, double y,
                              double& x_out, double& y_out);

struct FormulaCell {
  std::int32_t cell;   // 1..12
  std::int32_t error;  // 0 or 10
};
FormulaCell formula_cell(double xr, double yr);

}  // namespace fylk
