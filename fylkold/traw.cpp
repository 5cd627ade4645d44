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
// Work saved between calls, without changing a bit of any result (module
// state, county_cache): the band of a pass is found by bisection in a
// running maximum of the table's latitudes instead of by a scan from row 1;
// and the covariance matrix, its inverse, the weights, the trend parameters
// and the residuals of the last call in each direction serve again when a
// call chooses the same rows in the same order with the same cos_lat (they
// depend on nothing else), so that only the covariance vector and the trend
// at the point are computed: repeated points, and neighbours on one parallel
// between changes of the nearest points' order.  Since the longitudes are
// scaled by the point's own cos_lat, two points on different latitudes never
// share a matrix.  Both are tied to the build of the working table they were
// derived from.  county_cache.plain computes every call without them.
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
#include <vector>

#include "county_formula.hpp"
#include "grid_constants.hpp"
#include "module_state.hpp"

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
struct Candidate {
  std::size_t row;
  double d2;
};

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
void sort_nearest(std::vector<Candidate>& list, std::size_t n) {
  const std::size_t m = std::min(n + 1, list.size());
  std::vector<Candidate> nearest = list;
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

// The candidates of the growing search circle around (y, x) degrees: at least
// n_max of them, or as many as the table gives once the circle cannot grow.
// The band of each pass is located in the latitude index (the same rows as a
// scan from row 1 finds).
// (plain: the band is located by scanning from row 1.)
void search(const CommonPointArrays<kMaxWorkingPoints>& t, bool backward, double y, double x,
            double cos_lat, std::size_t n_max, bool plain, std::vector<Candidate>& accepted) {
  const auto n = static_cast<std::size_t>(t.count);
  const LatitudeIndex* index = plain ? nullptr : &current_latitude_index();
  // The first row from `from` with lat >= v.
  const auto first_at_or_above = [&](double v, std::size_t from) {
    if (index) return first_row_at_or_above(*index, v, from, n);
    while (from < n && !(t.lat[from] >= v)) ++from;
    return from;
  };
  for (double r2 = kInitialRadius * kInitialRadius;; r2 *= 2.0) {
    const double r = std::sqrt(r2);
    const double lo = y - r;
    const double hi = y + r;
    accepted.clear();
    const std::size_t k_lo = first_at_or_above(lo, 0);
    if (k_lo < n) {
      const std::size_t start = k_lo == 0 ? 0 : k_lo - 1;
      std::size_t end = n - 1;
      // No row before k_lo reaches lo, so none reaches hi.
      if (!(t.lat[n - 1] < hi)) end = std::min(first_at_or_above(hi, k_lo), n - 1);
      for (std::size_t i = start; i <= end; ++i) {
        const double clat = backward ? t.lat[i] + t.dlat[i] : t.lat[i];
        const double clon = backward ? t.lon[i] + t.dlon[i] : t.lon[i];
        const double dx = (clon - x) * cos_lat;
        const double dy = clat - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < r2) accepted.push_back({i, d2});
      }
    }
    // The circle stops growing at infinity: rows whose positions are not
    // numbers are never inside it.
    if (accepted.size() >= n_max || std::isinf(r2)) break;
  }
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
  double total = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < n; ++k) w[j] += inverse(j, k);
    total += w[j];
  }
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

  std::vector<Candidate> accepted;
  accepted.reserve(64);
  const bool plain = state.county_cache.plain;
  search(table, backward, y, x, cos_lat, n_max, plain, accepted);
  const std::size_t n = std::min(n_max, accepted.size());
  if (n == 0) return kNoCommonPoints;
  sort_nearest(accepted, n);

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
  std::array<double, kMaxCollocationPoints> c{};
  PackedMatrix cov(n);
  SimilarityFit fit;
  CollocationCache& cache = state.county_cache.collocation[backward ? 1 : 0];
  if (!plain && cache_holds(cache, state.common_points_version, backward, cos_lat, accepted, n)) {
    for (std::size_t j = 0; j < n; ++j) c[j] = county_covariance(plane_distance(p, src[j]));
    std::copy_n(cache.inverse.begin(), cov.size(), cov.data());
    fit = cache.fit;
    ++cache.reuses;
  } else {
    county_covariances(p, src, c, cov);
    invert_packed(cov);
    fit = similarity_fit(cov, src, tgt);
    cache.valid = true;
    cache.table_version = state.common_points_version;
    cache.backward = backward;
    cache.cos_lat = cos_lat;
    cache.n = static_cast<std::int32_t>(n);
    for (std::size_t j = 0; j < n; ++j) cache.rows[j] = static_cast<std::int32_t>(accepted[j].row);
    std::copy_n(cov.data(), cov.size(), cache.inverse.begin());
    cache.fit = fit;
  }
  const PlanePosition trend = trend_at(fit, p);

  // The signal: the residuals predicted at the point, C^-1 c weighted.
  double s_lat = trend.lat;
  double s_lon = trend.lon;
  for (std::size_t j = 0; j < n; ++j) {
    double signal = 0.0;
    for (std::size_t k = 0; k < n; ++k) signal += cov(j, k) * c[k];
    s_lat += fit.res_lat[j] * signal;
    s_lon += fit.res_lon[j] * signal;
  }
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

}  // namespace fylk
