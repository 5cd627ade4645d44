// The county formula as a horizontal shift grid: MRB 1948 geographic to
// EUREF89 geographic, sampled at the nodes of a regular grid in MRB 1948
// latitude and longitude (from Greenwich), for PROJ's hgridshift.
//
// Layout.  The nodes lie on whole multiples of the spacing.  The county
// polygon is covered by bands of rows, each band a sub-grid (a rectangle) of
// its own that spans, in longitude, the cells that the polygon touches in
// the band's rows.  Consecutive rows share a band as long as the band's
// rectangle reaches no more than the margin (kMarginDegrees, or kMarginCells
// cells when that is wider) beyond the cells that any of its rows touches.
// So every point of the county lies in a cell of the grid, no node lies
// farther than one cell plus the margin from the county, and a point beyond
// lies in no sub-grid, where PROJ refuses it (hgridshift fails; cct prints
// inf, cs2cs "*").
//
// Nodes outside the county area.  The county formula gives no value there
// (code 19), but the cells along the edge need all four corners.  Those
// nodes are filled by linear extrapolation from the nodes inside (the mean
// of the extrapolations along the row and the column that reach two sampled
// nodes, else a copy of the neighbour), pass after pass until every node has
// a value.  A point outside the county but within an edge cell therefore
// gets an extrapolated shift that is not the county formula's (the library
// refuses such a point); the README states this.
//
// Sampling goes through the deliverable's GeoTrans (system types 5 -> 6) in
// interface units: seconds of arc, type-5 longitudes from the Oslo meridian
// (the driver's own constants below undo the driver's conversion exactly).
// Shifts are stored in seconds of arc, latitude positive north, longitude
// positive east (each writer turns them into its format's convention).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "point_batch.hpp"

namespace fylktrans {

// The county polygon, degrees (MRB 1948, longitude from Greenwich); the last
// vertex repeats the first.
struct Polygon {
  std::vector<double> lat, lon;
};

// One band: node (i, j) lies at latitude (row0 + i) s and longitude
// (col0 + j) s, s the spacing; values row by row from the south, each row
// from west to east, in seconds of arc.
struct SubGrid {
  std::int64_t row0 = 0, col0 = 0;
  std::int32_t rows = 0, cols = 0;
  std::vector<float> dlat, dlon;  // dlon positive east
  std::int64_t nodes() const { return std::int64_t{rows} * cols; }
};

struct ShiftGrid {
  double spacing = 0;  // degrees
  std::vector<SubGrid> parts;
  // Distinct nodes (a row that two bands share is counted once).
  std::int64_t sampled = 0;                // nodes with a county-formula value
  std::int64_t filled = 0;                 // nodes filled by extrapolation
  std::map<int, std::int64_t> fill_codes;  // codes of the filled nodes
  std::int64_t nodes() const;
};

// The margin of the bands: 0.01 degree (about 1 km), at least two cells.
inline constexpr double kMarginDegrees = 0.01;
inline constexpr double kMarginCells = 2;

// The bands of the county at `spacing` degrees, without values.  Throws
// std::invalid_argument when the spacing is not a finite positive number of
// degrees up to kMaxSpacing, or when the grid would have more than
// max_nodes nodes (checked before anything is allocated).
inline constexpr double kMaxSpacing = 0.1;
std::vector<SubGrid> layout_bands(const Polygon& county, double spacing, std::int64_t max_nodes);

// Fills the values of every part through `batch` (each distinct node once)
// and the nodes outside the county by extrapolation across all bands; throws
// std::runtime_error when no node has a county-formula value.
ShiftGrid sample_shift_grid(double spacing, std::vector<SubGrid> parts, PointBatch& batch);

}  // namespace fylktrans
