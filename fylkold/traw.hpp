// The parts of fylkold's county formula (traw): least-squares collocation
// with a weighted similarity trend on the nearest common points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "county_cache.hpp"

namespace fylk {

// At most this many common points enter the collocation.
inline constexpr std::int32_t kMaxCollocationPoints = 20;

// A position of the collocation in degrees: latitude and longitude times the
// cosine of the point's latitude, so that both axes have the same scale.
struct PlanePosition {
  double lat;
  double lon;
};

// A symmetric matrix of order n <= 20 in packed upper-triangular storage by
// rows: element (j, k), k >= j, 0-based, at j (2n - j - 1) / 2 + k; (k, j) is
// the same element.
class PackedMatrix {
 public:
  static constexpr std::size_t kMaxOrder = kMaxCollocationPoints;
  static constexpr std::size_t kCapacity = kMaxOrder * (kMaxOrder + 1) / 2;

  explicit PackedMatrix(std::size_t n = 0) : n_(n) {
    for (std::size_t j = 0; j < n_; ++j) row_[j] = j * (2 * n_ - j - 1) / 2;
  }
  std::size_t order() const { return n_; }
  static constexpr std::size_t index(std::size_t n, std::size_t j, std::size_t k) {
    return j <= k ? j * (2 * n - j - 1) / 2 + k : k * (2 * n - k - 1) / 2 + j;
  }
  double& operator()(std::size_t j, std::size_t k) { return j <= k ? upper(j, k) : upper(k, j); }
  double operator()(std::size_t j, std::size_t k) const {
    return j <= k ? upper(j, k) : upper(k, j);
  }
  // The packed elements, n(n + 1)/2 of them.
  double* data() { return a_.data(); }
  const double* data() const { return a_.data(); }
  std::size_t size() const { return n_ * (n_ + 1) / 2; }
  // Element (j, k) for j <= k.
  double& upper(std::size_t j, std::size_t k) { return a_[row_[j] + k]; }
  double upper(std::size_t j, std::size_t k) const { return a_[row_[j] + k]; }

 private:
  std::size_t n_;
  std::array<std::size_t, kMaxOrder> row_{};  // index of (j, 0), as if the row were full
  std::array<double, kCapacity> a_{};
};

// The covariance function C(d) = 0.00039 exp(-t) cos(t), t = d (pi / 0.069) / 2,
// of a plane distance d in degrees: 0.00039 at 0, first zero at 0.069 degrees.
double county_covariance(double d);

// c[j] := C(|p - source[j]|) and cov(j, k) := C(|source[j] - source[k]|);
// c and source hold cov.order() entries.
void county_covariances(PlanePosition p, std::span<const PlanePosition> source,
                        std::span<double> c, PackedMatrix& cov);

// Replaces the symmetric positive definite matrix m by its inverse, in place:
// square-root factorisation m = R'R, inverse of R, then R^-1 R^-T.  A pivot
// not above 1e-20 (nor above 1e-14 of its diagonal) marks a row that repeats
// earlier ones, as when two selected common points coincide: that row and
// column of the inverse are 0, so the point drops out of the collocation.
void invert_packed(PackedMatrix& m);

struct Trend {
  double lat;  // trend at the point, target system (degrees)
  double lon;  // (degrees, times cos_lat)
  std::array<double, kMaxCollocationPoints> res_lat{};  // residuals of the points
  std::array<double, kMaxCollocationPoints> res_lon{};
};

// The four-parameter similarity from source to target, weighted by the row
// sums of the inverse covariance matrix, evaluated at p, with the residuals
// of the points.  When the weighted spread of the sources is 0 (one point,
// or all at one place) the similarity has no scale or rotation to fit: it is
// the weighted mean shift (a = 1, b = 0).
Trend similarity_trend(const PackedMatrix& inverse, std::span<const PlanePosition> source,
                       std::span<const PlanePosition> target, PlanePosition p);

// The parts of similarity_trend that do not depend on the point: the weighted
// means of the sources (ms) and targets (mt), the similarity a, b and the
// residuals.  trend_at evaluates the trend at p; similarity_trend is the two
// together.
SimilarityFit similarity_fit(const PackedMatrix& inverse, std::span<const PlanePosition> source,
                             std::span<const PlanePosition> target);
PlanePosition trend_at(const SimilarityFit& fit, PlanePosition p);

// similarity_fit with the weights given (the row sums of the inverse, or
// A^-1 1 from the factor).
SimilarityFit similarity_fit_weighted(std::span<const double> w,
                                      std::span<const PlanePosition> source,
                                      std::span<const PlanePosition> target);

}  // namespace fylk
