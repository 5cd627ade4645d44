// Solving fylkold's collocation system by its square-root factorisation,
// without forming the inverse.
#pragma once

#include <cstddef>

#include "county_cache.hpp"

namespace fylk {

// Factorises the matrix held in f.r (upper triangle and diagonal read) in
// place.  false, with f unusable, when a pivot is not above
// kSafePivot times its diagonal: there the plain inversion with its rule for
// coincident points decides, since a pivot that small lies too near that
// rule's limit (1e-14) for a different order of the sums to be sure of the
// same decision.
inline constexpr double kSafePivot = 1e-8;
bool factorise(CholeskyFactor& f, VectorIsa isa);

// x := A^-1 b for the factorised A, for two right-hand sides at once (b1 may
// equal nothing: pass nullptr to solve for b0 alone).  b0 and b1 hold n
// values and are readable up to the next multiple of 4.
void solve(const CholeskyFactor& f, const double* b0, double* x0, const double* b1, double* x1,
           VectorIsa isa);

// x_r := A^-1 b_r for m right-hand sides in rows of CholeskyFactor::kStride
// (b + r * kStride, x + r * kStride); 3 and 5 of them side by side.
void solve_many(const CholeskyFactor& f, const double* b, double* x, std::size_t m,
                VectorIsa isa);

// out_r := S v_r, r = 0, 1, 2, for a symmetric S of order n held in full in
// rows of CholeskyFactor::kStride (the elements right of column n read as
// 0), v and out in rows of kStride.
void symmetric_times_three(const double* s, std::size_t n, const double* v, double* out,
                           VectorIsa isa);

}  // namespace fylk
