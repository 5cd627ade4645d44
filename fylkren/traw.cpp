// traw, renovated MRB 1948 basis: the county formula between MRB 1948
// geographic and EUREF89 geographic coordinates by a weighted plane fit of the
// coordinate shifts on common points chosen by direction sectors.
//
// Method: the working table (built-in points, extra points) is built for the
// extra points in force, and extra_mode and the extra-point count are
// restored on every return, so the extra points stay in force for every call.
// The point is taken in MRB 1948 (backward: estimated from the EUREF89 input
// by a linear approximation of the shift); around it common
// points are collected in a latitude window of half-size 0.15 degree, grown
// by 1.5 twice while fewer than 5 are kept: at most the two nearest in each
// 45-degree azimuth sector and two more in an overflow sector.  A point
// within sqrt(2e-7) degree of a common point takes that point's shift.  If
// the four nearest surround the point (no gap over 185 degrees between them
// in azimuth) the shift plane is fitted on them with weights falling from 10
// at the point to 0.1 at the farthest; otherwise the nearest of each sector
// are thinned to four, sectors that close a gap over 180 degrees being kept,
// and fitted the same way; if those still leave a gap over 185 degrees, all
// collected points are fitted with unit weights.  The a-posteriori variance
// of the fit at the point gives the quality class (-1 best .. -7; -11 .. -17
// for the fit on all collected points).
//
// Work saved, without changing a bit of any result: the working table is
// built once per change of the extra points (EkstrapktOn, EkstrapktOff) and
// kept in the module state, since every call would build the same table; the
// search for the start row begins at the first row that reaches the window
// (a running maximum of the latitudes); a scanned row's sector is told from
// the signs and sizes of its latitude and longitude differences
// (sector_by_quadrant) where that is sure; and the sectors keep rows instead
// of candidates (a row that its full sector and the full overflow sector
// both refuse is told at once; the others are offered without branches on
// the distances), so that the azimuth is formed only for the rows kept at
// the end
// (collect_fast: the same candidates, sectors and storage numbers); where
// the point's cell of the county has a list of the rows that a point of the
// cell can take (candidate_cells.hpp), only those are scanned.  The
// azimuth order is read from the sectors and the four nearest from the
// fourth smallest distance, instead of counting ranks (rank), and the kept
// rows' azimuths are formed both of azim's ways (azim_both_ways).
// county_cache.plain computes every call without them (collect_plain,
// rank_by_counting).
//
// Accuracy: the plane reproduces exactly a shift field that is linear over
// the points used.  Between common points the result follows the plane of
// the points chosen, so it jumps by a few millimetres where the choice
// changes.  Forward then backward returns the start to about 1e-10 degree
// (median 1.2e-10, 99th percentile 3.7e-10 over the county where both legs
// have class -1 to -5, on the built-in points); the backward search runs at
// the estimated MRB 1948 position (centimetres to decimetres off), and where
// a jump lies between the two the round trip is off by the jump (6.4e-8
// degree, 7 mm, at one point in 13000 of a grid over the county).
//
// Where it breaks down:
// - fewer than 5 common points within the largest window (the edge of the
//   county, or few extra points alone): the linear approximate shift of the
//   whole county is applied, class -6;
// - the points of a fit lie on one line (the plane is not determined): the
//   same approximate shift, class -6; "on one line" is tested relative to the
//   spread of the points (the smaller principal spread below 1e-5 of the
//   larger), since rounding keeps the determinant slightly positive;
// - a fit that gives no finite shift or variance: the same, class -6;
// - no common points at all (extra points alone, none stored): error 20 for
//   a point inside the county area (19 outside it, as in fylkold).
//
// Choices made where the method leaves details open:
// - direction 0 is forward (MRB 1948 to EUREF89), any other backward;
// - candidates of exactly equal azimuth are ordered by storage number, so
//   every position of the azimuth order holds a candidate;
// - when the sector selection leaves fewer than four sectors and no gap, the
//   fit is completed to four points with the nearest collected points not
//   yet in it.
#include "traw.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "azim.hpp"
#include "candidate_cells.hpp"
#include "common_points.hpp"
#include "county_cache.hpp"
#include "county_formula.hpp"
#include "grid_constants.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

constexpr double kRho = kDegPerRad;  // 57.2957795131

// Search window.
constexpr double kFirstHalfSize = 0.15;  // degrees of latitude
constexpr double kWindowGrowth = 1.5;
constexpr double kGrowWhileBelow = 0.3;
constexpr double kCoincidence = 2e-7;  // square degrees
constexpr int kMinCandidates = 5;

// Sectors: 8 of 45 degrees (kSectors, kSectorWidth) and the overflow
// sector, two slots each.
constexpr int kOverflowSector = 8;
constexpr int kMaxCandidates = 2 * (kSectors + 1);
constexpr double kGapLimit = 185;
constexpr double kEssentialLimit = 180;

// Fit.
constexpr int kFitPoints = 4;
constexpr double kWeightScale = 9.9;
constexpr double kWeightFloor = 0.1;
constexpr double kResidualFloor = 1e-20;
constexpr double kVarianceScale = 6.2e10;
constexpr std::array<double, 6> kQualityThresholds{0.0001, 0.0004, 0.0025, 0.01, 0.04, 1.0};
// A fit whose point spread is flatter than this (smaller over larger
// principal spread, squared) has no determined plane.
constexpr double kFlatSpread = 1e-10;

// Linear approximation of the shift over the county (radians).
constexpr double kApproxLat0 = 1.030250072479248;
constexpr double kApproxLon0 = 0.10342448949813843;
constexpr std::array<double, 3> kApproxShiftLat{1.2744560081046075e-05,
                                                -0.00010155930067412555,
                                                2.9442220693454146e-05};
constexpr std::array<double, 3> kApproxShiftLon{-7.57546367822215e-05,
                                                -0.00010754950199043378,
                                                -8.381594670936465e-05};

// Result codes.
constexpr std::int32_t kOutside = 19;
constexpr std::int32_t kNoCommonPoints = 20;
constexpr std::int32_t kCoincident = -1;
constexpr std::int32_t kApproximate = -6;
constexpr std::int32_t kAllCandidatesOffset = -10;

enum SectorState : int { kEmpty = 0, kOne = 1, kTwo = 2, kRemoved = 20, kEssential = 30 };

struct Shift {
  double lat = 0;  // radians
  double lon = 0;
};

Shift approximate_shift(double lat, double lon) {
  const double dphi = lat - kApproxLat0;
  const double dlam = lon - kApproxLon0;
  return {kApproxShiftLat[0] + kApproxShiftLat[1] * dphi + kApproxShiftLat[2] * dlam,
          kApproxShiftLon[0] + kApproxShiftLon[1] * dphi + kApproxShiftLon[2] * dlam};
}

struct Candidate {
  double d2, az, lat, lon, dlat, dlon;
};

struct Sector {
  int state = kEmpty;
  int slot1 = 0;  // storage number of the nearer candidate
  int slot2 = 0;  // and of the farther one
};

// The candidates collected in one window, by storage number 0..m-1 (the
// store beyond m is not read).
struct Collection {
  std::array<Candidate, kMaxCandidates> store;
  int m = 0;
  std::array<Sector, kSectors + 1> sector{};
};

// Places c in sector k; false when the sector is full and c beats neither
// of its candidates.
bool place_in_sector(Collection& col, int k, const Candidate& c) {
  Sector& s = col.sector[static_cast<std::size_t>(k)];
  auto& store = col.store;
  const auto at = [&](int id) -> Candidate& { return store[static_cast<std::size_t>(id)]; };
  switch (s.state) {
    case kEmpty:
      s.slot1 = col.m++;
      at(s.slot1) = c;
      s.state = kOne;
      return true;
    case kOne: {
      const int id = col.m++;
      at(id) = c;
      if (at(s.slot1).d2 >= c.d2) {
        s.slot2 = s.slot1;
        s.slot1 = id;
      } else {
        s.slot2 = id;
      }
      s.state = kTwo;
      return true;
    }
    default:
      if (at(s.slot1).d2 > c.d2) {  // the old slot 2 is lost
        const int id = s.slot2;
        s.slot2 = s.slot1;
        s.slot1 = id;
        at(id) = c;
        return true;
      }
      if (at(s.slot2).d2 > c.d2) {
        at(s.slot2) = c;
        return true;
      }
      return false;
  }
}

struct WindowResult {
  bool coincident = false;
  Shift shift;  // of the coincident common point
};

// Collects the candidates of the window of half-size h around (y, x)
// (degrees) from the working table, as the method writes it: every row of
// the band gets its azimuth and is offered to its sector, then to the
// overflow sector.
WindowResult collect_plain(const CommonPointArrays<kMaxWorkingPoints>& t, double y, double x,
                           double cos_lat, double h, Collection& col) {
  col = Collection{};
  const double lo = y - h, hi = y + h;
  const double w = h / cos_lat;
  const double lo_x = x - w, hi_x = x + w;
  const int n = t.count;

  // The first row in the band and the longitude window starts the scan; the
  // scan itself ends at the first row outside the band, whatever its
  // longitude.
  int start = n - 1;
  for (int i = 0; i < n - 1; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (t.lat[k] >= lo && lo_x < t.lon[k] && t.lon[k] < hi_x) {
      start = i;
      break;
    }
  }
  for (int i = start; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double lat = t.lat[k], lon = t.lon[k];
    if (!(lat > lo && lat < hi)) break;
    const double dx = (lon - x) * cos_lat, dy = lat - y;
    const double d2 = dx * dx + dy * dy;
    if (d2 < kCoincidence) return {true, {t.dlat[k] / kRho, t.dlon[k] / kRho}};
    const Candidate c{d2, azim(y, x, lat, lon), lat, lon, t.dlat[k], t.dlon[k]};
    const int sector = sector_of(c.az);
    if (!place_in_sector(col, sector, c)) place_in_sector(col, kOverflowSector, c);
  }
  return {};
}

// The two slots of a sector during the fast scan: the storage numbers and
// rows of its candidates and their distances (d1 <= d2), as place_in_sector
// keeps them.
struct RowSlots {
  int state = kEmpty;
  int id1 = 0, id2 = 0;
  double d1 = 0, d2 = 0;
};

// place_in_sector on rows: the same decisions and the same storage numbers,
// without forming the candidate.
inline bool place_row(RowSlots& s, int row, double d2, int& m,
                      std::array<int, kMaxCandidates>& rows) {
  switch (s.state) {
    case kEmpty:
      s.id1 = m++;
      rows[static_cast<std::size_t>(s.id1)] = row;
      s.d1 = d2;
      s.state = kOne;
      return true;
    case kOne: {
      const int id = m++;
      rows[static_cast<std::size_t>(id)] = row;
      if (s.d1 >= d2) {
        s.id2 = s.id1;
        s.d2 = s.d1;
        s.id1 = id;
        s.d1 = d2;
      } else {
        s.id2 = id;
        s.d2 = d2;
      }
      s.state = kTwo;
      return true;
    }
    default:
      if (s.d1 > d2) {  // the old slot 2 is lost
        const int id = s.id2;
        s.id2 = s.id1;
        s.d2 = s.d1;
        s.id1 = id;
        s.d1 = d2;
        rows[static_cast<std::size_t>(id)] = row;
        return true;
      }
      if (s.d2 > d2) {
        rows[static_cast<std::size_t>(s.id2)] = row;
        s.d2 = d2;
        return true;
      }
      return false;
  }
}

// place_row on a full sector, without branches on the distances (records
// and refusals alternate unpredictably along a band): the same decisions.
// A distance that is not a number is refused, as by place_row.
inline bool offer_to_full(RowSlots& s, int row, double d2, std::array<int, kMaxCandidates>& rows) {
  const bool nearest = s.d1 > d2;
  const bool second = !nearest & (s.d2 > d2);
  const int id1 = s.id1, id2 = s.id2;
  auto& target = rows[static_cast<std::size_t>(id2)];
  target = (nearest | second) ? row : target;
  s.id1 = nearest ? id2 : id1;
  s.id2 = nearest ? id1 : id2;
  const double d1 = s.d1;
  s.d2 = nearest ? d1 : (second ? d2 : s.d2);
  s.d1 = nearest ? d2 : d1;
  return nearest | second;
}

// The state of the fast scan of one window: the sectors' slots (rows and
// distances) and the rows of the storage numbers handed out.
struct FastScan {
  const CommonPointArrays<kMaxWorkingPoints>& t;
  double y, x, cos_lat, k_azim;
  std::array<RowSlots, kSectors + 1> slots{};
  std::array<int, kMaxCandidates> rows{};
  int m = 0;

  FastScan(const CommonPointArrays<kMaxWorkingPoints>& table, double y_, double x_, double c)
      : t(table), y(y_), x(x_), cos_lat(c),
        k_azim(0.5 - (0.01516 + 6.4e-05 * (y_ - 60)) * (y_ - 60)) {}  // as azim forms it

  // Offers row i (inside the band) to its sector and to the overflow
  // sector, as collect_plain does; true when it coincides with the point.
  // known: the row's sector where it is known beforehand, else -1.
  [[gnu::always_inline]] bool offer(int i, int known = -1) {
    const auto k = static_cast<std::size_t>(i);
    const double lat = t.lat[k], lon = t.lon[k];
    const double dx = (lon - x) * cos_lat, dy = lat - y;
    const double d2 = dx * dx + dy * dy;
    if (d2 < kCoincidence) return true;
    int sector = known;
    if (sector < 0) sector = sector_by_quadrant(dy == 0 ? 1e-6 : dy, (lon - x) * k_azim);
    if (sector < 0) sector = sector_of(azim(y, x, lat, lon));
    RowSlots& own = slots[static_cast<std::size_t>(sector)];
    RowSlots& overflow = slots[kOverflowSector];
    // Most rows of a band are refused by both: told at once.
    if (own.state == kTwo && overflow.state == kTwo && !(own.d1 > d2) && !(own.d2 > d2) &&
        !(overflow.d1 > d2) && !(overflow.d2 > d2))
      return false;
    const bool taken = own.state == kTwo ? offer_to_full(own, i, d2, rows)
                                         : place_row(own, i, d2, m, rows);
    if (overflow.state == kTwo)  // a row that its sector took is offered as "not a number"
      offer_to_full(overflow, i, taken ? std::numeric_limits<double>::quiet_NaN() : d2, rows);
    else if (!taken)
      place_row(overflow, i, d2, m, rows);
    return false;
  }

  WindowResult coincident(int i) const {
    const auto k = static_cast<std::size_t>(i);
    return {true, {t.dlat[k] / kRho, t.dlon[k] / kRho}};
  }

  // The candidates of the rows kept, with their azimuths.
  WindowResult finish(Collection& col) const {
    col.m = m;
    for (int id = 0; id < m; ++id) {
      const auto k = static_cast<std::size_t>(rows[static_cast<std::size_t>(id)]);
      const double lat = t.lat[k], lon = t.lon[k];
      const double dx = (lon - x) * cos_lat, dy = lat - y;
      col.store[static_cast<std::size_t>(id)] = {dx * dx + dy * dy,
                                                azim_both_ways(y, x, k_azim, lat, lon),
                                                lat, lon, t.dlat[k], t.dlon[k]};
    }
    for (std::size_t s = 0; s <= kSectors; ++s)
      col.sector[s] = {slots[s].state, slots[s].id1, slots[s].id2};
    return {};
  }
};

// collect_plain's collection, formed faster: the start row is searched from
// the first row that reaches lo (latitude index); a row's sector is told from
// the signs and sizes of its differences (sector_by_quadrant, the sector of
// its azimuth) where that is sure; and the sectors keep rows, so that the
// azimuth and the candidate are formed only for the rows kept at the end.
// Where the point's cell has a list of candidate rows (candidate_cells.hpp),
// only those are scanned.  The same candidates, sectors and storage numbers.
WindowResult collect_fast(const CommonPointArrays<kMaxWorkingPoints>& t, double y, double x,
                          double cos_lat, double h, Collection& col) {
  const double lo = y - h, hi = y + h;
  const double w = h / cos_lat;
  const double lo_x = x - w, hi_x = x + w;
  const int n = t.count;
  FastScan scan(t, y, x, cos_lat);
  const auto starts = [&](int i) {
    const auto k = static_cast<std::size_t>(i);
    return t.lat[k] >= lo && lo_x < t.lon[k] && t.lon[k] < hi_x;
  };
  const auto in_band = [&](int i) {
    const double lat = t.lat[static_cast<std::size_t>(i)];
    return lat > lo && lat < hi;
  };

  if (h == kFirstHalfSize) {
    if (const CandidateList list = candidate_list(t, y, x, h); list.rows != nullptr) {
      int j = 0;
      while (j + 1 < list.start_rows && !starts(row_of(list.rows[j]))) ++j;
      for (; j < list.n; ++j) {
        const int i = row_of(list.rows[j]);
        if (!in_band(i)) break;
        if (scan.offer(i, sector_of_entry(list.rows[j]))) return scan.coincident(i);
      }
      return scan.finish(col);
    }
  }

  int start = n - 1;
  const int first = static_cast<int>(
      first_row_at_or_above(current_latitude_index(), lo, 0, static_cast<std::size_t>(n - 1)));
  for (int i = first; i < n - 1; ++i) {
    if (starts(i)) {
      start = i;
      break;
    }
  }
  for (int i = start; i < n; ++i) {
    if (!in_band(i)) break;
    if (scan.offer(i)) return scan.coincident(i);
  }
  return scan.finish(col);
}

WindowResult collect(const CommonPointArrays<kMaxWorkingPoints>& t, double y, double x,
                     double cos_lat, double h, bool plain, Collection& col) {
  return plain ? collect_plain(t, y, x, cos_lat, h, col) : collect_fast(t, y, x, cos_lat, h, col);
}

// Azimuth rank ra (ties by storage number, so ord is a permutation) and
// azimuth order ord, 0-based; and the order by distance: a key that grows
// with the distance rank RD (equal distances share a key), and the largest
// key of the rows with RD below 4.  The plain computation takes RD itself
// as the key; the fast one d2, which orders the candidates alike (RD counts
// the smaller distances, so it grows with d2 and no row of d2 0 has a
// smaller one).
struct Ranks {
  std::array<int, kMaxCandidates> ra{}, ord{};
  std::array<double, kMaxCandidates> key{};
  double near_limit = kFitPoints - 1;
  bool near(int id) const { return key[static_cast<std::size_t>(id)] <= near_limit; }
};

// The plain counts (0-based): RA(j) = the candidates of smaller azimuth (and
// of equal azimuth and smaller storage number), RD(j) = those of smaller d2.
Ranks rank_by_counting(const Collection& col) {
  Ranks r;
  const auto& s = col.store;
  for (int j = 0; j < col.m; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    int ra = 0, rd = 0;
    for (int i = 0; i < col.m; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      // Counted without branches (the comparisons go either way).
      ra += static_cast<int>((s[ui].az < s[uj].az) | ((s[ui].az == s[uj].az) & (i < j)));
      rd += static_cast<int>(s[ui].d2 < s[uj].d2);
    }
    r.ra[uj] = ra;
    r.key[uj] = s[uj].d2 == 0 ? 0 : rd;
    r.ord[static_cast<std::size_t>(ra)] = j;
  }
  return r;
}

// The same ranks, formed faster where every azimuth and distance is a
// number.  The azimuth order from the sectors: the candidates that a sector
// 1..8 keeps have azimuths in its 45 degrees (the sector is that of the
// azimuth), so they come in sector order, each sector's two in order of
// (azimuth, storage number); the overflow sector's candidates, of any
// azimuth, are put in place by the same order.  That is the order that the
// counts give (ties by storage number).  In place of the distance ranks, the
// distances themselves as keys (Ranks).
Ranks rank(const Collection& col, bool plain) {
  const int m = col.m;
  const auto& s = col.store;
  bool numbers = true;
  for (int j = 0; j < m; ++j) {
    const Candidate& c = s[static_cast<std::size_t>(j)];
    numbers = numbers && !std::isnan(c.az) && !std::isnan(c.d2);
  }
  if (plain || !numbers) return rank_by_counting(col);

  const auto before = [&](int i, int j) {  // i before j in azimuth order
    const double ai = s[static_cast<std::size_t>(i)].az, aj = s[static_cast<std::size_t>(j)].az;
    return ai < aj || (ai == aj && i < j);
  };
  Ranks r;
  int n = 0;
  const auto append = [&](int id) { r.ord[static_cast<std::size_t>(n++)] = id; };
  for (std::size_t k = 0; k < kSectors; ++k) {
    const Sector& sec = col.sector[k];
    if (sec.state == kOne) append(sec.slot1);
    if (sec.state == kTwo) {
      const bool first = before(sec.slot1, sec.slot2);
      append(first ? sec.slot1 : sec.slot2);
      append(first ? sec.slot2 : sec.slot1);
    }
  }
  const Sector& overflow = col.sector[kOverflowSector];
  const int extra[2] = {overflow.slot1, overflow.slot2};
  const int n_extra = overflow.state == kOne ? 1 : (overflow.state == kTwo ? 2 : 0);
  for (int e = 0; e < n_extra; ++e) {
    const int id = extra[e];
    int p = n++;
    while (p > 0 && before(id, r.ord[static_cast<std::size_t>(p - 1)])) {
      r.ord[static_cast<std::size_t>(p)] = r.ord[static_cast<std::size_t>(p - 1)];
      --p;
    }
    r.ord[static_cast<std::size_t>(p)] = id;
  }
  if (n != m) return rank_by_counting(col);  // not a partition of the store
  for (int p = 0; p < m; ++p) r.ra[static_cast<std::size_t>(r.ord[static_cast<std::size_t>(p)])] = p;

  // The keys, and the fourth smallest distance (counted with repeats): a
  // row has fewer than four smaller distances exactly when its own is no
  // larger.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double low[kFitPoints] = {kInf, kInf, kInf, kInf};
  for (int j = 0; j < m; ++j) {
    double v = s[static_cast<std::size_t>(j)].d2;
    r.key[static_cast<std::size_t>(j)] = v;
    for (double& l : low) {
      const double smaller = v < l ? v : l;
      v = v < l ? l : v;
      l = smaller;
    }
  }
  r.near_limit = low[kFitPoints - 1];
  return r;
}

// A list of storage numbers.
struct WorkList {
  std::array<int, kMaxCandidates> id{};
  int n = 0;
  void push(int j) { id[static_cast<std::size_t>(n++)] = j; }
  bool contains(int j) const { return std::find(id.begin(), id.begin() + n, j) != id.begin() + n; }
};

double angle_to(double from, double to) {
  const double d = to - from;
  return d < 0 ? d + 360 : d;
}

// The four nearest in azimuth order; false when they leave a gap over 185
// degrees around the point.
bool four_nearest_surround(const Collection& col, const Ranks& r, WorkList& list) {
  const auto az = [&](int id) { return col.store[static_cast<std::size_t>(id)].az; };
  const auto near = [&](int id) { return r.near(id); };
  bool surround = true;
  for (int p = 0; p < col.m; ++p) {
    const int e = r.ord[static_cast<std::size_t>(p)];
    if (!near(e)) continue;
    int next = e;
    for (int step = 1; step <= col.m; ++step) {
      next = r.ord[static_cast<std::size_t>((p + step) % col.m)];
      if (near(next)) break;
    }
    list.push(e);
    if (angle_to(az(e), az(next)) > kGapLimit) surround = false;
  }
  return surround;
}

bool active(int state) { return state == kOne || state == kTwo || state == kEssential; }

// Sector selection after a gap: marks the essential sectors, thins the
// others down to four and lists the nearest of each sector left.  false when
// these still leave a gap over 185 degrees.
bool sector_selection(Collection& col, const Ranks& r, WorkList& list) {
  auto& sec = col.sector;
  const auto az = [&](int id) { return col.store[static_cast<std::size_t>(id)].az; };
  const auto sector_az = [&](int k) { return az(sec[static_cast<std::size_t>(k)].slot1); };

  std::array<int, kSectors> occupied{};
  int n_occ = 0;
  for (int k = 0; k < kSectors; ++k)
    if (sec[static_cast<std::size_t>(k)].state != kEmpty) occupied[static_cast<std::size_t>(n_occ++)] = k;
  std::array<bool, kSectors> essential{};
  for (int i = 0; i < n_occ; ++i) {
    const int prev = occupied[static_cast<std::size_t>((i + n_occ - 1) % n_occ)];
    const int next = occupied[static_cast<std::size_t>((i + 1) % n_occ)];
    double diff = sector_az(next) - sector_az(prev);
    if (i == 0 || i == n_occ - 1) diff += 360;
    essential[static_cast<std::size_t>(i)] = diff > kEssentialLimit;
  }
  for (int i = 0; i < n_occ; ++i)
    if (essential[static_cast<std::size_t>(i)])
      sec[static_cast<std::size_t>(occupied[static_cast<std::size_t>(i)])].state = kEssential;

  // Thinning: drop the farthest sector whose azimuth neighbours (among all
  // candidates) are within 185 degrees of each other, while more than four
  // are active.
  const int m = col.m;
  for (;;) {
    int n_active = 0, drop = -1;
    double farthest = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < kSectors; ++k) {
      const Sector& s = sec[static_cast<std::size_t>(k)];
      if (active(s.state)) ++n_active;
      if (s.state != kOne && s.state != kTwo) continue;
      const int p = r.ra[static_cast<std::size_t>(s.slot1)];
      const int before = r.ord[static_cast<std::size_t>((p + m - 1) % m)];
      const int after = r.ord[static_cast<std::size_t>((p + 1) % m)];
      const double key = r.key[static_cast<std::size_t>(s.slot1)];
      if (std::fabs(az(after) - az(before)) <= kGapLimit && key > farthest) {
        drop = k;
        farthest = key;
      }
    }
    if (drop < 0) break;
    if (n_active > kFitPoints) sec[static_cast<std::size_t>(drop)].state = kRemoved;
    if (n_active <= kFitPoints + 1) break;
  }

  for (int k = 0; k < kSectors; ++k)
    if (active(sec[static_cast<std::size_t>(k)].state)) list.push(sec[static_cast<std::size_t>(k)].slot1);
  if (list.n == 0) return false;
  for (int i = 0; i + 1 < list.n; ++i)
    if (az(list.id[static_cast<std::size_t>(i + 1)]) - az(list.id[static_cast<std::size_t>(i)]) > kGapLimit)
      return false;
  return az(list.id[0]) - az(list.id[static_cast<std::size_t>(list.n - 1)]) + 360 <= kGapLimit;
}

// Completes list to four points with the nearest candidates not in it.
// (In order of RD, equal RD by storage number.)
void complete_to_four(const Collection& col, const Ranks& r, WorkList& list) {
  while (list.n < kFitPoints) {
    int next = -1;
    for (int j = 0; j < col.m; ++j)
      if (!list.contains(j) && (next < 0 || r.key[static_cast<std::size_t>(j)] <
                                                  r.key[static_cast<std::size_t>(next)]))
        next = j;
    if (next < 0) return;
    list.push(next);
  }
}

struct FitResult {
  bool sound = false;
  Shift shift;
  std::int32_t quality = 0;  // -1 .. -7
};

// Weighted plane fit of both shift components over the points of list at
// (y, x) (degrees).
FitResult plane_fit(const Collection& col, const WorkList& list, const std::array<double, kMaxCandidates>& w,
                    double y, double x, double cos_lat) {
  const auto pt = [&](int i) -> const Candidate& {
    return col.store[static_cast<std::size_t>(list.id[static_cast<std::size_t>(i)])];
  };
  const auto wt = [&](int i) { return w[static_cast<std::size_t>(i)]; };
  const int n = list.n;

  double sw = 0, slat = 0, slon = 0;
  for (int i = 0; i < n; ++i) {
    sw += wt(i);
    slat += wt(i) * pt(i).lat;
    slon += wt(i) * pt(i).lon;
  }
  const double mlat = slat / sw, mlon = slon / sw;

  double sxx = 0, syy = 0, sxy = 0;
  struct Sums {
    double s = 0, sy = 0, sx = 0, ss = 0;
  } a, b;  // a: dlat, b: dlon
  for (int i = 0; i < n; ++i) {
    const double dy = pt(i).lat - mlat;
    const double dx = (pt(i).lon - mlon) * cos_lat;
    const double wi = wt(i);
    sxx += wi * dx * dx;
    syy += wi * dy * dy;
    sxy += wi * dx * dy;
    const auto accumulate = [&](Sums& sums, double v) {
      sums.s += wi * v;
      sums.sy += wi * v * dy;
      sums.sx += wi * v * dx;
      sums.ss += wi * v * v;
    };
    accumulate(a, pt(i).dlat);
    accumulate(b, pt(i).dlon);
  }
  const double det = sxx * syy - sxy * sxy;
  const double spread = sxx + syy;
  FitResult fit;
  if (!(det > kFlatSpread * spread * spread)) return fit;

  const double y0 = y - mlat;
  const double x0 = (x - mlon) * cos_lat;
  double shift[2] = {}, residual[2] = {};
  int c = 0;
  for (const Sums* s : {&a, &b}) {
    const double m = s->s / sw;
    const double by = (s->sy * sxx - s->sx * sxy) / det;
    const double bx = (s->sx * syy - s->sy * sxy) / det;
    shift[c] = (x0 * bx + y0 * by + m) / kRho;
    const double v = s->ss - (bx * bx * sxx + 2 * bx * by * sxy + by * by * syy + sw * m * m);
    residual[c] = v <= 0 ? kResidualFloor : v;
    ++c;
  }
  const double q = (y0 * y0 * syy - x0 * y0 * sxy + x0 * x0 * sxx) / det + 1 / sw;
  const double df = n - 3;
  const double var = (residual[1] * cos_lat * cos_lat + residual[0]) / df * q * kVarianceScale;
  if (!std::isfinite(shift[0]) || !std::isfinite(shift[1]) || !std::isfinite(var)) return fit;

  fit.sound = true;
  fit.shift = {shift[0], shift[1]};
  fit.quality = -1;
  for (std::size_t i = 0; i < kQualityThresholds.size(); ++i)
    if (var > kQualityThresholds[i]) fit.quality = -static_cast<std::int32_t>(i + 2);
  return fit;
}

// Restores the extra-point mode and count on every return.
class ExtraStateGuard {
 public:
  explicit ExtraStateGuard(ModuleState& state)
      : state_(state), mode_(state.extra_mode), count_(state.extra_points.count) {}
  ~ExtraStateGuard() {
    state_.extra_mode = mode_;
    state_.extra_points.count = count_;
  }
  ExtraStateGuard(const ExtraStateGuard&) = delete;
  ExtraStateGuard& operator=(const ExtraStateGuard&) = delete;

 private:
  ModuleState& state_;
  std::int16_t mode_;
  std::int32_t count_;
};

// The working table for the extra points in force.  The table depends only
// on the extra points, their count and their mode (the built-in table is
// constant), and every call builds the same table from the same extra
// points, so it is built once per change of them and kept.
void build_working_table(ModuleState& state) {
  WorkingTableKey& key = state.county_cache.renovated_table;
  if (!state.county_cache.plain && key.valid &&
      key.extra_points_version == state.extra_points_version &&
      key.extra_mode == state.extra_mode && key.extra_count == state.extra_points.count &&
      key.table_version == state.common_points_version)
    return;
  const std::int16_t mode = state.extra_mode;
  prepare_common_points(TableVariant::Renovated);
  key.valid = true;
  key.extra_points_version = state.extra_points_version;
  key.extra_mode = mode;
  key.extra_count = state.extra_points.count;
  key.table_version = state.common_points_version;
}

// The shift at (phi, lam) (radians, MRB 1948) and its code.
struct ShiftResult {
  Shift shift;
  std::int32_t code;
};

ShiftResult interpolate(const CommonPointArrays<kMaxWorkingPoints>& table, double phi, double lam,
                        double lat, double lon, bool plain) {
  const double y = phi * kRho, x = lam * kRho;
  const double cos_lat = std::cos(phi);
  const ShiftResult fallback{approximate_shift(lat, lon), kApproximate};

  Collection col;
  for (double h = kFirstHalfSize;; h *= kWindowGrowth) {
    if (const WindowResult hit = collect(table, y, x, cos_lat, h, plain, col); hit.coincident)
      return {hit.shift, kCoincident};
    if (col.m >= kMinCandidates) break;
    if (!(h < kGrowWhileBelow)) return fallback;
  }

  const Ranks ranks = rank(col, plain);
  WorkList list;
  bool all_candidates = false;
  if (!four_nearest_surround(col, ranks, list)) {
    list = WorkList{};
    if (sector_selection(col, ranks, list)) {
      complete_to_four(col, ranks, list);
    } else {
      all_candidates = true;
    }
  }

  std::array<double, kMaxCandidates> weight{};
  if (all_candidates) {
    list = WorkList{};
    for (int j = 0; j < col.m; ++j) list.push(j);
    weight.fill(1.0);
  } else {
    list.n = std::min(list.n, kFitPoints);
    if (list.n < kFitPoints) return fallback;
    double d2max = 0;
    for (int i = 0; i < list.n; ++i)
      d2max = std::max(d2max, col.store[static_cast<std::size_t>(list.id[static_cast<std::size_t>(i)])].d2);
    for (int i = 0; i < list.n; ++i) {
      const double d2 = col.store[static_cast<std::size_t>(list.id[static_cast<std::size_t>(i)])].d2;
      weight[static_cast<std::size_t>(i)] = 1 / ((kWeightScale / d2max) * d2 + kWeightFloor);
    }
  }

  const FitResult fit = plane_fit(col, list, weight, y, x, cos_lat);
  if (!fit.sound) return fallback;
  return {fit.shift, all_candidates ? fit.quality + kAllCandidatesOffset : fit.quality};
}

}  // namespace

std::int32_t traw(std::int32_t direction, double lat, double lon, double& lat_out, double& lon_out,
                  PassThrough& pass) {
  if (pass.count) *pass.count = 0;
  if (pass.status) *pass.status = 0;
  if (pass.pass1) *pass.pass1 = 0.0;
  if (pass.pass2) *pass.pass2 = 0.0;

  ModuleState& state = module_state();
  const ExtraStateGuard guard(state);
  build_working_table(state);
  const auto& table = state.common_points;

  const bool forward = direction == 0;
  double phi = lat, lam = lon;
  if (!forward) {
    const Shift s = approximate_shift(lat, lon);
    phi = lat - s.lat;
    lam = lon - s.lon;
  }
  if (!std::isfinite(phi) || !std::isfinite(lam) || finomr(phi, lam) < 0) return kOutside;
  if (table.count <= 0) return kNoCommonPoints;

  const ShiftResult r = interpolate(table, phi, lam, lat, lon, state.county_cache.plain);
  const double sign = forward ? 1.0 : -1.0;
  lat_out = lat + sign * r.shift.lat;
  lon_out = lon + sign * r.shift.lon;
  return r.code;
}

}  // namespace fylk
