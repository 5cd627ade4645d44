// Square-root (Cholesky) factorisation of fylkold's collocation matrix and
// the solutions of its systems, in place of the explicit inverse.
//
// Method: the factor R (R'R = A) is formed row by row with the updates of
// the later rows applied at once (right-looking), and A^-1 b by the
// substitutions R'y = b, then Rx = y, each as updates of the rows still open;
// four elements of a row are updated together (rows of 20).  That is about
// n^3/6 + 2n^2 multiplications instead of the inverse's n^3/2, and no
// inverse is formed.
//
// Instruction sets: compiled for the baseline and for AVX2 with FMA, chosen
// by the caller (module state, county_cache.isa).
//
// Accuracy: the same factorisation as invert_packed with its sums taken in
// another order, so the results agree with the inverse's to rounding, in
// proportion to the condition of A.  A pivot at or below kSafePivot of its
// diagonal (two selected points within a few millionths of a degree) is
// refused, and the caller takes the plain inversion, whose rule for
// coincident points then decides.
//
// Reference: G. H. Golub, C. F. Van Loan, Matrix Computations, 4th ed.
// (2013), 4.2.
#include "collocation_solve.hpp"

#include <cmath>

// The vector types are passed only between functions of this unit.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fylk {
namespace {

constexpr double kPivotThreshold = 1e-20;  // as invert_packed
constexpr std::size_t kStride = CholeskyFactor::kStride;
constexpr std::size_t kBlocks = kStride / 4;

using V4 = double __attribute__((vector_size(32), aligned(8)));

inline __attribute__((always_inline)) V4 load(const double* p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline __attribute__((always_inline)) void store(double* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }

// row[j] -= f * pivot[j] for the blocks from first_block on.
inline __attribute__((always_inline)) void update(double* row, const double* pivot, double f, std::size_t first_block,
                   std::size_t end_block) {
  const V4 fv{f, f, f, f};
  for (std::size_t b = first_block; b < end_block; ++b)
    store(row + 4 * b, load(row + 4 * b) - fv * load(pivot + 4 * b));
}

inline __attribute__((always_inline)) bool factorise_body(CholeskyFactor& f) {
  const std::size_t n = f.n;
  if (n == 0 || n > kStride) return false;
  double* r = f.r.data();
  const std::size_t end_block = (n + 3) / 4;
  // Elements below the diagonal and right of column n take part in the
  // block updates but are read by no step: they need no clearing.
  std::array<double, kStride> diagonal;
  for (std::size_t i = 0; i < n; ++i) diagonal[i] = r[i * kStride + i];
  for (std::size_t k = 0; k < n; ++k) {
    double* rk = r + k * kStride;
    const double s = rk[k];
    if (!(s > kPivotThreshold && s > kSafePivot * diagonal[k])) return false;
    const double root = std::sqrt(s);
    const double inverse = 1.0 / root;
    f.inverse_diagonal[k] = inverse;
    // The pivot row scaled in whole blocks (a block read back right after
    // single elements of it were written would wait for them).
    const V4 scale{inverse, inverse, inverse, inverse};
    for (std::size_t b = k / 4; b < end_block; ++b) store(rk + 4 * b, load(rk + 4 * b) * scale);
    for (std::size_t i = k + 1; i < n; ++i) update(r + i * kStride, rk, rk[i], i / 4, end_block);
    rk[k] = root;
  }
  // R' beside R, for the back substitution.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) f.rt[i * kStride + j] = r[j * kStride + i];
  return true;
}

inline __attribute__((always_inline)) void solve_body(const CholeskyFactor& f, const double* b0,
                                                     double* x0, const double* b1, double* x1) {
  const std::size_t n = f.n;
  const std::size_t end_block = (n + 3) / 4;
  alignas(32) std::array<double, kStride> y0, y1, v0, v1;
  const V4 zero{0, 0, 0, 0};
  for (std::size_t b = 0; b < end_block; ++b) {
    store(y0.data() + 4 * b, load(b0 + 4 * b));
    store(v0.data() + 4 * b, zero);
    if (b1) {
      store(y1.data() + 4 * b, load(b1 + 4 * b));
      store(v1.data() + 4 * b, zero);
    }
  }
  // R'y = b: y_k, then the later elements lose their part of it (the
  // values go to v; the elements already taken may change, unread).
  for (std::size_t k = 0; k < n; ++k) {
    const double* rk = f.r.data() + k * kStride;
    v0[k] = y0[k] * f.inverse_diagonal[k];
    update(y0.data(), rk, v0[k], k / 4, end_block);
    if (b1) {
      v1[k] = y1[k] * f.inverse_diagonal[k];
      update(y1.data(), rk, v1[k], k / 4, end_block);
    }
  }
  // Rx = y from the last element back (the later elements, already taken,
  // may change, unread).
  for (std::size_t i = n; i-- > 0;) {
    const double* rti = f.rt.data() + i * kStride;
    const double u0 = v0[i] * f.inverse_diagonal[i];
    update(v0.data(), rti, u0, 0, i / 4 + 1);
    x0[i] = u0;
    if (b1) {
      const double u1 = v1[i] * f.inverse_diagonal[i];
      update(v1.data(), rti, u1, 0, i / 4 + 1);
      x1[i] = u1;
    }
  }
}

bool factorise_generic(CholeskyFactor& f) { return factorise_body(f); }
void solve_generic(const CholeskyFactor& f, const double* b0, double* x0, const double* b1,
                   double* x1) {
  solve_body(f, b0, x0, b1, x1);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,fma"))) bool factorise_avx2(CholeskyFactor& f) {
  return factorise_body(f);
}
__attribute__((target("avx2,fma"))) void solve_avx2(const CholeskyFactor& f, const double* b0,
                                                    double* x0, const double* b1, double* x1) {
  solve_body(f, b0, x0, b1, x1);
}
#else
bool factorise_avx2(CholeskyFactor& f) { return factorise_body(f); }
void solve_avx2(const CholeskyFactor& f, const double* b0, double* x0, const double* b1,
                double* x1) {
  solve_body(f, b0, x0, b1, x1);
}
#endif

}  // namespace

bool factorise(CholeskyFactor& f, VectorIsa isa) {
  return isa == VectorIsa::avx2_fma ? factorise_avx2(f) : factorise_generic(f);
}

void solve(const CholeskyFactor& f, const double* b0, double* x0, const double* b1, double* x1,
           VectorIsa isa) {
  if (isa == VectorIsa::avx2_fma)
    solve_avx2(f, b0, x0, b1, x1);
  else
    solve_generic(f, b0, x0, b1, x1);
}

}  // namespace fylk
