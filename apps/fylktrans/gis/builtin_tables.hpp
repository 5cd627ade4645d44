// The deliverables' built-in common-point tables as plain data in the
// converter, for export-layers.
//
// The deliverables offer no way to list fylkren's common points, and
// fylkold's listing (SkrivFellespkt) gives only names and UTM positions, so
// the converter links the two generated data units (fylkold/rogah_tables.cpp,
// fylkren/rogal_tables.cpp: constant arrays and nothing else) a second time.
// Both define the same accessor, so each is compiled here under a name of its
// own (builtin_tables_fylkold.cpp, builtin_tables_fylkren.cpp).  The copies
// are the tables of the libraries built from the same tree; export-layers
// checks them against the loaded deliverables before it writes anything.
#pragma once

#include "common_points.hpp"
#include "library.hpp"

namespace fylk {
const BuiltinTable& fylkold_builtin_common_points();
const BuiltinTable& fylkren_builtin_common_points();
}  // namespace fylk

namespace fylktrans {

inline const fylk::BuiltinTable& builtin_table(Basis basis) {
  return basis == Basis::Old ? fylk::fylkold_builtin_common_points()
                             : fylk::fylkren_builtin_common_points();
}

}  // namespace fylktrans
