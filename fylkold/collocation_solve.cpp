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

#include "vector_target.hpp"

// The vector types are passed only between functions of this unit.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fylk {
namespace {

constexpr double kPivotThreshold = 1e-20;  // as invert_packed
constexpr std::size_t kStride = CholeskyFactor::kStride;

using V4 = double __attribute__((vector_size(32), aligned(8)));

namespace generic {
#include "collocation_kernel.inc"
}  // namespace generic

#ifdef FYLK_VECTOR_X86
FYLK_AVX2_BEGIN
namespace avx2 {
#include "collocation_kernel.inc"
}  // namespace avx2
FYLK_AVX2_END
#endif

}  // namespace

bool factorise(CholeskyFactor& f, VectorIsa isa) {
#ifdef FYLK_VECTOR_X86
  if (isa == VectorIsa::avx2_fma) return avx2::factorise_impl(f);
#endif
  (void)isa;
  return generic::factorise_impl(f);
}

void solve(const CholeskyFactor& f, const double* b0, double* x0, const double* b1, double* x1,
           VectorIsa isa) {
#ifdef FYLK_VECTOR_X86
  if (isa == VectorIsa::avx2_fma) {
    avx2::solve_impl(f, b0, x0, b1, x1);
    return;
  }
#endif
  (void)isa;
  generic::solve_impl(f, b0, x0, b1, x1);
}

void solve_many(const CholeskyFactor& f, const double* b, double* x, std::size_t m,
                VectorIsa isa) {
#ifdef FYLK_VECTOR_X86
  if (isa == VectorIsa::avx2_fma) {
    if (m == 3) return avx2::solve_many_impl<3>(f, b, x);
    if (m == 5) return avx2::solve_many_impl<5>(f, b, x);
  }
#endif
  (void)isa;
  if (m == 3) return generic::solve_many_impl<3>(f, b, x);
  if (m == 5) return generic::solve_many_impl<5>(f, b, x);
  for (std::size_t r = 0; r < m; ++r)
    solve(f, b + r * kStride, x + r * kStride, nullptr, nullptr, isa);
}

void symmetric_times_three(const double* s, std::size_t n, const double* v, double* out,
                           VectorIsa isa) {
#ifdef FYLK_VECTOR_X86
  if (isa == VectorIsa::avx2_fma) return avx2::symmetric_times_three_impl(s, n, v, out);
#endif
  (void)isa;
  generic::symmetric_times_three_impl(s, n, v, out);
}

}  // namespace fylk
