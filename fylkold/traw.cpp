// fylkold's county formula: MRB 1948 geographic <-> EUREF89 geographic inside
// the county area, by least-squares collocation on the nearest common points.
//
// Method.  The working table (built-in points, or with extra points, sorted by
// MRB 1948 latitude and cleared of duplicates; prepared once per change of
// the extra points) is searched for the 20 common points nearest to the point
// in the input's datum, in a circle of radius 0.09 degrees whose area doubles
// from pass to pass until 20 points lie inside; each pass scans only the
// latitude band of the circle, from one row below it.  On these points
//   * a four-parameter similarity (scale and rotation a, b and the weighted
//     means) carries the point from the source to the target datum, weighted
//     by the row sums of the inverse covariance matrix (the trend);
//   * the residuals of the points are predicted at the point through the
//     covariance function C(d) = 0.00039 exp(-t) cos(t), t = d pi / 0.069 / 2
//     (degrees), with no noise term (the signal).
// Longitudes are scaled by the cosine of the input latitude throughout.
//
// Work saved (module state, county_cache), with results within 1e-11 degree
// of the plain computation (measured: 2.4e-13) and the same points, in the
// same order:
//   * the rows that a pass's circle can hold are taken from a grid of cells
//     over the table's positions in the search's datum (nearest_grid.cpp,
//     built once per build of the table): the cells that the circle's
//     bounding box touches, the box widened beyond any rounding of the
//     distances; of their rows, those inside the circle and inside the
//     pass's band are the rows the band scan accepts, with the same
//     distances, so the same passes and the same selection follow (where
//     distances tie, the accepted rows go to the exchange sort in row order,
//     as the scan lists them).  Tables without a usable grid and circles
//     that cover the whole grid take the band search below;
//   * the band of a pass is found by bisection in a running maximum of the
//     table's latitudes instead of by a scan from row 1, and each row's
//     distance is formed once per call, the passes only counting the rows
//     inside their circles;
//   * the covariances are computed four at a time by vector code
//     (covariance_vector.cpp), and the system is solved by its square-root
//     factor (collocation_solve.cpp) instead of through the inverse: the
//     weights are A^-1 1 and the signal is the residuals weighted by A^-1 c.
//     A matrix whose factorisation meets a pivot near the coincident-point
//     rule's limit, and selections holding positions that are not numbers or
//     far off the Earth, take the plain computation;
//   * the collocation of a set of chosen rows is computed once per node of
//     a fixed grid of cos_lat (set_collocation.cpp): the trend parameters
//     and A^-1 times the residuals at the node, with their derivatives by
//     cos_lat, kept per direction, set (the rows in ascending order, not
//     the order of their distances) and node (county_cache,
//     NodeCollocationCache); a point takes them to first order in its own
//     cos_lat and computes only its 20 covariances and two sums.  What a
//     point gets depends only on the table, the direction, the set and the
//     node, never on the points converted before it: kept or computed anew,
//     the same bits.  Sets that the expansion cannot serve (a pivot below
//     1e-6 of its diagonal, positions off the Earth) take the point's own
//     collocation below;
//   * a certificate of the last full search in each direction (the rows
//     within a radius of its point and a bound on every other row) shows,
//     for a point nearby, that the search would choose a given set in a
//     given order, and the search is skipped (certified_search, below): it
//     gives the search's own result or declines;
//   * for the sets the expansion cannot serve, the factor (or the plain
//     inverse), the trend parameters and the residuals of the last such
//     call in each direction serve again when a call chooses the same rows
//     in the same order with the same cos_lat (they depend on nothing
//     else).
// All are tied to the build of the working table they were derived from.
// county_cache.plain computes every call without them, by the method as
// written: the reference of the tests.
//
// Accuracy.  With no noise term the collocation reproduces the data: forward
// at the MRB 1948 position of a common point gives its EUREF89 position, and
// backward at its EUREF89 position gives its MRB 1948 position, to rounding.
// Forward then backward returns to the start within a few 1e-9 degrees (a
// tenth of a millimetre): the weighted trend of one direction is not the
// inverse of the other's, and the difference grows with the square of the
// shift gradients.
//
// Area.  The point must lie in the county area (finomr).  In the backward
// direction the EUREF89 input is first carried approximately back to MRB 1948
// by the linear shift of the table (about 0.3 m from the true shift) for the
// area test only; the search uses the input as given.
//
// Results (the error code): 0 delivered; 19 the point lies outside the county
// area; 20 the working table holds no usable point (extra points alone with
// an empty store, or only points whose positions are not numbers).  On 19 and
// 20 nothing is written; on 0 the outputs, status (0), count and the names of
// the points used, nearest first, are.  Every call leaves extra_mode at 10:
// the table stays prepared until the extra points change.  A direction other
// than 0 is taken as backward.
//
// The collocation matrix of two coincident selected points is singular; such
// a point drops out (invert_packed), and a single point (or points all at one
// place) gives the trend as the mean shift (similarity_trend).
#include "traw.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "collocation_solve.hpp"
#include "county_formula.hpp"
#include "covariance_vector.hpp"
#include "grid_constants.hpp"
#include "module_state.hpp"
#include "nearest_grid.hpp"
#include "set_collocation.hpp"

namespace fylk {

namespace {

constexpr double kInitialRadius = 0.09;  // degrees
constexpr double kCovarianceScale = 0.00039;
constexpr double kCovarianceDistance = 0.069;  // degrees: first zero of C(d)
constexpr double kPi = 3.141592654;            // this ten-digit value
constexpr double kPivotThreshold = 1e-20;
constexpr double kPivotRelative = 1e-14;

// Linear approximate shift (radians) for the area test of a backward point.
constexpr double kShiftCentreLat = 1.030590295791626;
constexpr double kShiftCentreLon = 0.10406682640314102;
constexpr double kShiftLat[3] = {1.2727e-05, -0.0001020497, 3.084673e-05};
constexpr double kShiftLon[3] = {-7.583711e-05, -0.00010831, -8.529607e-05};

static_assert(kCachedCollocationPoints == kMaxCollocationPoints);

constexpr std::int32_t kDelivered = 0;
constexpr std::int32_t kOutsideArea = 19;
constexpr std::int32_t kNoCommonPoints = 20;

// An accepted candidate of a search pass.
using Candidate = SearchCandidate;

double plane_distance(PlanePosition a, PlanePosition b) {
  const double dlat = a.lat - b.lat;
  const double dlon = a.lon - b.lon;
  return std::sqrt(dlat * dlat + dlon * dlon);
}

// Exchange sort by d2 of the first n places: for each place i, every later
// entry strictly nearer than the one at i is swapped into place i.  The
// places behind n do not matter.  When the n + 1 smallest distances are
// distinct, the result is the n nearest in ascending order, which a partial
// sort finds faster; equal distances take the exchange sort's order.
// nearest is room for a copy of the list.
void sort_nearest(std::vector<Candidate>& list, std::size_t n, std::vector<Candidate>& nearest) {
  const std::size_t m = std::min(n + 1, list.size());
  nearest = list;
  std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(m),
                    nearest.end(),
                    [](const Candidate& a, const Candidate& b) { return a.d2 < b.d2; });
  bool distinct = true;
  for (std::size_t i = 1; i < m; ++i) distinct = distinct && nearest[i - 1].d2 < nearest[i].d2;
  if (distinct) {
    list.swap(nearest);
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = i + 1; k < list.size(); ++k)
      if (list[k].d2 < list[i].d2) std::swap(list[i], list[k]);
}

// The band of rows that a pass of radius r scans: from one row below the
// first that reaches y - r up to the first from there that reaches y + r (or
// the last row); empty (first > last) when no row reaches y - r.
struct Band {
  std::size_t first, last;
};

template <class FirstAtOrAbove>
Band band_of(const CommonPointArrays<kMaxWorkingPoints>& t, std::size_t n, double y, double r,
             FirstAtOrAbove first_at_or_above) {
  const double lo = y - r;
  const double hi = y + r;
  const std::size_t k_lo = first_at_or_above(lo, 0);
  if (k_lo >= n) return {1, 0};
  const std::size_t start = k_lo == 0 ? 0 : k_lo - 1;
  std::size_t end = n - 1;
  // No row before k_lo reaches lo, so none reaches hi.
  if (!(t.lat[n - 1] < hi)) end = std::min(first_at_or_above(hi, k_lo), n - 1);
  return {start, end};
}

// The squared distance of row i from (y, x) as the search forms it.
inline double position_d2(double clat, double clon, double y, double x, double cos_lat) {
  const double dx = (clon - x) * cos_lat;
  const double dy = clat - y;
  return dx * dx + dy * dy;
}

inline double row_d2(const CommonPointArrays<kMaxWorkingPoints>& t, bool backward, std::size_t i,
                     double y, double x, double cos_lat) {
  const double clat = backward ? t.lat[i] + t.dlat[i] : t.lat[i];
  const double clon = backward ? t.lon[i] + t.dlon[i] : t.lon[i];
  return position_d2(clat, clon, y, x, cos_lat);
}

// The candidates of the growing search circle around (y, x) degrees: at least
// n_max of them, or as many as the table gives once the circle cannot grow.
// The band of each pass is located in the latitude index (the same rows as a
// scan from row 1 finds), and each row's distance is formed once, when it
// enters the band, which keeps its n_max + 1 nearest rows in order.  true
// when the list is already what sort_nearest would leave in front (its
// m = min(n_max + 1, size) nearest, distinct, ascending); false when it is
// every candidate in row order, as a scan lists them, for sort_nearest.
// (plain: the band is located by scanning from row 1, and every pass scans
// its band; always false.)
bool search(const CommonPointArrays<kMaxWorkingPoints>& t, bool backward, double y, double x,
            double cos_lat, std::size_t n_max, bool plain, std::vector<Candidate>& accepted,
            std::vector<double>& d2) {
  const auto n = static_cast<std::size_t>(t.count);
  const LatitudeIndex* index = plain ? nullptr : &current_latitude_index();
  // The first row from `from` with lat >= v.
  const auto first_at_or_above = [&](double v, std::size_t from) {
    if (index) return first_row_at_or_above(*index, v, from, n);
    while (from < n && !(t.lat[from] >= v)) ++from;
    return from;
  };
  if (plain) {
    for (double r2 = kInitialRadius * kInitialRadius;; r2 *= 2.0) {
      const Band b = band_of(t, n, y, std::sqrt(r2), first_at_or_above);
      accepted.clear();
      for (std::size_t i = b.first; i <= b.last && b.first <= b.last; ++i) {
        const double d = row_d2(t, backward, i, y, x, cos_lat);
        if (d < r2) accepted.push_back({i, d});
      }
      // The circle stops growing at infinity: rows whose positions are not
      // numbers are never inside it.
      if (accepted.size() >= n_max || std::isinf(r2)) break;
    }
    return false;
  }
  // Each row's distance is formed once, when it enters the band (the band of
  // a pass holds the band of the pass before; rows [have_begin, have_end)
  // are in), and the n_max + 1 nearest rows of the band so far are kept in
  // ascending order: a pass has n_max rows inside its circle when the
  // n_max-th nearest is inside it.
  if (d2.size() < n) d2.resize(n);
  const std::size_t keep = n_max + 1;
  std::array<Candidate, kMaxCollocationPoints + 1> nearest{};
  std::size_t kept = 0;
  const auto enter = [&](std::size_t i) {
    const double d = row_d2(t, backward, i, y, x, cos_lat);
    d2[i] = d;
    if (std::isnan(d) || (kept == keep && !(d < nearest[keep - 1].d2))) return;
    std::size_t p = kept < keep ? kept++ : keep - 1;
    while (p > 0 && d < nearest[p - 1].d2) {
      nearest[p] = nearest[p - 1];
      --p;
    }
    nearest[p] = {i, d};
  };
  std::size_t have_begin = 0, have_end = 0;
  double r2 = kInitialRadius * kInitialRadius;
  Band b{1, 0};
  for (;; r2 *= 2.0) {
    b = band_of(t, n, y, std::sqrt(r2), first_at_or_above);
    if (b.first <= b.last) {
      if (have_begin == have_end) have_begin = have_end = b.first;
      for (std::size_t i = b.first; i < have_begin; ++i) enter(i);
      for (std::size_t i = have_end; i <= b.last; ++i) enter(i);
      have_begin = std::min(have_begin, b.first);
      have_end = std::max(have_end, b.last + 1);
    }
    if ((kept >= n_max && nearest[n_max - 1].d2 < r2) || std::isinf(r2)) break;
  }
  // The nearest inside the last circle: when they are m = min(n_max + 1,
  // all inside) distinct distances, they are what sort_nearest leaves in
  // front; otherwise the whole list in row order, for sort_nearest.
  std::size_t inside = 0;
  while (inside < kept && nearest[inside].d2 < r2) ++inside;
  bool distinct = true;
  for (std::size_t i = 1; i < inside; ++i) distinct = distinct && nearest[i - 1].d2 < nearest[i].d2;
  accepted.clear();
  if (distinct) {
    accepted.assign(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(inside));
    return true;
  }
  for (std::size_t i = b.first; i <= b.last && b.first <= b.last; ++i)
    if (d2[i] < r2) accepted.push_back({i, d2[i]});
  return false;
}

// The search of the growing circle through the table's grid: each pass
// takes the rows of the cells that its circle's bounding box touches (the
// box widened by a margin far beyond the rounding of the distances, so that
// no row with d2 < r2 lies outside it), forms each row's distance once, from
// the position the grid holds (the value row_d2 forms), and counts those
// inside the circle and inside the pass's band of rows, as the plain scan
// does.  The rows so accepted by the last pass are the plain search's list.
// Returns as search does: true with the m = min(n_max + 1, accepted) nearest
// in ascending order when their distances are distinct, false with the list
// in row order (as the plain scan lists it) for sort_nearest otherwise; and
// nothing (std::nullopt) when the grid cannot serve (no grid, a cos_lat
// outside [kLeastCosLat, 1], or a circle whose box covers the whole grid, so
// that the cells save nothing): the band scan then decides.
constexpr double kBoxMargin = 1.0 + 1e-9;
constexpr double kLeastCosLat = 1e-3;

// What a search by the grid that chose distinct distances proves, for the
// certificate: the pass that chose (its number and squared radius) and the
// rows inside its circle whatever their band (every other row lies beyond
// the circle: those of the cells taken by their distances, the others
// outside the circle's box); `inner` is false when they were too many for
// the room.
struct GridOutcome {
  std::int32_t pass = 0;
  double r2 = 0.0;
  bool wanted = false;  // in: whether to list the rows inside the circle
  bool inner = false;
  std::size_t inner_count = 0;
  static constexpr std::size_t kRoom = 256;
  std::array<SearchCandidate, kRoom> inner_rows;
  std::size_t band_first = 0, band_last = 0;  // the pass's band of rows
};

std::optional<bool> search_by_grid(const CommonPointArrays<kMaxWorkingPoints>& t, bool backward,
                                   double y, double x, double cos_lat, std::size_t n_max,
                                   std::vector<Candidate>& accepted,
                                   std::vector<Candidate>& seen, GridOutcome& outcome) {
  const NearestPointGrid& g = current_nearest_grid(backward);
  if (!g.usable || !(cos_lat >= kLeastCosLat && cos_lat <= 1.0)) return std::nullopt;
  const auto n = static_cast<std::size_t>(t.count);
  const LatitudeIndex& index = current_latitude_index();
  const auto first_at_or_above = [&](double v, std::size_t from) {
    return first_row_at_or_above(index, v, from, n);
  };
  seen.clear();
  // Cells [j0, j1] of latitude row ci: one run of the grid's rows.
  const auto take_cells = [&](std::int32_t ci, std::int32_t j0, std::int32_t j1) {
    if (j0 > j1) return;
    const std::size_t base = static_cast<std::size_t>(ci) * static_cast<std::size_t>(g.n_lon);
    const auto k0 = static_cast<std::size_t>(g.cell_start[base + static_cast<std::size_t>(j0)]);
    const auto k1 = static_cast<std::size_t>(g.cell_start[base + static_cast<std::size_t>(j1) + 1]);
    for (std::size_t k = k0; k < k1; ++k)
      seen.push_back({static_cast<std::size_t>(g.rows[k]),
                      position_d2(g.lat[k], g.lon[k], y, x, cos_lat)});
  };
  // The cells taken so far: [lat_lo, lat_hi] x [lon_lo, lon_hi], none at first.
  std::int32_t lat_lo = 0, lat_hi = -1, lon_lo = 0, lon_hi = -1;
  double r2 = kInitialRadius * kInitialRadius;
  Band b{1, 0};
  std::int32_t pass = 0;
  for (;; r2 *= 2.0) {
    ++pass;
    b = band_of(t, n, y, std::sqrt(r2), first_at_or_above);
    const double half_lat = std::sqrt(r2) * kBoxMargin;
    const double half_lon = half_lat / cos_lat * kBoxMargin;
    const std::int32_t i0 = cell_index(y - half_lat, g.lat0, g.lat_scale, g.n_lat);
    const std::int32_t i1 = cell_index(y + half_lat, g.lat0, g.lat_scale, g.n_lat);
    const std::int32_t j0 = cell_index(x - half_lon, g.lon0, g.lon_scale, g.n_lon);
    const std::int32_t j1 = cell_index(x + half_lon, g.lon0, g.lon_scale, g.n_lon);
    if (i0 == 0 && j0 == 0 && i1 == g.n_lat - 1 && j1 == g.n_lon - 1) return std::nullopt;
    // The box of a pass holds the box of the pass before: take the new cells.
    for (std::int32_t ci = i0; ci <= i1; ++ci) {
      if (ci < lat_lo || ci > lat_hi) {
        take_cells(ci, j0, j1);
      } else {
        take_cells(ci, j0, std::min(j1, lon_lo - 1));
        take_cells(ci, std::max(j0, lon_hi + 1), j1);
      }
    }
    lat_lo = i0;
    lat_hi = i1;
    lon_lo = j0;
    lon_hi = j1;
    std::size_t inside = 0;
    for (const Candidate& c : seen)
      inside += (c.row >= b.first && c.row <= b.last && c.d2 < r2) ? 1 : 0;
    if (inside >= n_max) break;
  }
  // The n_max + 1 nearest of the accepted rows, in ascending order (for
  // equal distances the earlier row first, though then the list decides).
  const std::size_t keep = n_max + 1;
  std::array<Candidate, kMaxCollocationPoints + 1> nearest{};
  std::size_t kept = 0;
  // The rows inside the circle, for the certificate (counted beyond the
  // room, which then tells that they were too many).
  std::size_t inner = 0;
  const std::size_t room = outcome.wanted ? GridOutcome::kRoom - 1 : 0;
  for (const Candidate& c : seen) {
    outcome.inner_rows[std::min(inner, room)] = c;
    inner += c.d2 < r2 ? 1 : 0;
    if (!(c.row >= b.first && c.row <= b.last && c.d2 < r2)) continue;
    if (kept == keep && !(c.d2 < nearest[keep - 1].d2)) continue;
    std::size_t p = kept < keep ? kept++ : keep - 1;
    while (p > 0 && c.d2 < nearest[p - 1].d2) {
      nearest[p] = nearest[p - 1];
      --p;
    }
    nearest[p] = c;
  }
  bool distinct = true;
  for (std::size_t i = 1; i < kept; ++i) distinct = distinct && nearest[i - 1].d2 < nearest[i].d2;
  accepted.clear();
  if (distinct) {
    accepted.assign(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(kept));
    outcome.pass = pass;
    outcome.r2 = r2;
    // The last place of the room takes the rows beyond it.
    outcome.inner = outcome.wanted && inner < GridOutcome::kRoom;
    outcome.inner_count = std::min(inner, GridOutcome::kRoom);
    outcome.band_first = b.first;
    outcome.band_last = b.last;
    return true;
  }
  for (const Candidate& c : seen)
    if (c.row >= b.first && c.row <= b.last && c.d2 < r2) accepted.push_back(c);
  std::sort(accepted.begin(), accepted.end(),
            [](const Candidate& a, const Candidate& c) { return a.row < c.row; });
  return false;
}

VectorIsa vector_isa(ModuleState& state);
void set_places(SearchCertificate& cert);

// The search certificate.  For a norm of the plane scaled by cos_lat k,
// |q - p|_k = sqrt(dlat^2 + (k dlon)^2), the distance of a row q from the
// new point p1 at k1 is at least min(1, k1 / k0) |q - p0|_k0 - |p1 - p0|_k1.
// The last full search at p0 listed the rows within a radius r_l of p0
// (sqrt(2) times the distance of its n-th nearest, at most its choosing
// circle's radius), whatever their band: every other row lies at least r_l
// from p0.  At p1 the listed rows' distances are computed as the search
// computes them and put in order; when the n-th nearest lies inside the
// choosing circle and nearer than the moved bound r_l (so no unlisted row
// can come before it), the n nearest lie inside the choosing pass's band,
// the first n + 1
// distances are distinct, and the pass before could not have held n rows,
// then the search at p1 chooses the same pass and these n rows, in this
// order: the passes before take fewer than n rows, the choosing pass these
// n and others only farther.  The margins are far beyond the rounding of
// the distances and of the bound.  Otherwise the search decides.  A search
// writes a certificate only when it lies within kNearLastSearch (the sum of
// the differences, degrees) of the search before: scattered points would
// never use one.
constexpr double kCertificateRelative = 1e-9;
constexpr double kCertificateAbsolute = 1e-12;  // degrees
constexpr double kNearLastSearch = 0.1;         // degrees, about 10 km

bool certified_search(SearchCertificate& cert, std::uint64_t table_version, double y, double x,
                      double cos_lat, std::size_t n_max, std::vector<Candidate>& accepted,
                      std::array<double, kMaxCollocationPoints>& canonical_d2) {
  if (!cert.valid || cert.table_version != table_version ||
      cert.n != static_cast<std::int32_t>(n_max) || !(cos_lat >= kLeastCosLat && cos_lat <= 1.0))
    return false;
  const double ratio = cos_lat / cert.cos0;
  const double dy = y - cert.y0;
  const double dx = (x - cert.x0) * cos_lat;
  const double moved = std::sqrt(dx * dx + dy * dy);
  const double others = (cert.others * (ratio < 1.0 ? ratio : 1.0) - moved) *
                            (1.0 - kCertificateRelative) -
                        kCertificateAbsolute;
  if (!(others > 0.0)) return false;
  const std::size_t n = n_max;
  const auto m = static_cast<std::size_t>(cert.m);
  // The distances as the search forms them (from the positions it forms).
  std::array<double, kCertificateRows> d2;
  {
    // Two at a time, each element by the operations of position_d2.
    using V2 = double __attribute__((vector_size(16)));
    const V2 yv = {y, y}, xv = {x, x}, kv = {cos_lat, cos_lat};
    for (std::size_t j = 0; j < m; j += 2) {
      V2 clat, clon;
      __builtin_memcpy(&clat, cert.lat.data() + j, sizeof clat);
      __builtin_memcpy(&clon, cert.lon.data() + j, sizeof clon);
      const V2 dxv = (clon - xv) * kv;
      const V2 dyv = clat - yv;
      const V2 dv = dxv * dxv + dyv * dyv;
      __builtin_memcpy(d2.data() + j, &dv, sizeof dv);
    }
  }
  // The set of the last call stays when all its rows are nearer than every
  // other listed row; then only they are put in order.
  double farthest = 0.0, nearest_other = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < n; ++j) farthest = farthest > d2[j] ? farthest : d2[j];
  for (std::size_t j = n; j < m; ++j) nearest_other = nearest_other < d2[j] ? nearest_other : d2[j];
  const bool same_set = farthest < nearest_other;
  const std::size_t sorted_count = same_set ? n : m;
  std::array<std::uint8_t, kCertificateRows> order;
  bool moved_order = false;
  for (std::size_t j = 0; j < sorted_count; ++j) {
    std::size_t p = j;
    while (p > 0 && d2[j] < d2[order[p - 1]]) {
      order[p] = order[p - 1];
      --p;
    }
    order[p] = static_cast<std::uint8_t>(j);
    moved_order = moved_order || p != j;
  }
  // Distinct distances up to the (n + 1)-th (with the same set, the rest
  // lie beyond the n-th).
  const std::size_t distinct = same_set ? n : std::min(n + 1, m);
  for (std::size_t j = 1; j < distinct; ++j)
    if (!(d2[order[j - 1]] < d2[order[j]])) return false;
  const double last = d2[order[n - 1]];
  if (!(last < cert.r2)) return false;
  const auto beyond = [](double d2v) {
    return std::sqrt(d2v) * (1.0 + kCertificateRelative) + kCertificateAbsolute;
  };
  if (!(beyond(last) < others)) return false;
  if (cert.pass > 1) {
    const double r2_before = cert.r2 * 0.5;
    std::size_t inside_before = 0;
    for (std::size_t j = 0; j < m; ++j) inside_before += d2[j] < r2_before ? 1 : 0;
    if (!(inside_before < n && beyond(r2_before) < others)) return false;
  }
  // Inside the band of the choosing pass, as band_of forms it.
  double least = std::numeric_limits<double>::infinity();
  std::size_t latest = 0;
  if (same_set) {
    least = cert.least_lat;
    latest = cert.latest_row;
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t k = order[j];
      least = least < cert.listed[k].band_lat ? least : cert.listed[k].band_lat;
      const auto row = static_cast<std::size_t>(cert.listed[k].row);
      latest = latest > row ? latest : row;
    }
  }
  const double r = std::sqrt(cert.r2);
  if (!(least >= y - r) || !(current_latitude_index().running_max[latest] < y + r)) return false;

  // The listed rows in the new order (those after the sorted ones stay).
  if (moved_order) {
    std::array<CertificateRow, kCertificateRows> before;
    std::array<double, kCertificateRows> lat, lon;
    std::copy_n(cert.listed.begin(), sorted_count, before.begin());
    std::copy_n(cert.lat.begin(), sorted_count, lat.begin());
    std::copy_n(cert.lon.begin(), sorted_count, lon.begin());
    for (std::size_t j = 0; j < sorted_count; ++j) {
      cert.listed[j] = before[order[j]];
      cert.lat[j] = lat[order[j]];
      cert.lon[j] = lon[order[j]];
    }
  }
  if (!same_set) {
    cert.least_lat = least;
    cert.latest_row = latest;
    set_places(cert);
    cert.slot = NodeCollocationCache::kSlots;
  }
  accepted.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double d = d2[order[j]];
    accepted[j] = {static_cast<std::size_t>(cert.listed[j].row), d};
    canonical_d2[cert.listed[j].place] = d;
  }
  return true;
}

// The first n rows of the certificate in ascending order, and where each
// stands there: the place of a row is the number of rows before it (the rows
// differ).
void set_places(SearchCertificate& cert) {
  const auto n = static_cast<std::size_t>(cert.n);
  // Rows beyond n count as after every row (a fixed count of comparisons,
  // which the compiler does side by side).
  std::array<std::int32_t, kMaxCollocationPoints> rows;
  rows.fill(std::numeric_limits<std::int32_t>::max());
  for (std::size_t j = 0; j < n; ++j) rows[j] = cert.listed[j].row;
  for (std::size_t j = 0; j < n; ++j) {
    std::int32_t before = 0;
    for (std::size_t i = 0; i < kMaxCollocationPoints; ++i) before += rows[i] < rows[j] ? 1 : 0;
    cert.listed[j].place = static_cast<std::uint8_t>(before);
    cert.sorted[static_cast<std::size_t>(before)] = rows[j];
  }
}

// The rows chosen (nearest first) in ascending order, and where each stands
// there.
void sort_rows(const std::vector<Candidate>& chosen, std::size_t n,
               std::array<std::int32_t, kMaxCollocationPoints>& sorted,
               std::array<std::uint8_t, kMaxCollocationPoints>& place) {
  std::array<std::int32_t, kMaxCollocationPoints> rows;
  rows.fill(std::numeric_limits<std::int32_t>::max());
  for (std::size_t j = 0; j < n; ++j) rows[j] = static_cast<std::int32_t>(chosen[j].row);
  for (std::size_t j = 0; j < n; ++j) {
    std::int32_t before = 0;
    for (std::size_t i = 0; i < kMaxCollocationPoints; ++i) before += rows[i] < rows[j] ? 1 : 0;
    place[j] = static_cast<std::uint8_t>(before);
    sorted[static_cast<std::size_t>(before)] = rows[j];
  }
}

// A certificate from a search by the grid at (y, x): the rows chosen first,
// then the other rows inside the choosing circle.
void record_certificate(SearchCertificate& cert, const CommonPointArrays<kMaxWorkingPoints>& t,
                        bool backward, std::uint64_t table_version, double y, double x,
                        double cos_lat, const GridOutcome& outcome,
                        const std::vector<Candidate>& chosen, std::size_t n) {
  cert.valid = false;
  if (!outcome.inner || outcome.inner_count < n) return;
  cert.table_version = table_version;
  cert.y0 = y;
  cert.x0 = x;
  cert.cos0 = cos_lat;
  // The rows listed: those within sqrt(2) times the n-th distance (or the
  // circle), enough to let the point move a good way and few to compute.
  const double list_r2 = std::min(outcome.r2, 2.0 * chosen[n - 1].d2);
  cert.others = std::sqrt(list_r2);
  cert.r2 = outcome.r2;
  cert.pass = outcome.pass;
  cert.n = static_cast<std::int32_t>(n);
  std::size_t m = 0;
  const auto list = [&](std::size_t row) {
    cert.lat[m] = backward ? t.lat[row] + t.dlat[row] : t.lat[row];
    cert.lon[m] = backward ? t.lon[row] + t.dlon[row] : t.lon[row];
    CertificateRow& c = cert.listed[m++];
    c.row = static_cast<std::int32_t>(row);
    c.band_lat = t.lat[row];
  };
  double least = std::numeric_limits<double>::infinity();
  std::size_t latest = 0;
  for (std::size_t j = 0; j < n; ++j) {
    list(chosen[j].row);
    least = std::min(least, t.lat[chosen[j].row]);
    latest = std::max(latest, chosen[j].row);
  }
  const double last = chosen[n - 1].d2;
  for (std::size_t k = 0; k < outcome.inner_count; ++k) {
    // The chosen rows are the accepted ones (in the band) up to the n-th
    // distance; the distances of the accepted rows are distinct.
    const SearchCandidate& c = outcome.inner_rows[k];
    const bool taken = c.row >= outcome.band_first && c.row <= outcome.band_last && c.d2 <= last;
    if (taken || !(c.d2 < list_r2)) continue;
    if (m == kCertificateRows - 1) return;  // too many: no certificate
    list(c.row);
  }
  cert.m = static_cast<std::int32_t>(m);
  cert.least_lat = least;
  cert.latest_row = latest;
  set_places(cert);
  cert.slot = NodeCollocationCache::kSlots;
  cert.valid = true;
}

// The node collocation of the rows (ascending) at the node: from the cache
// when kept, else computed into its slot.
std::uint64_t node_key_hash(bool backward, std::int64_t node,
                            const std::array<std::int32_t, kMaxCollocationPoints>& rows,
                            std::size_t n) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (static_cast<std::uint64_t>(node) << 1) ^
                    (backward ? 1U : 0U);
  for (std::size_t j = 0; j < n; ++j) {
    h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(rows[j]));
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
  }
  return h;
}

bool holds(const NodeCollocation& slot, std::uint64_t table_version, bool backward,
           std::int64_t node, const std::array<std::int32_t, kMaxCollocationPoints>& rows,
           std::size_t n) {
  return slot.valid && slot.table_version == table_version && slot.backward == backward &&
         slot.node == node && slot.n == static_cast<std::int32_t>(n) &&
         std::memcmp(slot.rows.data(), rows.data(), n * sizeof rows[0]) == 0;
}

// hint: the slot that the last call of the set used, or kSlots.
const NodeCollocation& node_collocation(ModuleState& state, bool backward, std::int64_t node,
                                        const std::array<std::int32_t, kMaxCollocationPoints>& rows,
                                        std::size_t n, std::size_t& hint) {
  NodeCollocationCache& cache = state.county_cache.node_collocations;
  if (cache.slots.empty()) cache.slots.resize(NodeCollocationCache::kSlots);
  const std::uint64_t version = state.common_points_version;
  if (hint < cache.slots.size() && holds(cache.slots[hint], version, backward, node, rows, n)) {
    ++cache.hits;
    return cache.slots[hint];
  }
  hint = node_key_hash(backward, node, rows, n) % NodeCollocationCache::kSlots;
  NodeCollocation& slot = cache.slots[hint];
  if (holds(slot, version, backward, node, rows, n)) {
    ++cache.hits;
    return slot;
  }
  collocate_at_node(state.common_points, backward,
                    std::span<const std::int32_t>(rows.data(), n), node, vector_isa(state),
                    cache.scratch, slot);
  slot.table_version = state.common_points_version;
  ++cache.computed;
  return slot;
}

// The collocation of the cache, when it was computed for the same table,
// direction, cos_lat and rows.
bool cache_holds(const CollocationCache& cache, std::uint64_t table_version, bool backward,
                 double cos_lat, const std::vector<Candidate>& chosen, std::size_t n) {
  if (!cache.valid || cache.table_version != table_version || cache.backward != backward ||
      std::bit_cast<std::uint64_t>(cache.cos_lat) != std::bit_cast<std::uint64_t>(cos_lat) ||
      cache.n != static_cast<std::int32_t>(n))
    return false;
  for (std::size_t j = 0; j < n; ++j)
    if (cache.rows[j] != static_cast<std::int32_t>(chosen[j].row)) return false;
  return true;
}

// Records for which table, direction, cos_lat and rows the cache's
// collocation was computed.
void record_rows(CollocationCache& cache, std::uint64_t table_version, bool backward,
                 double cos_lat, const std::vector<Candidate>& chosen, std::size_t n) {
  cache.valid = true;
  cache.table_version = table_version;
  cache.backward = backward;
  cache.cos_lat = cos_lat;
  cache.n = static_cast<std::int32_t>(n);
  for (std::size_t j = 0; j < n; ++j) cache.rows[j] = static_cast<std::int32_t>(chosen[j].row);
}

// Every position finite and within kEarthBound degrees.
constexpr double kEarthBound = 1000.0;
bool on_the_earth(std::span<const PlanePosition> positions) {
  for (const PlanePosition& q : positions)
    if (!(std::abs(q.lat) <= kEarthBound && std::abs(q.lon) <= kEarthBound)) return false;
  return true;
}

VectorIsa vector_isa(ModuleState& state) {
  VectorIsa& isa = state.county_cache.isa;
  if (isa == VectorIsa::unchosen) isa = best_vector_isa();
  return isa;
}

// The squared plane distance, summed as plane_distance sums it.
double squared_distance(PlanePosition a, PlanePosition b) {
  const double dlat = a.lat - b.lat;
  const double dlon = a.lon - b.lon;
  return dlat * dlat + dlon * dlon;
}

// The fast path's collocation: the covariance matrix by the vector code,
// its square-root factor, the weights A^-1 1 and the similarity, into the
// cache.  false (the cache's factor unusable) when the factorisation refuses
// the matrix: the plain inversion then decides.
bool collocate_factored(ModuleState& state, std::span<const PlanePosition> src,
                        std::span<const PlanePosition> tgt, CollocationCache& cache) {
  const std::size_t n = src.size();
  constexpr std::size_t kPairs = kMaxCollocationPoints * (kMaxCollocationPoints - 1) / 2;
  std::array<double, kPairs> d2{}, cv{};
  std::size_t m = 0;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = j + 1; k < n; ++k) d2[m++] = squared_distance(src[j], src[k]);
  county_covariances_of_squares(d2.data(), cv.data(), m, vector_isa(state));
  CholeskyFactor& f = cache.factor;
  f.n = n;
  m = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const bool finite = std::isfinite(src[j].lat) && std::isfinite(src[j].lon);
    f.r[j * CholeskyFactor::kStride + j] =
        finite ? kCovarianceScale : county_covariance(plane_distance(src[j], src[j]));
    for (std::size_t k = j + 1; k < n; ++k) f.r[j * CholeskyFactor::kStride + k] = cv[m++];
  }
  cache.factored = false;
  if (!factorise(f, vector_isa(state))) return false;
  std::array<double, kMaxCollocationPoints> ones{}, w{};
  for (std::size_t j = 0; j < n; ++j) ones[j] = 1.0;
  solve(f, ones.data(), w.data(), nullptr, nullptr, vector_isa(state));
  cache.fit = similarity_fit_weighted(std::span<const double>(w.data(), n), src, tgt);
  cache.factored = true;
  return true;
}

// Trend and signal at p from the cache's factor: the trend plus the
// residuals weighted by A^-1 c.
void signal_by_factor(ModuleState& state, const CollocationCache& cache, PlanePosition p,
                      std::span<const PlanePosition> src, double& s_lat, double& s_lon) {
  const std::size_t n = src.size();
  std::array<double, kMaxCollocationPoints> d2{}, c{}, z{};
  for (std::size_t j = 0; j < n; ++j) d2[j] = squared_distance(p, src[j]);
  county_covariances_of_squares(d2.data(), c.data(), n, vector_isa(state));
  solve(cache.factor, c.data(), z.data(), nullptr, nullptr, vector_isa(state));
  const PlanePosition trend = trend_at(cache.fit, p);
  s_lat = trend.lat;
  s_lon = trend.lon;
  for (std::size_t j = 0; j < n; ++j) {
    s_lat += cache.fit.res_lat[j] * z[j];
    s_lon += cache.fit.res_lon[j] * z[j];
  }
}

}  // namespace

double county_covariance(double d) {
  const double t = d * (kPi / kCovarianceDistance) * 0.5;
  return kCovarianceScale * std::exp(-t) * std::cos(t);
}

void county_covariances(PlanePosition p, std::span<const PlanePosition> source,
                        std::span<double> c, PackedMatrix& cov) {
  const std::size_t n = cov.order();
  for (std::size_t j = 0; j < n; ++j) {
    c[j] = county_covariance(plane_distance(p, source[j]));
    // A point's distance from itself is 0, where C is 0.00039 exactly
    // (exp(-0) = cos(0) = 1), unless its position is not a number.
    const bool finite = std::isfinite(source[j].lat) && std::isfinite(source[j].lon);
    cov.upper(j, j) =
        finite ? kCovarianceScale : county_covariance(plane_distance(source[j], source[j]));
    for (std::size_t k = j + 1; k < n; ++k)
      cov.upper(j, k) = county_covariance(plane_distance(source[j], source[k]));
  }
}

void invert_packed(PackedMatrix& m) {
  const std::size_t n = m.order();
  std::array<bool, PackedMatrix::kMaxOrder> singular{};
  // Square-root factorisation m = R'R, R upper triangular, row by row.
  for (std::size_t i = 0; i < n; ++i) {
    const double diagonal = m.upper(i, i);
    for (std::size_t j = i; j < n; ++j) {
      double s = m.upper(i, j);
      for (std::size_t k = 0; k < i; ++k) s -= m.upper(k, i) * m.upper(k, j);
      if (j == i) {
        if (!(s > kPivotThreshold && s > kPivotRelative * diagonal)) {
          singular[i] = true;
          for (std::size_t k = i; k < n; ++k) m.upper(i, k) = 0.0;
          break;
        }
        m.upper(i, i) = std::sqrt(s);
      } else {
        m.upper(i, j) = s / m.upper(i, i);
      }
    }
  }
  // Reciprocal diagonal, then the inverse of R in place, row by row.
  for (std::size_t i = 0; i < n; ++i)
    if (!singular[i]) m.upper(i, i) = 1.0 / m.upper(i, i);
  for (std::size_t i = 0; i < n; ++i) {
    if (singular[i]) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (singular[j]) {
        m.upper(i, j) = 0.0;
        continue;
      }
      double s = 0.0;
      for (std::size_t k = i; k < j; ++k) s += m.upper(i, k) * m.upper(k, j);
      m.upper(i, j) = -s * m.upper(j, j);
    }
  }
  // m^-1 = R^-1 R^-T.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) {
      double s = 0.0;
      for (std::size_t k = j; k < n; ++k) s += m.upper(i, k) * m.upper(j, k);
      m.upper(i, j) = s;
    }
  }
}

SimilarityFit similarity_fit(const PackedMatrix& inverse, std::span<const PlanePosition> source,
                             std::span<const PlanePosition> target) {
  const std::size_t n = inverse.order();
  std::array<double, kMaxCollocationPoints> w{};
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < n; ++k) w[j] += inverse(j, k);
  return similarity_fit_weighted(std::span<const double>(w.data(), n), source, target);
}

SimilarityFit similarity_fit_weighted(std::span<const double> w,
                                      std::span<const PlanePosition> source,
                                      std::span<const PlanePosition> target) {
  const std::size_t n = w.size();
  double total = 0.0;
  for (std::size_t j = 0; j < n; ++j) total += w[j];
  SimilarityFit fit;
  double ms_lat = 0.0, ms_lon = 0.0, mt_lat = 0.0, mt_lon = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    ms_lat += w[j] * source[j].lat;
    ms_lon += w[j] * source[j].lon;
    mt_lat += w[j] * target[j].lat;
    mt_lon += w[j] * target[j].lon;
  }
  fit.ms_lat = ms_lat / total;
  fit.ms_lon = ms_lon / total;
  fit.mt_lat = mt_lat / total;
  fit.mt_lon = mt_lon / total;

  std::array<double, kMaxCollocationPoints> pc{}, qc{}, ec{}, fc{};
  double spread = 0.0, sum_a = 0.0, sum_b = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    pc[j] = source[j].lat - fit.ms_lat;
    qc[j] = source[j].lon - fit.ms_lon;
    ec[j] = target[j].lat - fit.mt_lat;
    fc[j] = target[j].lon - fit.mt_lon;
    spread += w[j] * (pc[j] * pc[j] + qc[j] * qc[j]);
    sum_a += w[j] * (pc[j] * ec[j] + qc[j] * fc[j]);
    sum_b += w[j] * (qc[j] * ec[j] - pc[j] * fc[j]);
  }
  fit.a = 1.0;
  fit.b = 0.0;
  if (spread != 0.0) {
    fit.a = sum_a / spread;
    fit.b = sum_b / spread;
  }
  for (std::size_t j = 0; j < n; ++j) {
    fit.res_lat[j] = ec[j] - fit.a * pc[j] - fit.b * qc[j];
    fit.res_lon[j] = fc[j] - fit.a * qc[j] + fit.b * pc[j];
  }
  return fit;
}

PlanePosition trend_at(const SimilarityFit& fit, PlanePosition p) {
  const double y = p.lat - fit.ms_lat;
  const double x = p.lon - fit.ms_lon;
  return {fit.a * y + fit.b * x + fit.mt_lat, fit.a * x - fit.b * y + fit.mt_lon};
}

Trend similarity_trend(const PackedMatrix& inverse, std::span<const PlanePosition> source,
                       std::span<const PlanePosition> target, PlanePosition p) {
  const SimilarityFit fit = similarity_fit(inverse, source, target);
  const PlanePosition at = trend_at(fit, p);
  return {at.lat, at.lon, fit.res_lat, fit.res_lon};
}

namespace {

// The result in radians, and what the call reports of the points used.
std::int32_t deliver(const CommonPointArrays<kMaxWorkingPoints>& table,
                     const std::vector<Candidate>& accepted, std::size_t n, double s_lat,
                     double s_lon, double cos_lat, double& lat_out, double& lon_out,
                     PassThrough& pass) {
  const double result_lat = s_lat / kDegPerRad;
  const double result_lon = (s_lon / cos_lat) / kDegPerRad;
  if (!std::isfinite(result_lat) || !std::isfinite(result_lon)) return kNoCommonPoints;

  lat_out = result_lat;
  lon_out = result_lon;
  if (pass.status) *pass.status = 0;
  if (pass.count) *pass.count = static_cast<std::int32_t>(n);
  if (pass.names) {
    for (std::size_t j = 0; j < n; ++j)
      std::memcpy(pass.names + j * kNameLength, table.name[accepted[j].row].data(), kNameLength);
  }
  return kDelivered;
}

}  // namespace

std::int32_t traw(std::int32_t direction, double lat, double lon, double& lat_out,
                  double& lon_out, PassThrough& pass) {
  prepare_common_points(TableVariant::Old);
  ModuleState& state = module_state();
  // Whatever the outcome, the table stays prepared for the next call.
  struct KeepPrepared {
    ModuleState& state;
    ~KeepPrepared() { state.extra_mode = kTablePrepared; }
  } keep{state};

  const bool backward = direction != 0;
  double test_lat = lat;
  double test_lon = lon;
  if (backward) {
    const double dphi = lat - kShiftCentreLat;
    const double dlambda = lon - kShiftCentreLon;
    test_lat = lat - (kShiftLat[0] + kShiftLat[1] * dphi + kShiftLat[2] * dlambda);
    test_lon = lon - (kShiftLon[0] + kShiftLon[1] * dphi + kShiftLon[2] * dlambda);
  }
  if (finomr(test_lat, test_lon) != 1) return kOutsideArea;

  const auto& table = state.common_points;
  if (table.count <= 0) return kNoCommonPoints;
  const double y = lat * kDegPerRad;
  const double x = lon * kDegPerRad;
  const double cos_lat = std::cos(lat);
  const std::size_t n_max =
      std::min<std::size_t>(static_cast<std::size_t>(table.count), kMaxCollocationPoints);

  CountyFormulaCache::SearchRoom& room = state.county_cache.search_room;
  std::vector<Candidate>& accepted = room.accepted;
  const bool plain = state.county_cache.plain;
  SearchCertificate& cert = state.county_cache.certificate[backward ? 1 : 0];
  const std::uint64_t version = state.common_points_version;
  // The distances of the chosen rows in ascending order of rows, and those
  // rows (when the certificate holds them: set_known).
  std::array<double, kMaxCollocationPoints> canonical_d2;
  bool set_known = !plain && n_max == kMaxCollocationPoints &&
                   certified_search(cert, version, y, x, cos_lat, n_max, accepted, canonical_d2);
  if (set_known) {
    ++cert.uses;
  } else {
    std::optional<bool> by_grid;
    GridOutcome outcome;
    outcome.wanted = std::abs(y - cert.last_y) + std::abs(x - cert.last_x) < kNearLastSearch;
    cert.last_y = y;
    cert.last_x = x;
    if (!plain)
      by_grid = search_by_grid(table, backward, y, x, cos_lat, n_max, accepted, room.seen, outcome);
    const bool sorted =
        by_grid ? *by_grid
                : search(table, backward, y, x, cos_lat, n_max, plain, accepted, room.distances);
    const std::size_t chosen = std::min(n_max, accepted.size());
    if (chosen == 0) return kNoCommonPoints;
    if (!sorted) sort_nearest(accepted, chosen, room.nearest);
    cert.valid = false;
    if (!plain && by_grid && *by_grid && chosen == kMaxCollocationPoints) {
      record_certificate(cert, table, backward, version, y, x, cos_lat, outcome, accepted, chosen);
      set_known = cert.valid;
      if (set_known)
        for (std::size_t j = 0; j < chosen; ++j) canonical_d2[cert.listed[j].place] = accepted[j].d2;
    }
  }
  const std::size_t n = std::min(n_max, accepted.size());
  std::array<std::int32_t, kMaxCollocationPoints> sorted_rows{};
  if (set_known) {
    sorted_rows = cert.sorted;
  } else if (!plain) {
    std::array<std::uint8_t, kMaxCollocationPoints> place{};
    sort_rows(accepted, n, sorted_rows, place);
    for (std::size_t j = 0; j < n; ++j) canonical_d2[place[j]] = accepted[j].d2;
  }

  double s_lat = 0.0;
  double s_lon = 0.0;
  // The collocation of the set at the node of cos_lat, expanded to the
  // point's cos_lat, where it serves and the positions lie on the Earth as
  // the point's longitudes scale them (as on_the_earth tells); other sets
  // take the point's own collocation below.
  const NodeCollocation* at_node = nullptr;
  if (!plain) {
    std::size_t no_hint = NodeCollocationCache::kSlots;
    std::size_t& hint = set_known ? cert.slot : no_hint;
    const NodeCollocation& c =
        node_collocation(state, backward, cos_lat_node(cos_lat), sorted_rows, n, hint);
    if (c.usable && c.lat_bound <= kEarthBound && c.lon_bound * cos_lat <= kEarthBound)
      at_node = &c;
  }
  if (at_node) {
    node_value(*at_node, canonical_d2.data(), y, x, cos_lat, vector_isa(state), s_lat, s_lon);
    return deliver(table, accepted, n, s_lat, s_lon, cos_lat, lat_out, lon_out, pass);
  }

  std::array<PlanePosition, kMaxCollocationPoints> source{}, target{};
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t i = accepted[j].row;
    const PlanePosition mrb{table.lat[i], table.lon[i] * cos_lat};
    const PlanePosition euref{table.lat[i] + table.dlat[i],
                              (table.lon[i] + table.dlon[i]) * cos_lat};
    source[j] = backward ? euref : mrb;
    target[j] = backward ? mrb : euref;
  }
  const PlanePosition p{y, x * cos_lat};
  const std::span<const PlanePosition> src(source.data(), n);
  const std::span<const PlanePosition> tgt(target.data(), n);

  // The covariance matrix, its inverse and the similarity depend only on the
  // points chosen and cos_lat: the last call's serve again when they match.
  CollocationCache& cache = state.county_cache.collocation[backward ? 1 : 0];
  // The fast path serves selections of positions on the Earth; stores of
  // points that are not numbers or far beyond take the plain computation.
  const bool fast = !plain && on_the_earth(src) && on_the_earth(tgt);
  const bool reuse =
      !plain && cache_holds(cache, state.common_points_version, backward, cos_lat, accepted, n);
  if (reuse) ++cache.reuses;
  if (fast && (reuse ? cache.factored : collocate_factored(state, src, tgt, cache))) {
    if (!reuse) record_rows(cache, state.common_points_version, backward, cos_lat, accepted, n);
    signal_by_factor(state, cache, p, src, s_lat, s_lon);
  } else {
    std::array<double, kMaxCollocationPoints> c{};
    PackedMatrix cov(n);
    SimilarityFit fit;
    if (reuse && !cache.factored) {
      for (std::size_t j = 0; j < n; ++j) c[j] = county_covariance(plane_distance(p, src[j]));
      std::copy_n(cache.inverse.begin(), cov.size(), cov.data());
      fit = cache.fit;
    } else {
      county_covariances(p, src, c, cov);
      invert_packed(cov);
      fit = similarity_fit(cov, src, tgt);
      if (!plain) {
        record_rows(cache, state.common_points_version, backward, cos_lat, accepted, n);
        cache.factored = false;
        std::copy_n(cov.data(), cov.size(), cache.inverse.begin());
        cache.fit = fit;
      }
    }
    const PlanePosition trend = trend_at(fit, p);

    // The signal: the residuals predicted at the point, C^-1 c weighted.
    s_lat = trend.lat;
    s_lon = trend.lon;
    for (std::size_t j = 0; j < n; ++j) {
      double signal = 0.0;
      for (std::size_t k = 0; k < n; ++k) signal += cov(j, k) * c[k];
      s_lat += fit.res_lat[j] * signal;
      s_lon += fit.res_lon[j] * signal;
    }
  }
  return deliver(table, accepted, n, s_lat, s_lon, cos_lat, lat_out, lon_out, pass);
}

}  // namespace fylk
