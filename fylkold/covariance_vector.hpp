// The covariance function of fylkold's collocation on many distances at once,
// in vector registers, with the instruction set chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "county_cache.hpp"

namespace fylk {

// The best instruction set of this processor for the vector code.
VectorIsa best_vector_isa();

// out[i] := C(sqrt(d2[i])) for i < n, C the covariance function of
// county_covariance, within a few units in the last place of it (a squared
// distance whose t lies beyond 700, or is not a number, is given to
// county_covariance itself).
void county_covariances_of_squares(const double* d2, double* out, std::size_t n, VectorIsa isa);

// 0.00039 exp(-t) sin(t), t = d (pi / 0.069) / 2: with C, the slope of the
// covariance function, dC/dt = -(C + this).
double county_covariance_sine(double d);

// county_covariances_of_squares, and slope_out[i] := C'(d) / d of the same
// distances d = sqrt(d2[i]) (0 where d is 0): the derivative of C(d) by a
// coordinate of whose square d^2 grows by s is then slope_out[i] s / 2.
void county_covariances_and_slopes_of_squares(const double* d2, double* out, double* slope_out,
                                              std::size_t n, VectorIsa isa);

}  // namespace fylk
