// tmseries: computes the power-series coefficients that tm_project sums near
// the centre of each grid, and prints them as a C++ header.
//
// usage: tmseries [--rings N] [--angles N] [--rounds N]
//   tmseries > commonlandsformel/tm_series_coefficients.hpp
// (defaults 120 rings, 180 angles, 40 rounds; the header's first line names
// the arguments used).
//
// What is expanded.  tm_project's series variable is w = U + iV,
//   forward  U = (Q - Q0)/2, V = lambda/2,   F(w) = (x + i (y - FE)) / Ks,
//   inverse  U = (x - x0)/S, V = (y - FE)/S, F(w) = Q + i lambda,
// with Q the isometric latitude, x the northing of the grid (from 58 deg N
// on the national axes) and the grid constants of tm_project.  F is
// evaluated with the kernel's own tm_rigorous, the path that serves every
// point outside the series, so that the two paths meet.  Forward, the
// latitude of Q is the exact inverse of the kernel's isometric_latitude
// (Newton's method to the last bit); inverse, Q is formed with the
// eccentricity that latitude_from_isometric uses.
//
// Method.
//  1. gamma(0)..gamma(3) are the Taylor coefficients of F at the centre, by
//     the discrete Cauchy integral
//       gamma_j = 1/(N r^j) sum_m F(r e^{i t_m}) e^{-i j t_m},  t_m = 2 pi m/N,
//     on a small circle (r = 0.03, N = 64), where tm_rigorous is analytic to
//     rounding: the aliasing gamma_{j+N} r^N and the rounding 1e-16/r^j are
//     both far below 1e-10.  The series is thus exact to third order at the
//     centre, where the points crowd.
//  2. The higher coefficients are fitted: they minimise the largest weighted
//     difference on the ground between the series, summed with exactly the
//     powers that tm_project sums at each point (n + 3 coefficients,
//     n = trunc(n0 + n1 |w|^2)), and F, over the part of the disk that the
//     series serves (the limit on |w|^2, and n + 3 within the segment).
//     A fit, not the Taylor series: the truncation at n + 3 terms and
//     tm_rigorous's own departure from conformality far from the central
//     meridian are absorbed where they matter, and the growing term count
//     is respected sample by sample.  The minimax problem is solved by
//     Lawson's iteratively reweighted least squares on samples at equal
//     areas of the disk plus a 0.25 deg grid over Norway.
//  3. The weights are tolerances: 0.01 mm in 57..72 deg N within 6 deg of
//     the central meridian, 1 mm elsewhere within 9 deg, and beyond that a
//     tolerance per segment (0.2 to 5 m), where tm_rigorous is no longer
//     conformal (its difference from an exact transverse Mercator reaches
//     metres at the edge of the forward disks, 40 to 50 deg from the central
//     meridian), so that no analytic series can follow it there.
// The header records, per segment, the agreement with tm_rigorous reached.
// The forward GRS80 segment has 20 coefficients: with its limit 0.11 the
// term count never exceeds 20.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "grid_constants.hpp"
#include "meridian.hpp"
#include "tm_project.hpp"

namespace {

using fylk::ellipsoid;
using cplx = std::complex<double>;

// Grid constants, as in tm_project.
struct Grid {
  double k0;
  double false_easting;
  double northing_origin;
  double q0;
  double ks;
  double x0;
  double s;
};

constexpr Grid kGrids[3] = {
    {1.0, 0.0, fylk::kNorthing58, 1.500394111116, 12754984.0352, 779975.11661, 3000000.0},
    {fylk::kUtmScale, fylk::kUtmFalseEasting, 0.0, 1.50035017709, 12751673.2896, 7208634.84098,
     2998800.0},
    {fylk::kUtmScale, fylk::kUtmFalseEasting, 0.0, 1.500375911195, 7208454.5815, 6985589.2151,
     3498600.0},
};

struct Segment {
  const char* name;
  bool forward;
  int k;
  double limit;
  double n0;
  double n1;
  int length;
  double far_tolerance;  // tolerance of the fit beyond kNearLon (m)
};

constexpr Segment kSegments[6] = {
    {"kTmSeriesForwardBessel", true, 1, 0.14, 10.0, 29.0, 15, 1.0},
    {"kTmSeriesForwardInternational", true, 2, 0.2, 8.0, 106.0, 31, 5.0},
    {"kTmSeriesForwardGrs80", true, 3, 0.11, 11.0, 59.0, 22, 1.0},
    {"kTmSeriesInverseBessel", false, 1, 0.11, 12.0, 85.0, 22, 0.2},
    {"kTmSeriesInverseInternational", false, 2, 0.2, 12.0, 92.0, 30, 0.2},
    {"kTmSeriesInverseGrs80", false, 3, 0.26, 12.0, 109.0, 41, 0.2},
};

// Tolerances (m) that weigh the fit: tightest in the Norwegian domain
// (57..72 deg N, 6 deg from the central meridian), looser elsewhere within
// kNearLon of the central meridian, loosest beyond, where tm_rigorous itself
// departs from a conformal map (by 0.8 mm at 16 deg and 13 mm at 24 deg from
// the central meridian at 65 deg N, by metres at the edge of the disks).
constexpr double kNorwayLatMin = 57.0;
constexpr double kNorwayLatMax = 72.0;
constexpr double kNorwayLon = 6.0;
constexpr double kNorwayTolerance = 1e-5;
constexpr double kNearLon = 9.0;
constexpr double kNearTolerance = 1e-3;

// Taylor coefficients kept exact, and the small circle they are computed on.
constexpr int kFixed = 4;
constexpr double kTaylorRadius = 0.03;
constexpr int kTaylorPoints = 64;

// The latitude whose isometric latitude (as isometric_latitude computes it)
// is q: Newton's method, dQ/dphi = (1 - e^2) / ((1 - e^2 sin^2 phi) cos phi).
double exact_latitude(double q, int k) {
  const double e = ellipsoid(k).e_isometric;
  const double e2 = e * e;
  double phi = 2.0 * std::atan(std::exp(q)) - std::numbers::pi / 2;  // the sphere's
  for (int i = 0; i < 20; ++i) {
    const double s = std::sin(phi);
    const double step = (fylk::isometric_latitude(phi, k) - q) * (1.0 - e2 * s * s) *
                        std::cos(phi) / (1.0 - e2);
    phi -= step;
    if (std::abs(step) < 1e-17) break;
  }
  return phi;
}

// Isometric latitude with the eccentricity of latitude_from_isometric.
double isometric_inverse_e(double phi, int k) {
  const double s = std::sin(phi);
  const double e = ellipsoid(k).e_inverse;
  return 0.5 * (std::log((1.0 + s) / (1.0 - s)) + e * std::log((1.0 - e * s) / (1.0 + e * s)));
}

cplx expanded_function(const Segment& seg, cplx w) {
  const Grid& g = kGrids[seg.k - 1];
  const fylk::Ellipsoid& el = ellipsoid(seg.k);
  if (seg.forward) {
    double phi = exact_latitude(g.q0 + 2.0 * w.real(), seg.k);
    double lam = 2.0 * w.imag();
    double x = 0.0;
    double y = 0.0;
    fylk::tm_rigorous(el.a, el.f, 0, g.k0, g.false_easting, phi, lam, x, y);
    return {(x - g.northing_origin) / g.ks, (y - g.false_easting) / g.ks};
  }
  double x = g.x0 + g.s * w.real() + g.northing_origin;
  double y = g.false_easting + g.s * w.imag();
  double phi = 0.0;
  double lam = 0.0;
  fylk::tm_rigorous(el.a, el.f, 1, g.k0, g.false_easting, phi, lam, x, y);
  return {isometric_inverse_e(phi, seg.k), lam};
}

// Taylor coefficients gamma_0..gamma_{count-1} at the centre by the discrete
// Cauchy integral on a small circle, where tm_rigorous is analytic to
// rounding: gamma_j = 1/(N r^j) sum_m F(r e^{i t_m}) e^{-i j t_m}.
std::vector<double> taylor_coefficients(const Segment& seg, int count) {
  constexpr double r = kTaylorRadius;
  constexpr int points = kTaylorPoints;
  std::vector<double> gamma;
  for (int j = 0; j < count; ++j) {
    cplx sum = 0.0;
    for (int m = 0; m < points; ++m)
      sum += expanded_function(seg, std::polar(r, 2.0 * std::numbers::pi * m / points)) *
             std::polar(1.0, -2.0 * std::numbers::pi * ((j * m) % points) / points);
    gamma.push_back(sum.real() / (points * std::pow(r, j)));
  }
  return gamma;
}

// Ground metres per unit of F at w (weights of the fit): Ks forward; inverse
// N cos(phi), the length of a unit of Q + i lambda on the ground.
double ground_scale(const Segment& seg, cplx f) {
  if (seg.forward) return kGrids[seg.k - 1].ks;
  const fylk::Ellipsoid& el = ellipsoid(seg.k);
  const double phi = exact_latitude(f.real(), seg.k);
  const double s = std::sin(phi);
  return el.a * std::cos(phi) / std::sqrt(1.0 - (2.0 - el.f) * el.f * s * s);
}

// Highest power that tm_project sums at |w|^2 = w2, or -1 where the point
// is not served by the series.
int served_degree(const Segment& seg, double w2) {
  if (!(w2 < seg.limit)) return -1;
  const int degree = static_cast<int>(seg.n0 + seg.n1 * w2) + 2;
  return degree < seg.length ? degree : -1;
}

// Solves the symmetric positive definite system g c = rhs (lower triangle of
// g filled) by Cholesky's method.
std::vector<double> solve_cholesky(std::vector<double> g, std::vector<double> c) {
  const std::size_t n = c.size();
  for (std::size_t j = 0; j < n; ++j) {
    double d = g[j * n + j];
    for (std::size_t p = 0; p < j; ++p) d -= g[j * n + p] * g[j * n + p];
    g[j * n + j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < n; ++i) {
      double v = g[i * n + j];
      for (std::size_t p = 0; p < j; ++p) v -= g[i * n + p] * g[j * n + p];
      g[i * n + j] = v / g[j * n + j];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t p = 0; p < i; ++p) c[i] -= g[i * n + p] * c[p];
    c[i] /= g[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t p = i + 1; p < n; ++p) c[i] -= g[p * n + i] * c[p];
    c[i] /= g[i * n + i];
  }
  return c;
}

// The served part of the disk: its largest |w|^2 and the highest power.
struct ServedDomain {
  double w2_max = 0.0;
  int top = 0;
};

ServedDomain served_domain(const Segment& seg) {
  ServedDomain d;
  for (double w2 = 0.0; w2 < seg.limit; w2 += 1e-7) {
    const int degree = served_degree(seg, w2);
    if (degree < 0) continue;
    d.w2_max = w2;
    d.top = std::max(d.top, degree);
  }
  return d;
}

// The series as tm_project sums it.
cplx sum_series(const std::vector<double>& gamma, cplx w, int degree) {
  cplx z = gamma[static_cast<std::size_t>(degree)];
  for (int j = degree - 1; j >= 0; --j) z = z * w + gamma[static_cast<std::size_t>(j)];
  return z;
}

// One point of the fit: where, the value of F, metres per unit of F, the
// highest power summed there, and whether it lies in the Norwegian domain.
struct Sample {
  cplx w;
  cplx f;
  double scale;
  int degree;
  bool norway;
  bool near;  // within kNearLon of the central meridian
};

constexpr double kDeg = std::numbers::pi / 180.0;

bool in_norway(double lat, double lon) {
  return lat >= kNorwayLatMin * kDeg && lat <= kNorwayLatMax * kDeg &&
         std::abs(lon) <= kNorwayLon * kDeg;
}

Sample make_sample(const Segment& seg, cplx w) {
  Sample p{w, expanded_function(seg, w), 0.0, served_degree(seg, std::norm(w)), false, false};
  p.scale = ground_scale(seg, p.f);
  const double lat = seg.forward ? exact_latitude(kGrids[seg.k - 1].q0 + 2.0 * w.real(), seg.k)
                                 : exact_latitude(p.f.real(), seg.k);
  const double lon = seg.forward ? 2.0 * w.imag() : p.f.imag();
  p.norway = in_norway(lat, lon);
  p.near = std::abs(lon) <= kNearLon * kDeg;
  return p;
}

// The served disk on rings equally spaced in |w|^2 (equal areas) at equally
// spaced angles, and the Norwegian domain on a grid of latitude and
// longitude (mapped to w through tm_rigorous).
std::vector<Sample> samples(const Segment& seg, int rings, int angles, double step_deg) {
  const ServedDomain dom = served_domain(seg);
  std::vector<Sample> out;
  for (int i = 0; i < rings; ++i) {
    const double r = std::sqrt(dom.w2_max * (i + 0.5) / rings);
    for (int m = 0; m < angles; ++m)
      out.push_back(make_sample(seg, std::polar(r, 2.0 * std::numbers::pi * (m + 0.5) / angles)));
  }
  const Grid& g = kGrids[seg.k - 1];
  const fylk::Ellipsoid& el = ellipsoid(seg.k);
  for (double lat = kNorwayLatMin; lat <= kNorwayLatMax + 1e-9; lat += step_deg) {
    for (double lon = -kNorwayLon; lon <= kNorwayLon + 1e-9; lon += step_deg) {
      cplx w;
      if (seg.forward) {
        w = {0.5 * (fylk::isometric_latitude(lat * kDeg, seg.k) - g.q0), 0.5 * lon * kDeg};
      } else {
        double phi = lat * kDeg;
        double lam = lon * kDeg;
        double x = 0.0;
        double y = 0.0;
        fylk::tm_rigorous(el.a, el.f, 0, g.k0, g.false_easting, phi, lam, x, y);
        w = {(x - g.northing_origin - g.x0) / g.s, (y - g.false_easting) / g.s};
      }
      if (served_degree(seg, std::norm(w)) < 0) continue;
      Sample p = make_sample(seg, w);
      p.norway = p.near = true;
      out.push_back(p);
    }
  }
  return out;
}

// Largest difference on the ground (m) between the series and F over the
// served disk, within kNearLon of the central meridian, and over the
// Norwegian domain.
struct Agreement {
  double domain = 0.0;
  double near = 0.0;
  double norway = 0.0;
};

Agreement agreement(const std::vector<Sample>& pts, const std::vector<double>& gamma) {
  Agreement a;
  for (const Sample& p : pts) {
    const double d = std::abs(sum_series(gamma, p.w, p.degree) - p.f) * p.scale;
    a.domain = std::max(a.domain, d);
    if (p.near) a.near = std::max(a.near, d);
    if (p.norway) a.norway = std::max(a.norway, d);
  }
  return a;
}

double tolerance(const Segment& seg, const Sample& p) {
  if (p.norway) return kNorwayTolerance;
  return p.near ? kNearTolerance : seg.far_tolerance;
}

// gamma_0 .. gamma_{kFixed-1} are the Taylor coefficients; the others
// minimise the largest weighted difference on the ground between the
// series, summed with the powers tm_project sums at each sample, and F:
// each sample weighed by its tolerance.  The minimax problem is solved by Lawson's
// iteratively reweighted least squares; each least-squares step solves the
// normal equations in the unknowns gamma_j r^j (r the radius of the served
// disk, so that the monomials are of order one and nearly orthogonal).
std::vector<double> fitted_coefficients(const Segment& seg, const std::vector<Sample>& pts,
                                        int rounds) {
  const ServedDomain dom = served_domain(seg);
  const double r = std::sqrt(dom.w2_max);
  std::vector<double> fixed = taylor_coefficients(seg, kFixed);
  const auto n = static_cast<std::size_t>(dom.top + 1 - kFixed);

  // Rows of the least-squares problem, scaled to tolerance units.
  std::vector<std::vector<cplx>> rows;
  std::vector<cplx> targets;
  for (const Sample& p : pts) {
    const double unit = p.scale / tolerance(seg, p);
    std::vector<cplx> row(static_cast<std::size_t>(p.degree + 1 - kFixed));
    cplx power = std::pow(p.w / r, kFixed);
    for (cplx& v : row) {
      v = power * unit;
      power *= p.w / r;
    }
    rows.push_back(std::move(row));
    targets.push_back((p.f - sum_series(fixed, p.w, kFixed - 1)) * unit);
  }

  std::vector<double> weight(rows.size(), 1.0);
  std::vector<double> c(n, 0.0);
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> gram(n * n, 0.0);
    std::vector<double> rhs(n, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<cplx>& row = rows[i];
      for (std::size_t a = 0; a < row.size(); ++a) {
        rhs[a] += weight[i] * (row[a].real() * targets[i].real() + row[a].imag() * targets[i].imag());
        for (std::size_t b = 0; b <= a; ++b)
          gram[a * n + b] +=
              weight[i] * (row[a].real() * row[b].real() + row[a].imag() * row[b].imag());
      }
    }
    c = solve_cholesky(gram, rhs);
    // Lawson's update: weights grow where the weighted error is large.
    double total = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      cplx fit = 0.0;
      for (std::size_t a = 0; a < rows[i].size(); ++a) fit += c[a] * rows[i][a];
      weight[i] *= std::abs(fit - targets[i]);
      total += weight[i];
    }
    for (double& v : weight) v /= total;
  }
  for (std::size_t j = 0; j < n; ++j)
    fixed.push_back(c[j] / std::pow(r, static_cast<double>(j) + kFixed));
  return fixed;
}

}  // namespace

int main(int argc, char** argv) {
  int rings = 120;
  int angles = 180;
  int rounds = 40;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rings") == 0 && i + 1 < argc) {
      rings = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--angles") == 0 && i + 1 < argc) {
      angles = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: tmseries [--rings N] [--angles N] [--rounds N]\n");
      return 2;
    }
  }
  if (rings < 20 || angles < 36 || rounds < 1) {
    std::fprintf(stderr, "tmseries: at least 20 rings, 36 angles and 1 round\n");
    return 2;
  }

  std::printf("// Generated by generators/tmseries/tmseries --rings %d --angles %d --rounds %d; do not edit.\n",
              rings, angles, rounds);
  std::printf(
      "//\n"
      "// Power-series coefficients of tm_project: gamma(j) multiplies w^j.  gamma(0)..\n"
      "// gamma(3) are the Taylor coefficients of tm_rigorous in w; the others are\n"
      "// fitted to tm_rigorous over the part of the disk the series serves (see the\n"
      "// generator for the method and the agreement reached).\n"
      "#pragma once\n\n#include <array>\n\nnamespace fylk {\n");
  for (const Segment& seg : kSegments) {
    const std::vector<Sample> fit_points = samples(seg, rings, angles, 0.25);
    const std::vector<double> gamma = fitted_coefficients(seg, fit_points, rounds);
    const Agreement a = agreement(samples(seg, 2 * rings + 1, 2 * angles + 1, 0.1), gamma);
    std::fprintf(stderr, "%-30s %2zu coefficients: Norway %7.4f mm, within %g deg %7.3f mm, disk %9.1f mm\n",
                 seg.name, gamma.size(), 1e3 * a.norway, kNearLon, 1e3 * a.near, 1e3 * a.domain);
    std::printf("\n// %s, ellipsoid %d, series while |w|^2 < %g.  Largest difference from\n"
                "// tm_rigorous: %.4f mm within 57-72 deg N and 6 deg of the central meridian,\n"
                "// %.3f mm elsewhere within %g deg of it, %.1f mm over the whole served disk.\n",
                seg.forward ? "Forward" : "Inverse", seg.k, seg.limit, 1e3 * a.norway,
                1e3 * a.near, kNearLon, 1e3 * a.domain);
    std::printf("inline constexpr std::array<double, %zu> %s{\n", gamma.size(), seg.name);
    for (const double v : gamma) std::printf("    %.17g,\n", v);
    std::printf("};\n");
  }
  std::printf("\n}  // namespace fylk\n");
  return 0;
}
