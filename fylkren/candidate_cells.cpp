// Candidate cells: the rows of the working table that fylkren's sector
// search can take at some point of a small cell of the county, so that a
// point of the cell scans those instead of its whole latitude band.
//
// Method: the search scans the band in table order, and each sector keeps
// the two nearest of the rows it was offered so far; a row that its sector
// refuses goes to the overflow sector, which keeps the two nearest of the
// rows refused so far.  A row refused by both changes nothing, so leaving it
// out changes nothing either, but which rows are refused depends on the
// order, and the list keeps every other row in table order.  Over the cell
// (its box widened by 1e-9 degree and every bound by 1e-12 of itself, more
// than any rounding of the search's own sums) each row gets bounds of its
// squared distance and the sectors it can fall in.  From the last row at
// which every point of the cell has begun its scan (the first row that is a
// start row for all of them), a row is evidence for the rows after it: when
// a later row is scanned at a point, so was the evidence.  A row whose
// sector is sure adds its largest distance to that sector's two smallest; a
// row sure to be refused by its sector (the sector's second smallest largest
// distance below the row's smallest, for each sector it can fall in) adds
// its largest distance to the overflow sector's.  A row is left out when it
// is sure to be refused by both, cannot coincide with a point of the cell
// (d2 < 2e-7) and lies inside the band for every point of the cell; every
// row from the first that can start a scan to the first that starts every
// scan is kept, so that each point finds its own start row.  The list ends
// at the first row outside the band for every point.
//
// A cell's list is built the fourth time in a row that its slot of the
// direct-mapped store meets it (scattered points build none); a table with a
// position that is not a number or lies beyond 1000 degrees, a cell where no
// row starts every scan, and a list longer than a slot holds get no list.
//
// Accuracy: none lost; the scan of the list gives the same candidates,
// sectors and storage numbers as the scan of the band, bit for bit.
#include "candidate_cells.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "county_cache.hpp"
#include "module_state.hpp"
#include "traw.hpp"

namespace fylk {
namespace {

constexpr std::uint8_t kCounting = 0, kBuilt = 1, kNoList = 2;
// A list is built when its slot meets the cell for the kBuildAt-th time in a
// row: a list costs the scans of about ten points, so it is built only where
// the points keep coming (scattered points, even in spatial order, meet a
// cell of 0.2 square kilometres once or twice).
constexpr std::uint8_t kBuildAt = 4;
constexpr double kRho = 57.2957795131;
constexpr double kBoxMargin = 1e-9;      // degrees
constexpr double kRelative = 1e-12;      // of each bound
constexpr double kTiny = 1e-300;
constexpr double kCoincidence = 2e-7;    // as traw's
constexpr double kFarPosition = 1000;    // degrees

const int kCellsLon = static_cast<int>(std::ceil((7.55 - kCellLon0) / kCellLon));
const int kCellsLat = static_cast<int>(std::ceil((60.0 - kCellLat0) / kCellLat));

double down(double v) { return v - std::fabs(v) * kRelative - kTiny; }
double up(double v) { return v + std::fabs(v) * kRelative + kTiny; }

// The two smallest of the values added.
struct TwoSmallest {
  int n = 0;
  double first = std::numeric_limits<double>::infinity();
  double second = std::numeric_limits<double>::infinity();
  void add(double v) {
    ++n;
    if (v < first) {
      second = first;
      first = v;
    } else if (v < second) {
      second = v;
    }
  }
  // Sure to hold two values that are both below v.
  bool both_below(double v) const { return n >= 2 && second < v; }
};

struct Interval {
  double lo, hi;
};

// The interval of a product of intervals, widened.
Interval times(Interval a, Interval b) {
  const double p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  return {down(*std::min_element(p, p + 4)), up(*std::max_element(p, p + 4))};
}

// Smallest and largest size of the values of an interval.
Interval sizes(Interval a) {
  const double lo = a.lo > 0 ? a.lo : (a.hi < 0 ? -a.hi : 0.0);
  return {lo, std::max(std::fabs(a.lo), std::fabs(a.hi))};
}

bool usable_table(const CommonPointArrays<kMaxWorkingPoints>& t) {
  for (std::int32_t i = 0; i < t.count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!(std::fabs(t.lat[k]) <= kFarPosition && std::fabs(t.lon[k]) <= kFarPosition)) return false;
  }
  return t.count > 0 && t.count <= static_cast<std::int32_t>(kMaxWorkingPoints);
}

// Builds the list of the cell (iy, ix) into rows; false when the cell gets
// none.
bool build(const CommonPointArrays<kMaxWorkingPoints>& t, int iy, int ix, double h,
           std::uint16_t* rows, CandidateCells::Slot& slot) {
  const int n = t.count;
  // The cell's box and the bounds of what the search forms from a point in
  // it: cos_lat, the window's bounds lo, hi, lo_x, hi_x, azim's scale k.
  const double ya = kCellLat0 + iy * kCellLat - kBoxMargin;
  const double yb = kCellLat0 + (iy + 1) * kCellLat + kBoxMargin;
  const double xa = kCellLon0 + ix * kCellLon - kBoxMargin;
  const double xb = kCellLon0 + (ix + 1) * kCellLon + kBoxMargin;
  const Interval cos_lat{down(std::cos(yb / kRho)), up(std::cos(ya / kRho))};
  const Interval w{down(h / cos_lat.hi), up(h / cos_lat.lo)};
  const Interval lo{down(ya - h), up(yb - h)};
  const Interval hi{down(ya + h), up(yb + h)};
  const Interval lo_x{down(xa - w.hi), up(xb - w.lo)};
  const Interval hi_x{down(xa + w.lo), up(xb + w.hi)};
  const auto k_of = [](double y) {
    const double a = y - 60;
    return 0.5 - (0.01516 + 6.4e-05 * a) * a;
  };
  const Interval k{down(std::min(k_of(ya), k_of(yb))), up(std::max(k_of(ya), k_of(yb)))};

  const auto may_start = [&](std::size_t i) {
    return t.lat[i] >= lo.lo && lo_x.lo < t.lon[i] && t.lon[i] < hi_x.hi;
  };
  const auto starts_all = [&](std::size_t i) {
    return t.lat[i] >= lo.hi && lo_x.hi < t.lon[i] && t.lon[i] < hi_x.lo;
  };
  const std::size_t last_start = static_cast<std::size_t>(n - 1);  // rows 0..n-2 can start
  std::size_t first = first_row_at_or_above(current_latitude_index(), lo.lo, 0, last_start);
  while (first < last_start && !may_start(first)) ++first;
  std::size_t sure = first;
  while (sure < last_start && !starts_all(sure)) ++sure;
  if (sure >= last_start) return false;

  std::size_t count = 0;
  const auto keep = [&](std::size_t i, unsigned sectors = 0) {
    if (count >= CandidateCells::kRowsPerSlot) return false;
    const bool one = sectors != 0 && (sectors & (sectors - 1)) == 0;
    rows[count++] = pack_row(static_cast<int>(i), one ? std::countr_zero(sectors) : -1);
    return true;
  };
  for (std::size_t i = first; i < sure; ++i)
    if (!keep(i)) return false;
  slot.start_rows = static_cast<std::uint16_t>(count + 1);  // with `sure`

  // For each sector, the two smallest largest distances of the rows sure to
  // fall in it; for the overflow sector, of the rows sure to be refused by
  // their own.
  std::array<TwoSmallest, kSectors + 1> pool{};
  for (std::size_t i = sure; i < static_cast<std::size_t>(n); ++i) {
    const double lat = t.lat[i], lon = t.lon[i];
    const bool inside_all = lat > lo.hi && lat < hi.lo;
    if (i > sure && (lat <= lo.lo || lat >= hi.hi)) {  // outside the band everywhere: the end
      if (!keep(i)) return false;
      break;
    }
    const Interval dn{down(lat - yb), up(lat - ya)};
    const Interval dlon{down(lon - xb), up(lon - xa)};
    const Interval de = times(dlon, k);
    const Interval dx = times(sizes(dlon), cos_lat);
    const Interval dy = sizes(dn);
    const double d_min = down(dx.lo * dx.lo + dy.lo * dy.lo);
    const double d_max = up(dx.hi * dx.hi + dy.hi * dy.hi);
    // The sectors the row can fall in at a point of the cell: a sign is sure
    // only where dn or de stays 1e-9 clear of 0, far more than azim's
    // rounding needs where sector_by_quadrant hands over to it (dn of 0 is
    // taken as 1e-6, north).
    const bool north_possible = dn.hi >= -kBoxMargin;
    const bool south_possible = dn.lo <= kBoxMargin;
    const bool east_possible = de.hi >= -kBoxMargin;
    const bool west_possible = de.lo <= kBoxMargin;
    const Interval a{dy.lo, std::max(dy.hi, north_possible && south_possible ? 1e-6 : 0.0)};
    const Interval b = sizes(de);
    const bool steep_possible = a.hi >= b.lo;
    const bool flat_possible = a.lo <= b.hi;
    unsigned sectors = 0;
    for (const bool north : {false, true}) {
      if (!(north ? north_possible : south_possible)) continue;
      for (const bool east : {false, true}) {
        if (!(east ? east_possible : west_possible)) continue;
        for (const bool steep : {false, true}) {
          if (!(steep ? steep_possible : flat_possible)) continue;
          sectors |= 1u << sector_by_quadrant(north ? 1.0 : -1.0,
                                              (east ? 1.0 : -1.0) * (steep ? 0.5 : 2.0));
        }
      }
    }
    bool refused_by_own = true;
    for (std::size_t s = 0; s < kSectors; ++s)
      if ((sectors >> s) & 1u) refused_by_own = refused_by_own && pool[s].both_below(d_min);
    const bool refused =
        refused_by_own && pool[kSectors].both_below(d_min) && inside_all && d_min >= kCoincidence;
    if (i == sure || !refused)
      if (!keep(i, sectors)) return false;
    if ((sectors & (sectors - 1)) == 0)
      pool[static_cast<std::size_t>(std::countr_zero(sectors))].add(d_max);
    if (refused_by_own) pool[kSectors].add(d_max);
  }
  slot.n = static_cast<std::uint16_t>(count);
  return true;
}

}  // namespace

CandidateList candidate_list(const CommonPointArrays<kMaxWorkingPoints>& t, double y, double x,
                             double h) {
  ModuleState& state = module_state();
  CandidateCells& cells = state.county_cache.candidate_cells;
  if (!cells.valid || cells.table_version != state.common_points_version ||
      cells.count != t.count) {
    cells.valid = true;
    cells.table_version = state.common_points_version;
    cells.count = t.count;
    cells.usable = usable_table(t);
    cells.slots.assign(CandidateCells::kSlots, CandidateCells::Slot{});
    if (cells.usable) cells.rows.resize(CandidateCells::kSlots * CandidateCells::kRowsPerSlot);
  }
  if (!cells.usable) return {};
  const double fy = std::floor((y - kCellLat0) / kCellLat);
  const double fx = std::floor((x - kCellLon0) / kCellLon);
  if (!(fy >= 0 && fy < kCellsLat && fx >= 0 && fx < kCellsLon)) return {};
  const int iy = static_cast<int>(fy), ix = static_cast<int>(fx);
  const std::int32_t cell = iy * kCellsLon + ix;
  const auto s = static_cast<std::size_t>(cell) % CandidateCells::kSlots;
  CandidateCells::Slot& slot = cells.slots[s];
  std::uint16_t* rows = cells.rows.data() + s * CandidateCells::kRowsPerSlot;
  if (slot.cell != cell) {
    slot = {cell, kCounting, 1, 0, 0};
    return {};
  }
  if (slot.state == kCounting && ++slot.met >= kBuildAt) {
    slot.state = build(t, iy, ix, h, rows, slot) ? kBuilt : kNoList;
    ++cells.built;
  }
  if (slot.state != kBuilt) return {};
  ++cells.used;
  return {rows, slot.start_rows, slot.n};
}

}  // namespace fylk
