// fylkold's collocation of a set of common points at a node of cos_lat,
// expanded to first order in cos_lat.
//
// Method.  The covariance matrix A, the weights w = A^-1 1, the weighted
// similarity (means, a, b), the residuals res and alpha = A^-1 res depend on
// the point only through cos_lat = k (it scales the longitudes).  They are
// computed once per set of chosen rows at the node k0 of a fixed grid of k
// (spacing kCosLatNodeSpacing), with their derivatives by k from the same
// factorisation of A:
//   A'  = C'(d) d'(k),  d^2 = dlat^2 + k^2 dlon^2, so d' = k dlon^2 / d,
//         C'(d) = -(pi / 0.069 / 2) 0.00039 exp(-t) (cos t + sin t);
//   w'  = -A^-1 A' w;  alpha' = A^-1 (res' - A' alpha);
// and the derivatives of the similarity's means, a, b and residuals by
// differentiating its sums (the source and target longitudes grow as k).
// A point with cos_lat k takes the trend parameters and alpha as value +
// derivative (k - k0), the covariances c of its own distances, and gives
// trend + alpha . c: the result of the collocation to first order in k - k0.
// The node and the rows (held in ascending order) decide everything, so a
// point gives the same bits whichever points came before it.
//
// Accuracy.  The error of the first-order expansion is that of linear
// interpolation between two nodes of the same spacing (about 450 m of
// latitude: |k - k0| <= 3.1e-5); measured against the plain computation at
// the point's own cos_lat, at the borders of the nodes' cells too, within
// 2.4e-13 degree (3e-8 m), rounding included (docs/developers.md).  A set
// whose factorisation meets a pivot below kNodePivot of its diagonal (two
// points very near each other, where the derivatives grow with the
// condition of A) is marked unusable and the caller computes the point's
// own collocation.
//
// Reference: for the derivative of an inverse, J. R. Magnus, H. Neudecker,
// Matrix Differential Calculus, 3rd ed. (2019), 8.4.
#include "set_collocation.hpp"

#include <array>
#include <cmath>

#include "collocation_solve.hpp"
#include "covariance_vector.hpp"
#include "traw.hpp"

namespace fylk {

namespace {

constexpr double kCovarianceScale = 0.00039;
constexpr double kTPerDegree = (3.141592654 / 0.069) * 0.5;
constexpr double kNodePivot = 1e-6;
constexpr double kEarthBound = 1000.0;
constexpr std::size_t kN = kCachedCollocationPoints;
constexpr std::size_t kStride = CholeskyFactor::kStride;

enum Parameter { kMsLat = 0, kMsLon, kMtLat, kMtLon, kA, kB };

// The derivatives by k of the similarity's means and of a, b (in the order
// ms_lat, ms_lon, mt_lat, mt_lon, a, b), from those of the weights (dw) and
// the unscaled longitudes (the scaled ones are k times them).
std::array<double, 6> fit_slope(std::size_t n, const double* w, const double* dw,
                                const double* s_lat, const double* s_lon, const double* t_lat,
                                const double* t_lon, double k, const SimilarityFit& fit) {
  std::array<double, 6> slope{};
  double total = 0.0, dtotal = 0.0;
  double sums[4] = {0, 0, 0, 0};
  for (std::size_t j = 0; j < n; ++j) {
    total += w[j];
    dtotal += dw[j];
    sums[0] += dw[j] * s_lat[j];
    sums[1] += dw[j] * s_lon[j] * k + w[j] * s_lon[j];
    sums[2] += dw[j] * t_lat[j];
    sums[3] += dw[j] * t_lon[j] * k + w[j] * t_lon[j];
  }
  const double means[4] = {fit.ms_lat, fit.ms_lon, fit.mt_lat, fit.mt_lon};
  for (std::size_t m = 0; m < 4; ++m) slope[m] = (sums[m] - means[m] * dtotal) / total;
  double spread = 0, dspread = 0, dna = 0, dnb = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const double p = s_lat[j] - fit.ms_lat, q = s_lon[j] * k - fit.ms_lon;
    const double e = t_lat[j] - fit.mt_lat, f = t_lon[j] * k - fit.mt_lon;
    const double dp = -slope[kMsLat], dq = s_lon[j] - slope[kMsLon];
    const double de = -slope[kMtLat], df = t_lon[j] - slope[kMtLon];
    spread += w[j] * (p * p + q * q);
    dspread += dw[j] * (p * p + q * q) + 2.0 * w[j] * (p * dp + q * dq);
    dna += dw[j] * (p * e + q * f) + w[j] * (dp * e + p * de + dq * f + q * df);
    dnb += dw[j] * (q * e - p * f) + w[j] * (dq * e + q * de - dp * f - p * df);
  }
  if (spread != 0.0) {
    slope[kA] = (dna - fit.a * dspread) / spread;
    slope[kB] = (dnb - fit.b * dspread) / spread;
  }
  return slope;
}

}  // namespace

std::int64_t cos_lat_node(double cos_lat) {
  return static_cast<std::int64_t>(std::nearbyint(cos_lat / kCosLatNodeSpacing));
}

void collocate_at_node(const CommonPointArrays<kMaxWorkingPoints>& t, bool backward,
                       std::span<const std::int32_t> rows, std::int64_t node, VectorIsa isa,
                       NodeCollocationCache::Scratch& scratch, NodeCollocation& out) {
  const std::size_t n = rows.size();
  out.valid = true;
  out.backward = backward;
  out.node = node;
  out.n = static_cast<std::int32_t>(n);
  for (std::size_t j = 0; j < n; ++j) out.rows[j] = rows[j];
  out.usable = false;
  const double k = static_cast<double>(node) * kCosLatNodeSpacing;
  out.cos_lat = k;
  if (n == 0 || n > kN || !(k > 0.0 && k <= 1.0)) return;

  // Source and target positions, longitudes unscaled and scaled.
  alignas(32) std::array<double, kN> s_lat, s_lon, t_lat, t_lon;
  std::array<PlanePosition, kN> src, tgt;
  double lat_bound = 0.0, lon_bound = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const auto i = static_cast<std::size_t>(rows[j]);
    const double m_lat = t.lat[i], m_lon = t.lon[i];
    const double e_lat = t.lat[i] + t.dlat[i], e_lon = t.lon[i] + t.dlon[i];
    s_lat[j] = backward ? e_lat : m_lat;
    s_lon[j] = backward ? e_lon : m_lon;
    t_lat[j] = backward ? m_lat : e_lat;
    t_lon[j] = backward ? m_lon : e_lon;
    src[j] = {s_lat[j], s_lon[j] * k};
    tgt[j] = {t_lat[j], t_lon[j] * k};
    // A value that is not a number makes the bound so.
    for (const double v : {s_lat[j], t_lat[j]})
      lat_bound = std::abs(v) > lat_bound || std::isnan(v) ? std::abs(v) : lat_bound;
    for (const double v : {s_lon[j], t_lon[j]})
      lon_bound = std::abs(v) > lon_bound || std::isnan(v) ? std::abs(v) : lon_bound;
  }
  out.lat_bound = lat_bound;
  out.lon_bound = lon_bound;
  if (!(lat_bound <= kEarthBound && lon_bound * k <= kEarthBound)) return;

  // The covariances of the pairs and their derivatives by k: A and A'.
  constexpr std::size_t kPairs = kN * (kN - 1) / 2;
  alignas(32) std::array<double, kPairs + 4> d2, cv, gv;
  std::array<double, kPairs> dlon2;
  std::size_t m = 0;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = j + 1; i < n; ++i, ++m) {
      const double a = src[j].lat - src[i].lat, b = src[j].lon - src[i].lon;
      d2[m] = a * a + b * b;
      const double u = s_lon[j] - s_lon[i];
      dlon2[m] = u * u;
    }
  county_covariances_and_slopes_of_squares(d2.data(), cv.data(), gv.data(), m, isa);
  CholeskyFactor& f = scratch.factor;
  double* slope = scratch.slope.data();
  f.n = n;
  const std::size_t padded = (n + 3) / 4 * 4;
  m = 0;
  for (std::size_t j = 0; j < n; ++j) {
    double* r = f.r.data() + j * kStride;
    double* g = slope + j * kStride;
    r[j] = kCovarianceScale;
    g[j] = 0.0;
    for (std::size_t i = j + 1; i < n; ++i, ++m) {
      r[i] = cv[m];
      const double v = gv[m] * k * dlon2[m];
      g[i] = v;
      slope[i * kStride + j] = v;
    }
    for (std::size_t i = n; i < padded; ++i) g[i] = 0.0;
  }
  if (!factorise(f, isa)) return;
  for (std::size_t j = 0; j < n; ++j) {
    const double root = f.r[j * kStride + j];
    if (!(root * root > kNodePivot * kCovarianceScale)) return;
  }

  // A^-1 of 1 (the weights w) and of the positions, less those of the first
  // point (so that the residuals' solutions lose little to cancellation).
  alignas(32) std::array<double, 5 * kStride> rhs, z;
  const double c_s_lat = src[0].lat, c_s_lon = src[0].lon;
  const double c_t_lat = tgt[0].lat, c_t_lon = tgt[0].lon;
  for (std::size_t j = 0; j < padded; ++j) {
    const bool in = j < n;
    rhs[j] = in ? 1.0 : 0.0;
    rhs[kStride + j] = in ? src[j].lat - c_s_lat : 0.0;
    rhs[2 * kStride + j] = in ? src[j].lon - c_s_lon : 0.0;
    rhs[3 * kStride + j] = in ? tgt[j].lat - c_t_lat : 0.0;
    rhs[4 * kStride + j] = in ? tgt[j].lon - c_t_lon : 0.0;
  }
  solve_many(f, rhs.data(), z.data(), 5, isa);
  const double* w = z.data();
  const double* z_s_lat = z.data() + kStride;
  const double* z_s_lon = z.data() + 2 * kStride;
  const double* z_t_lat = z.data() + 3 * kStride;
  const double* z_t_lon = z.data() + 4 * kStride;
  const SimilarityFit fit = similarity_fit_weighted(std::span<const double>(w, n),
                                                    std::span<const PlanePosition>(src.data(), n),
                                                    std::span<const PlanePosition>(tgt.data(), n));
  out.trend = {fit.ms_lat, fit.ms_lon, fit.mt_lat, fit.mt_lon, fit.a, fit.b};
  // A^-1 of the centred positions p, q (source) and e, f (target), and
  // alpha = A^-1 res: res_lat = e - a p - b q, res_lon = f - a q + b p.
  const double mu_s_lat = fit.ms_lat - c_s_lat, mu_s_lon = fit.ms_lon - c_s_lon;
  const double mu_t_lat = fit.mt_lat - c_t_lat, mu_t_lon = fit.mt_lon - c_t_lon;
  alignas(32) std::array<double, 3 * kStride> v3, y3;  // w, alpha_lat, alpha_lon; then A^-1 A' of them
  std::array<double, kN> ip, iq;
  for (std::size_t j = 0; j < n; ++j) {
    ip[j] = z_s_lat[j] - mu_s_lat * w[j];
    iq[j] = z_s_lon[j] - mu_s_lon * w[j];
    const double ie = z_t_lat[j] - mu_t_lat * w[j];
    const double jf = z_t_lon[j] - mu_t_lon * w[j];
    out.alpha_lat[j] = ie - fit.a * ip[j] - fit.b * iq[j];
    out.alpha_lon[j] = jf - fit.a * iq[j] + fit.b * ip[j];
    v3[j] = w[j];
    v3[kStride + j] = out.alpha_lat[j];
    v3[2 * kStride + j] = out.alpha_lon[j];
  }

  // A' w, A' alpha_lat, A' alpha_lon, and their solutions.
  alignas(32) std::array<double, 3 * kStride> av3;
  symmetric_times_three(slope, n, v3.data(), av3.data(), isa);
  for (std::size_t q = 0; q < 3; ++q)
    for (std::size_t j = n; j < padded; ++j) av3[q * kStride + j] = 0.0;
  solve_many(f, av3.data(), y3.data(), 3, isa);
  std::array<double, kN> dw;
  for (std::size_t j = 0; j < n; ++j) dw[j] = -y3[j];
  out.trend_slope = fit_slope(n, w, dw.data(), s_lat.data(), s_lon.data(), t_lat.data(),
                              t_lon.data(), k, fit);
  const double da = out.trend_slope[kA], db = out.trend_slope[kB];
  const double dms_lat = out.trend_slope[kMsLat], dms_lon = out.trend_slope[kMsLon];
  const double dmt_lat = out.trend_slope[kMtLat], dmt_lon = out.trend_slope[kMtLon];
  const double inverse_k = 1.0 / k;
  double check = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    // A^-1 of the unscaled longitudes, and of the derivatives p', q', e', f'.
    const double is_lon = (z_s_lon[j] + c_s_lon * w[j]) * inverse_k;
    const double it_lon = (z_t_lon[j] + c_t_lon * w[j]) * inverse_k;
    const double idp = -dms_lat * w[j], idq = is_lon - dms_lon * w[j];
    const double ide = -dmt_lat * w[j], idf = it_lon - dmt_lon * w[j];
    const double ires_lat = ide - da * ip[j] - fit.a * idp - db * iq[j] - fit.b * idq;
    const double ires_lon = idf - da * iq[j] - fit.a * idq + db * ip[j] + fit.b * idp;
    out.alpha_lat_slope[j] = ires_lat - y3[kStride + j];
    out.alpha_lon_slope[j] = ires_lon - y3[2 * kStride + j];
    check += out.alpha_lat[j] + out.alpha_lon[j] + out.alpha_lat_slope[j] + out.alpha_lon_slope[j];
  }
  out.usable = std::isfinite(check) && std::isfinite(out.trend[kA] + out.trend[kB]) &&
               std::isfinite(out.trend_slope[kA] + out.trend_slope[kB]);
}

void node_value(const NodeCollocation& c, const double* d2, double y, double x, double cos_lat,
                VectorIsa isa, double& s_lat, double& s_lon) {
  const auto n = static_cast<std::size_t>(c.n);
  alignas(32) std::array<double, kN + 4> cv{};
  county_covariances_of_squares(d2, cv.data(), n, isa);
  const double dk = cos_lat - c.cos_lat;
  std::array<double, 6> p;
  for (std::size_t m = 0; m < 6; ++m) p[m] = c.trend[m] + c.trend_slope[m] * dk;
  const double yc = y - p[kMsLat];
  const double xc = x * cos_lat - p[kMsLon];
  double sig_lat = 0.0, sig_lon = 0.0, sig_lat_slope = 0.0, sig_lon_slope = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    sig_lat += c.alpha_lat[j] * cv[j];
    sig_lon += c.alpha_lon[j] * cv[j];
    sig_lat_slope += c.alpha_lat_slope[j] * cv[j];
    sig_lon_slope += c.alpha_lon_slope[j] * cv[j];
  }
  s_lat = p[kA] * yc + p[kB] * xc + p[kMtLat] + (sig_lat + sig_lat_slope * dk);
  s_lon = p[kA] * xc - p[kB] * yc + p[kMtLon] + (sig_lon + sig_lon_slope * dk);
}

}  // namespace fylk
