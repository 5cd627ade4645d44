// Caches of the county formula: values derived from the working table (and,
// for fylkold's collocation, from the common points a call chose and the
// latitude of the point or its node) that are kept between calls so that the next call
// need not derive them again.  Each records the versions of the state it was
// derived from (module_state.hpp) and is used only while they still hold, so
// a call that uses a cache gives bit for bit the result of one that derives
// everything anew.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common_points.hpp"

namespace fylk {

// fylkren: the extra points for which the working table was built.  The
// table depends on nothing else (the built-in table is constant data).
struct WorkingTableKey {
  bool valid = false;
  std::uint64_t extra_points_version = 0;
  std::int16_t extra_mode = 0;
  std::int32_t extra_count = 0;
  std::uint64_t table_version = 0;  // the build that these values describe
};

// The running maximum of the working table's latitudes, rm(i) = the largest
// of lat(1..i) that is a number (-inf before any).  It does not decrease, so
// the first row with lat >= v, the start of a latitude band, is found by
// bisection even where the table is not in latitude order.
struct LatitudeIndex {
  bool valid = false;
  std::uint64_t table_version = 0;
  std::int32_t count = 0;
  std::array<double, kMaxWorkingPoints> running_max{};
};

// fylkren: for small cells of the county (MRB 1948 degrees), the rows of the
// working table that the sector search of the first window can take at some
// point of the cell, in table order (fylkren/candidate_cells.hpp).  A
// direct-mapped store of cells: a cell's list is built the fourth time in a
// row that the cell is met, so scattered points build none.
struct CandidateCells {
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kRowsPerSlot = 384;
  bool valid = false;
  std::uint64_t table_version = 0;
  std::int32_t count = 0;
  bool usable = false;  // every position a number within +-1000 degrees
  struct Slot {
    std::int32_t cell = -1;        // the cell it holds, -1 none
    std::uint8_t state = 0;        // counting the meetings, list built, no list
    std::uint8_t met = 0;          // meetings in a row while counting
    std::uint16_t start_rows = 0;  // the list's first rows, where a scan can start
    std::uint16_t n = 0;           // rows in the list
  };
  std::vector<Slot> slots;          // kSlots, allocated at the first use
  std::vector<std::uint16_t> rows;  // kRowsPerSlot for each slot
  std::uint64_t built = 0, used = 0;  // lists built, calls served (tests, benchmarks)
};

// fylkold: the collocation of the last call in one direction that computed
// the point's own (a set that the node collocations below cannot serve).
// Its covariance matrix, inverse, weights, trend parameters and residuals depend
// only on the working table, the direction, the common points chosen (rows,
// in order) and cos_lat (which scales the longitudes); a later call with the
// same four reuses them and computes only the covariance vector and the
// trend at its point.
inline constexpr std::size_t kCachedCollocationPoints = 20;

// The weighted similarity trend of fylkold's collocation: weighted means of
// source and target positions, the parameters a, b and the residuals of the
// selected points.
struct SimilarityFit {
  double ms_lat = 0, ms_lon = 0, mt_lat = 0, mt_lon = 0;
  double a = 1, b = 0;
  std::array<double, kCachedCollocationPoints> res_lat{};
  std::array<double, kCachedCollocationPoints> res_lon{};
};

// Instruction sets of fylkold's vector code: unchosen until the first call
// picks the best one the processor has (best_vector_isa).
enum class VectorIsa : std::uint8_t { unchosen = 0, generic = 1, avx2_fma = 2 };

// A symmetric matrix of order n <= 20 in full storage, rows of 20, and after
// factorise (fylkold/collocation_solve.hpp) its square-root factor R (upper
// triangle, R'R = the matrix) with R' beside it.
struct CholeskyFactor {
  static constexpr std::size_t kStride = kCachedCollocationPoints;
  std::size_t n = 0;
  alignas(32) std::array<double, kStride * kStride> r{};   // row-major, upper part used
  alignas(32) std::array<double, kStride * kStride> rt{};  // R', row-major, lower part used
  std::array<double, kStride> inverse_diagonal{};
};

struct CollocationCache {
  bool valid = false;
  std::uint64_t table_version = 0;
  bool backward = false;  // the direction it serves
  double cos_lat = 0.0;  // compared bit for bit
  std::int32_t n = 0;
  std::array<std::int32_t, kCachedCollocationPoints> rows{};
  // The inverse covariance matrix in packed upper-triangular storage by rows.
  std::array<double, kCachedCollocationPoints*(kCachedCollocationPoints + 1) / 2> inverse{};
  // Or, when factored (the fast path), the square-root factor instead.
  bool factored = false;
  CholeskyFactor factor;
  SimilarityFit fit;
  std::uint64_t reuses = 0;  // calls that reused one (for tests and benchmarks)
};

// fylkold: a uniform grid of cells over the positions of the working table's
// rows as one direction's search sees them (MRB 1948 forward, EUREF89
// backward), in degrees; a cell lists its rows.  Rows whose positions are
// not numbers are left out (no search circle ever holds them).  usable is
// false when the table gives no grid worth searching (no row, or positions
// far off the Earth): the search then scans the latitude bands.
struct NearestPointGrid {
  bool valid = false;
  std::uint64_t table_version = 0;
  std::int32_t count = 0;
  bool usable = false;
  double lat0 = 0.0, lon0 = 0.0;              // the corner of cell (0, 0)
  double lat_scale = 0.0, lon_scale = 0.0;    // cells per degree
  std::int32_t n_lat = 1, n_lon = 1;
  std::vector<std::int32_t> cell_start;       // n_lat * n_lon + 1 offsets into rows
  std::vector<std::int32_t> rows;             // by cell, latitude cells outer
  std::vector<double> lat, lon;               // the rows' positions, in the order of rows
};

// fylkold: the collocation of one set of chosen common points at one node of
// a fixed grid of cos_lat (node k at k * kCosLatNodeSpacing), with its
// derivatives by cos_lat: the trend parameters and A^-1 times the residuals,
// so that a point whose cos_lat lies within half a spacing of the node takes
// them to first order (fylkold/set_collocation.hpp).  A pure function of the
// working table, the direction, the set of rows and the node: the rows are
// held in ascending order, whatever order the search gave them in.
inline constexpr double kCosLatNodeSpacing = 1.0 / 16384.0;  // about 450 m of latitude

struct NodeCollocation {
  bool valid = false;
  std::uint64_t table_version = 0;
  bool backward = false;
  std::int64_t node = 0;
  std::int32_t n = 0;
  std::array<std::int32_t, kCachedCollocationPoints> rows{};  // ascending
  // false when the set at this node is not well enough conditioned for the
  // expansion (or holds positions off the Earth): the point's own
  // collocation is computed instead.
  bool usable = false;
  double cos_lat = 0.0;  // of the node
  // The largest |latitude| and |longitude| (unscaled) of the sources and
  // targets, degrees.
  double lat_bound = 0.0, lon_bound = 0.0;
  // ms_lat, ms_lon, mt_lat, mt_lon, a, b and their derivatives by cos_lat.
  std::array<double, 6> trend{}, trend_slope{};
  // A^-1 res_lat, A^-1 res_lon and their derivatives, in the order of rows.
  std::array<double, kCachedCollocationPoints> alpha_lat{}, alpha_lon{};
  std::array<double, kCachedCollocationPoints> alpha_lat_slope{}, alpha_lon_slope{};
};

// The node collocations kept: a table of slots chosen by a hash of the key
// (direction, node, rows); a new one takes the place of the one in its slot.
// Which are kept changes only the time a call takes, never its result.
struct NodeCollocationCache {
  static constexpr std::size_t kSlots = 512;
  std::vector<NodeCollocation> slots;  // allocated at the first use
  // Room for the factor and the derivative of the matrix (no value kept).
  struct Scratch {
    CholeskyFactor factor;
    alignas(32) std::array<double, kCachedCollocationPoints * kCachedCollocationPoints> slope{};
  } scratch;
  std::uint64_t computed = 0, hits = 0;  // for the tests and benchmarks
};

// fylkold: what the last full search of one direction proved about the
// common points near its point (y0, x0) degrees: the pass that chose (its
// number and squared radius r2), the rows chosen and then the other rows
// within `others` degrees (at cos0) of (y0, x0), whatever their band; every
// other row of the table lies farther.  A later point not far from it can
// then be shown to choose the n nearest of these rows without a search
// (fylkold/traw.cpp).
inline constexpr std::size_t kCertificateRows = 64;

struct CertificateRow {
  std::int32_t row = 0;
  std::uint8_t place = 0;
  double band_lat = 0.0;
};

struct SearchCertificate {
  bool valid = false;
  std::uint64_t table_version = 0;
  double y0 = 0.0, x0 = 0.0, cos0 = 1.0;
  double others = 0.0;  // degrees
  double r2 = 0.0;      // squared radius of the choosing pass
  std::int32_t pass = 0;  // its number, 1 for the first
  std::int32_t n = 0;     // rows chosen
  std::int32_t m = 0;     // rows listed
  // The rows listed, the chosen ones first and nearest first, as the last
  // call ordered them: each with its latitude lat(i) (of the band) and, for
  // a chosen row, its place among the chosen rows in ascending order; and
  // their positions as the search forms them.
  std::array<CertificateRow, kCertificateRows> listed{};
  std::array<double, kCertificateRows> lat{}, lon{};  // in the same order
  // The chosen rows in ascending order, their least latitude lat(i) and
  // the last of them in the table.
  std::array<std::int32_t, kCachedCollocationPoints> sorted{};
  double least_lat = 0.0;
  std::size_t latest_row = 0;
  // The slot of NodeCollocationCache that the chosen rows used last.
  std::size_t slot = static_cast<std::size_t>(-1);
  // The point of the last full search (whether it wrote a certificate).
  double last_y = 1e9, last_x = 1e9;
  std::uint64_t uses = 0;  // searches it saved (for the tests and benchmarks)
};

// A candidate of fylkold's search: its row and squared distance.
struct SearchCandidate {
  std::size_t row;
  double d2;
};

struct CountyFormulaCache {
  // When set, the county formula uses none of the caches and none of its
  // shortcuts and computes every call the plain way (for the tests that
  // compare the two, and for benchmarks).
  bool plain = false;
  VectorIsa isa = VectorIsa::unchosen;
  WorkingTableKey renovated_table;
  LatitudeIndex latitude_index;
  CandidateCells candidate_cells;
  // One for each direction, so that calls forward and backward by turns
  // keep both.
  std::array<CollocationCache, 2> collocation{};
  // fylkold's search grids, forward and backward.
  std::array<NearestPointGrid, 2> nearest_grid{};
  // fylkold's collocations of sets at the nodes of cos_lat, and the
  // certificates of the last search forward and backward.
  NodeCollocationCache node_collocations;
  std::array<SearchCertificate, 2> certificate{};
  // fylkold's search: room for the distances of the rows and for the
  // candidates of one call (no value is kept from one call to the next; the
  // room is kept so that a call allocates nothing).
  struct SearchRoom {
    std::vector<double> distances;
    std::vector<SearchCandidate> accepted, nearest, seen;
  } search_room;
};

// The latitude index of the working table in the module state, built anew
// when the table has changed since.
const LatitudeIndex& current_latitude_index();

// The first row i in [from, n) of the indexed table with lat(i) >= v (a
// latitude that is not a number never is), or n when there is none: the
// same row as a scan from row `from` would find, provided that no row
// before `from` has lat >= v.
std::size_t first_row_at_or_above(const LatitudeIndex& index, double v, std::size_t from,
                                  std::size_t n);

}  // namespace fylk
