// The county formula between MRB 1948 geographic and EUREF89 geographic
// coordinates, and the county area test.  Each deliverable supplies its own
// traw; the area test and the preparation of the working table are shared.
#pragma once

#include <cstdint>

namespace fylk {

// The caller's pass-through arguments of TaviTrans2/GeoTrans2 (or the entry
// point's own variables for TaviTrans/GeoTrans).  names holds 20 names of 8
// characters.
struct PassThrough {
  std::int32_t* status;
  double* pass1;
  double* pass2;
  char* pass3;
  std::int32_t* count;
  char* names;
};

// direction 0: MRB 1948 -> EUREF89; 1: EUREF89 -> MRB 1948.  lat, lon in
// radians, longitude from Greenwich.  Returns 0 or 19 in fylkold, 19 or a
// negative quality class in fylkren (or another failure code documented in
// fylk.h); lat_out, lon_out are written on success only.  fylkold: 20 when
// the working table holds no usable point (extra points alone with an empty
// store); on 19 and 20 neither the outputs nor status, count and names are
// written, and every call leaves extra_mode at 10 (table prepared).
std::int32_t traw(std::int32_t direction, double lat, double lon, double& lat_out,
                  double& lon_out, PassThrough& pass);

// The county area test on lat, lon in radians: +1 inside, -1 outside (also
// for NaN or infinite input).  No state.
std::int32_t finomr(double lat, double lon);

// Builds the working table common_points of the module state from the
// built-in table, the extra points and extra_mode: fylkold sorts, removes
// duplicates and keeps the table prepared (mode 10); fylkren removes no
// duplicates.  Modes 1 and 2 leave extra_mode at 0 (the caller restores or
// sets it); modes other than 0, 1, 2 (and fylkold's 10) give the built-in
// table.  The extra-point count is taken within 0..2500.
enum class TableVariant { Old, Renovated };
void prepare_common_points(TableVariant variant);

}  // namespace fylk
