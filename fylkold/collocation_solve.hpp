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

}  // namespace fylk
