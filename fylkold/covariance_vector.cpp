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
// Instruction sets: the same code compiled for the baseline (SSE2) and for
// AVX2 with FMA, where the compiler contracts a * b + c into one rounding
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

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FYLK_VECTOR_X86 1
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

inline __attribute__((always_inline)) V4 splat(double v) { return V4{v, v, v, v}; }
inline __attribute__((always_inline)) U4 splat_u(std::uint64_t v) { return U4{v, v, v, v}; }

// C(d) for four values of t in [0, 700].
inline __attribute__((always_inline)) V4 covariance_of_t(V4 t) {
  // exp(-t) = 2^k exp(r).
  const V4 x = -t;
  V4 kd = x * splat(kInvLn2) + splat(kRoundShift);
  const U4 k_bits = (U4)kd;
  kd = kd - splat(kRoundShift);
  const V4 r = (x - kd * splat(kLn2Hi)) - kd * splat(kLn2Lo);
  // The polynomial by Estrin's scheme: pairs, then powers r^2, r^4, r^8.
  const auto f = [](std::size_t j) { return splat(kInverseFactorials[j]); };
  const V4 r2 = r * r;
  const V4 r4 = r2 * r2;
  const V4 r8 = r4 * r4;
  const V4 p01 = f(0) + f(1) * r, p23 = f(2) + f(3) * r, p45 = f(4) + f(5) * r,
           p67 = f(6) + f(7) * r, p89 = f(8) + f(9) * r, p1011 = f(10) + f(11) * r,
           p1213 = f(12) + f(13) * r;
  const V4 p03 = p01 + r2 * p23, p47 = p45 + r2 * p67, p811 = p89 + r2 * p1011;
  const V4 p = (p03 + r4 * p47) + r8 * (p811 + r4 * p1213);
  const U4 scale_bits = (k_bits - splat_u(kRoundShiftBits) + splat_u(1023)) << 52;
  const V4 e = p * (V4)scale_bits;

  // cos(t) = +-cos(y) or +-sin(y), t = n pi/2 + y.
  V4 nd = t * splat(kTwoOverPi) + splat(kRoundShift);
  const U4 n_bits = (U4)nd;
  nd = nd - splat(kRoundShift);
  const V4 y = (t - nd * splat(kPio2Hi)) - nd * splat(kPio2Lo);
  const V4 z = y * y;
  const V4 w = z * z;
  const V4 sr = splat(kS2) + z * (splat(kS3) + z * splat(kS4)) + z * w * (splat(kS5) + z * splat(kS6));
  const V4 sine = y + z * y * (splat(kS1) + z * sr);
  const V4 cr = z * (splat(kC1) + z * (splat(kC2) + z * splat(kC3))) +
                w * w * (splat(kC4) + z * (splat(kC5) + z * splat(kC6)));
  const V4 hz = splat(0.5) * z;
  const V4 one_minus = splat(1.0) - hz;
  const V4 cosine = one_minus + (((splat(1.0) - one_minus) - hz) + z * cr);
  const I4 odd = (I4)(n_bits & splat_u(1)) != I4{0, 0, 0, 0};
  const I4 negative =
      (I4)((n_bits + splat_u(1)) & splat_u(2)) != I4{0, 0, 0, 0};
  V4 c = odd ? sine : cosine;
  c = negative ? -c : c;
  return splat(kCovarianceScale) * e * c;
}

// Lanes that the vector code cannot serve are recomputed.
inline __attribute__((always_inline)) void finish(V4 t, V4 c, const double* d2, double* out,
                                                  std::size_t m) {
  const I4 good = (t >= splat(0.0)) & (t <= splat(kTLimit));
  if (m == 4 && (good[0] & good[1] & good[2] & good[3]) != 0) {
    __builtin_memcpy(out, &c, sizeof c);
    return;
  }
  for (std::size_t i = 0; i < m; ++i)
    out[i] = good[i] ? c[i] : county_covariance(std::sqrt(d2[i]));
}

#ifdef FYLK_VECTOR_X86
inline __attribute__((always_inline)) V4 load4(const double* d2, std::size_t m) {
  V4 v = splat(0.0);
  if (m == 4)
    __builtin_memcpy(&v, d2, sizeof v);
  else
    for (std::size_t i = 0; i < m; ++i) v[i] = d2[i];
  return v;
}

// The covariances of the values t (n of them, rounded up to a multiple of
// 4 readable), eight a round as two independent groups of four: the chain of
// one group is long (reduction, polynomials), and the processor works on the
// other meanwhile.
inline __attribute__((always_inline)) void covariances_of_t(const double* t, const double* d2,
                                                            double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const V4 t0 = load4(t + i, 4);
    const V4 t1 = load4(t + i + 4, 4);
    const V4 c0 = covariance_of_t(t0);
    const V4 c1 = covariance_of_t(t1);
    finish(t0, c0, d2 + i, out + i, 4);
    finish(t1, c1, d2 + i + 4, out + i + 4, 4);
  }
  for (; i < n; i += 4) {
    const V4 t0 = load4(t + i, 4);
    finish(t0, covariance_of_t(t0), d2 + i, out + i, std::min<std::size_t>(4, n - i));
  }
}

// Room for the values t of one call (at most 190 pairs), in blocks of 4.
constexpr std::size_t kMaxValues = 192;

void covariances_generic(const double* d2, double* out, std::size_t n) {
  for (std::size_t i0 = 0; i0 < n; i0 += kMaxValues) {
    const std::size_t m = std::min(kMaxValues, n - i0);
    alignas(32) std::array<double, kMaxValues> t;
    for (std::size_t i = 0; i < m; i += 4) {
      const V4 v = load4(d2 + i0 + i, std::min<std::size_t>(4, m - i));
      const __m128d lo = _mm_sqrt_pd(_mm_set_pd(v[1], v[0]));
      const __m128d hi = _mm_sqrt_pd(_mm_set_pd(v[3], v[2]));
      const V4 d{lo[0], lo[1], hi[0], hi[1]};
      const V4 tv = d * splat(kTPerDegree);
      __builtin_memcpy(t.data() + i, &tv, sizeof tv);
    }
    covariances_of_t(t.data(), d2 + i0, out + i0, m);
  }
}

__attribute__((target("avx2,fma"))) void covariances_avx2(const double* d2, double* out,
                                                          std::size_t n) {
  for (std::size_t i0 = 0; i0 < n; i0 += kMaxValues) {
    const std::size_t m = std::min(kMaxValues, n - i0);
    alignas(32) std::array<double, kMaxValues> t;
    for (std::size_t i = 0; i < m; i += 4) {
      const V4 v = load4(d2 + i0 + i, std::min<std::size_t>(4, m - i));
      const V4 tv = (V4)_mm256_sqrt_pd((__m256d)v) * splat(kTPerDegree);
      __builtin_memcpy(t.data() + i, &tv, sizeof tv);
    }
    covariances_of_t(t.data(), d2 + i0, out + i0, m);
  }
}
#endif

}  // namespace

VectorIsa best_vector_isa() {
#ifdef FYLK_VECTOR_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorIsa::avx2_fma;
#endif
  return VectorIsa::generic;
}

void county_covariances_of_squares(const double* d2, double* out, std::size_t n, VectorIsa isa) {
#ifdef FYLK_VECTOR_X86
  if (isa == VectorIsa::avx2_fma)
    covariances_avx2(d2, out, n);
  else
    covariances_generic(d2, out, n);
#else
  (void)isa;
  for (std::size_t i = 0; i < n; ++i) out[i] = county_covariance(std::sqrt(d2[i]));
#endif
}

}  // namespace fylk
