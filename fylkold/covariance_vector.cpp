// The covariance function of fylkold's collocation, C(d) = 0.00039 exp(-t)
// cos(t), t = d (pi / 0.069) / 2 (the ten-digit pi of county_covariance), on
// four distances at a time.
//
// Method.  exp(-t): t is split as k ln 2 + r, |r| <= ln 2 / 2, by a
// two-part ln 2 (the high part of 32 bits, so k ln2_hi is exact); exp(r) by
// its Taylor polynomial of degree 13 (truncation below 4e-18 of it, summed
// by Estrin's scheme); 2^k is
// built in the exponent bits.  cos(t): t is reduced by n pi/2, n = nearest(t
// 2/pi), with a two-part pi/2 (33 bits, exact products for n < 2^20), and
// the reduced argument r, |r| <= pi/4, goes to the sine or cosine kernel by
// n mod 4, with the sign; both kernels are the classical minimax polynomials
// of degree 13 and 14 (sin r = r + r^3 S(r^2), cos r = 1 - r^2/2 + r^4 C(r^2),
// with the compensated form 1 - r^2/2 of the cosine).  No branch depends on
// the data: every lane takes the same path, so the compiler keeps the four
// lanes in one register (two on processors without AVX).
//
// Accuracy: within 2 units in the last place of each factor for 0 <= t <=
// 700, so C within about 4e-16 of itself from the C library's exp and cos;
// a lane whose t lies beyond 700 or is not a number is recomputed with
// county_covariance (exp(-t) underflows there, and a NaN must stay a NaN).
//
// Instruction sets: the same code (covariance_kernel.inc) compiled for the
// baseline (SSE2 on x86-64, or whatever the target has) and for AVX2 with FMA, where the compiler contracts a * b + c into one rounding
// (the two differ in the last bits, both within the accuracy above);
// best_vector_isa asks the processor, once per loaded library (module
// state).
//
// References: the kernels and the reduction constants of the freely
// distributable fdlibm (Sun Microsystems, 1993): k_sin.c, k_cos.c,
// e_rem_pio2.c, e_exp.c.
#include "covariance_vector.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "traw.hpp"
#include "vector_target.hpp"

#ifdef FYLK_VECTOR_X86
#include <immintrin.h>
#endif

// The vector types are passed only between functions of this unit.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fylk {
namespace {

constexpr double kCovarianceScale = 0.00039;
constexpr double kTPerDegree = (3.141592654 / 0.069) * 0.5;  // as county_covariance forms t
constexpr double kTLimit = 700.0;

// Rounding to an integer by adding and subtracting 1.5 2^52: the integer is
// then also in the low bits of the sum.
constexpr double kRoundShift = 6755399441055744.0;
constexpr std::uint64_t kRoundShiftBits = 0x4338000000000000ULL;

constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;

constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;

// 1/k!, k = 0..13.
constexpr std::array<double, 14> kInverseFactorials = [] {
  std::array<double, 14> f{};
  double p = 1.0;
  for (int k = 0; k < 14; ++k) {
    if (k > 0) p *= k;
    f[static_cast<std::size_t>(k)] = 1.0 / p;
  }
  return f;
}();

using V4 = double __attribute__((vector_size(32)));
using U4 = std::uint64_t __attribute__((vector_size(32)));
using I4 = std::int64_t __attribute__((vector_size(32)));

// Room for the values t of one call (at most 190 pairs), in blocks of 4.
constexpr std::size_t kMaxValues = 192;

namespace generic {
#define FYLK_KERNEL_AVX2 0
#include "covariance_kernel.inc"
#undef FYLK_KERNEL_AVX2
}  // namespace generic

#ifdef FYLK_VECTOR_X86
FYLK_AVX2_BEGIN
namespace avx2 {
#define FYLK_KERNEL_AVX2 1
#include "covariance_kernel.inc"
#undef FYLK_KERNEL_AVX2
}  // namespace avx2
FYLK_AVX2_END
#endif

}  // namespace

VectorIsa best_vector_isa() {
#ifdef FYLK_VECTOR_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorIsa::avx2_fma;
#endif
  return VectorIsa::generic;
}

double county_covariance_sine(double d) {
  const double t = d * kTPerDegree;
  return kCovarianceScale * std::exp(-t) * std::sin(t);
}

void county_covariances_and_slopes_of_squares(const double* d2, double* out, double* slope_out,
                                              std::size_t n, VectorIsa isa) {
#ifdef FYLK_VECTOR_X86
  if (isa == VectorIsa::avx2_fma) {
    avx2::covariances_and_slopes(d2, out, slope_out, n);
    return;
  }
#endif
  (void)isa;
  generic::covariances_and_slopes(d2, out, slope_out, n);
}

void county_covariances_of_squares(const double* d2, double* out, std::size_t n, VectorIsa isa) {
#ifdef FYLK_VECTOR_X86
  if (isa == VectorIsa::avx2_fma) {
    avx2::covariances(d2, out, n);
    return;
  }
#endif
  (void)isa;
  generic::covariances(d2, out, n);
}

}  // namespace fylk
