// The county formula as a horizontal shift grid for PROJ's hgridshift: the
// shift of one road (the county formula forward or backward, or a whole
// road, ShiftSampler) at the nodes of a regular grid in the latitude and
// longitude (from Greenwich) of the road's source datum.
//
// Layout.  The nodes lie on whole multiples of the spacing.  The county
// polygon is covered by bands of rows, each band a sub-grid (a rectangle) of
// its own that spans, in longitude, the cells that the polygon touches in
// the band's rows widened by the pad (kPadDegrees, at least one cell) on
// both sides and by the cells of the rows within the pad above and below;
// pad rows are added south and north.  Consecutive rows share a band as long
// as the band's rectangle reaches no more than the margin (kMarginDegrees,
// or kMarginCells cells when that is wider) beyond the widened cells of any
// of its rows.  So every point of the county and every position within the
// pad of it (where the EUREF89 positions of the county's edge lie) lies in a
// cell of the grid, and a point farther out lies in no sub-grid, where PROJ
// refuses it (hgridshift fails; cct prints inf, cs2cs "*").
//
// Nodes outside the county area.  The county formula gives no value there
// (code 19), but the cells along the edge need all four corners.  Those
// nodes are filled by linear extrapolation from the nodes inside (the mean
// of the extrapolations along the row and the column that reach two sampled
// nodes, else a copy of the neighbour), pass after pass until every node has
// a value.  A point outside the county but within the grid therefore gets
// an extrapolated shift that is not the county formula's (the library
// refuses such a point); docs/grids.md states this.
//
// Finer sub-grids (refine_shift_grid) nest in a band where its cells err by
// more than a tolerance; NTv2 names each one's parent, and PROJ takes the
// finest sub-grid that holds a point.
//
// Shifts are stored in seconds of arc, latitude positive north, longitude
// positive east (each writer turns them into its format's convention).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "point_batch.hpp"

namespace fylktrans {

// The county polygon, degrees (MRB 1948, longitude from Greenwich); the last
// vertex repeats the first.
struct Polygon {
  std::vector<double> lat, lon;
};

// One sub-grid: node (i, j) lies at latitude (row0 + i) s and longitude
// (col0 + j) s, s the spacing of its level (the grid's spacing divided by
// kRefineFactor per level); values row by row from the south, each row from
// west to east, in seconds of arc.  Level 0 holds the bands; a sub-grid of a
// higher level lies inside its parent (an index into ShiftGrid::parts that
// comes before it) and covers some of its parent's cells at a finer spacing.
struct SubGrid {
  std::int64_t row0 = 0, col0 = 0;
  std::int32_t rows = 0, cols = 0;
  int level = 0;
  std::ptrdiff_t parent = -1;  // -1 for a band
  std::vector<float> dlat, dlon;  // dlon positive east
  std::int64_t nodes() const { return std::int64_t{rows} * cols; }
};

struct ShiftGrid {
  double spacing = 0;  // degrees, of the bands
  std::vector<SubGrid> parts;
  // Distinct nodes of the bands (a row that two bands share is counted once).
  std::int64_t sampled = 0;                // nodes with a county-formula value
  std::int64_t filled = 0;                 // nodes filled by extrapolation
  std::int64_t nodes() const;
  double spacing_of(int level) const;
  std::size_t bands() const;
};

// Finer sub-grids divide their parent's spacing by this factor.
inline constexpr int kRefineFactor = 4;

// What a grid holds: the shift of one road at the nodes of its source
// datum's geographic coordinates (radians, longitudes from Greenwich), in
// seconds of arc, latitude positive north, longitude positive east; valid
// false where the library gives no value (outside the county area).
class ShiftSampler {
 public:
  virtual ~ShiftSampler() = default;
  virtual void sample(std::span<const double> lat, std::span<const double> lon,
                      std::span<float> dlat, std::span<float> dlon,
                      std::span<unsigned char> valid) = 0;
};

// The county formula through GeoTrans: MRB 1948 geographic to EUREF89
// geographic (forward), or the library's own backward formula from EUREF89
// geographic to MRB 1948 geographic, which is not the exact inverse of the
// forward one.
std::unique_ptr<ShiftSampler> county_sampler(PointBatch& batch, bool forward);

// The margin of the bands: 0.01 degree (about 1 km), at least two cells.
inline constexpr double kMarginDegrees = 0.01;
inline constexpr double kMarginCells = 2;
// The bands reach this far beyond the county area on every side (degrees,
// at least one cell): the EUREF89 positions of the county's edge lie up to
// about 250 m (0.005 degree of longitude) from its MRB 1948 positions, and
// an inverse pipeline, or a grid of a road from EUREF89, is looked up there.
inline constexpr double kPadDegrees = 0.01;

// The bands of the county at `spacing` degrees, without values.  Throws
// std::invalid_argument when the spacing is not a finite positive number of
// degrees up to kMaxSpacing, or when the grid would have more than
// max_nodes nodes (checked before anything is allocated).
inline constexpr double kMaxSpacing = 0.1;
std::vector<SubGrid> layout_bands(const Polygon& county, double spacing, std::int64_t max_nodes);

// Fills the values of every part through `sampler` (each distinct node
// once) and the nodes outside the county by extrapolation across all bands;
// throws std::runtime_error when no node has a county-formula value.
ShiftGrid sample_shift_grid(double spacing, std::vector<SubGrid> parts, ShiftSampler& sampler);

// Nested finer sub-grids where the grid errs by more than a tolerance: the
// shift at the centre of every cell (whose centre the road serves) is
// compared with the bilinear mean of its corners, and the cells that differ
// by more than tolerances_mm[0] on the ground get a sub-grid kRefineFactor
// times finer (one for each run of such cells along a cell row); the cells
// of those that differ by more than tolerances_mm[1] get the next level, and
// so on.  Nodes of a sub-grid without a value take their parent's
// interpolated shift.  Returns the number of flagged cells per level.
std::vector<std::int64_t> refine_shift_grid(ShiftGrid& grid, ShiftSampler& sampler,
                                            const std::vector<double>& tolerances_mm);

// Ground distance in millimetres of a shift difference in seconds of arc at
// latitude lat (radians), on a sphere of the mean radius 6 381 km: the
// measure of the refinement (0.3 % from the ellipsoid's radii at 59 deg N).
double shift_mm(double ddlat_seconds, double ddlon_seconds, double lat);

}  // namespace fylktrans
