// The candidate cells of fylkren's sector search: for a small cell of the
// county, the rows of the working table that the search of the first window
// can take at some point of the cell (fylkren/candidate_cells.cpp).
#pragma once

#include <cstdint>

#include "common_points.hpp"

namespace fylk {

// Cells of kCellLat by kCellLon degrees (MRB 1948) from kCellLat0, kCellLon0.
inline constexpr double kCellLat0 = 57.75, kCellLon0 = 4.15;
inline constexpr double kCellLat = 0.004, kCellLon = 0.008;

// An entry of a list: the row, and the sector (0..7) that the row falls in
// at every point of the cell, or -1 where that depends on the point.
static_assert(kMaxWorkingPoints < 4096);
inline std::uint16_t pack_row(int row, int sector) {
  return static_cast<std::uint16_t>(row | ((sector + 1) << 12));
}
inline int row_of(std::uint16_t entry) { return entry & 0xfff; }
inline int sector_of_entry(std::uint16_t entry) { return (entry >> 12) - 1; }

// A cell's rows in table order.  The scan of a point of the cell starts at
// the first of rows[0 .. start_rows) that is a start row for the point (one
// of them always is) and takes the list's rows from there on as the scan of
// the whole band takes the table's rows: it stops at the first row outside
// the band, and every row it meets is offered to the sectors.  Every row of
// the band that the list leaves out is refused by its sector and by the
// overflow sector at every point of the cell and lies inside the band, so
// the collection is the same.  rows == nullptr: no list, the band is scanned.
struct CandidateList {
  const std::uint16_t* rows = nullptr;
  int start_rows = 0;
  int n = 0;
};

// The list of the cell of (y, x) (degrees, MRB 1948) for the window of
// half-size h from the
// module state's cache, built when the cell is met the fourth time in a row,
// or none.  Kept for the working table's version: a new build of the table
// (extra points changed, the state reset) discards every list.
CandidateList candidate_list(const CommonPointArrays<kMaxWorkingPoints>& t, double y, double x,
                             double h);

}  // namespace fylk
