// normalise_utm_zone: moves a UTM position into the zone its longitude lies
// in, and applies the Norwegian exceptions to the six-degree zones.
//
// Method.  The meridians 3, 9 and 15 deg east of the zone's central meridian
// are held as eastings B(q), B2(q), B3(q), quartic polynomials in
// q = (x * 1e-5)^2 (the northing in units of 100 km, squared), one set per
// datum; by symmetry 1000000 - B, - B2, - B3 are the meridians to the west.
// A point beyond one of them is carried one, two or three zones on with
// change_axis, and the test is repeated in the new zone.  Then:
//   - the widened zone 32 (56 deg N to 64 deg N): a point of zone 31 east of
//     its central meridian, between the two parallels, goes to zone 32;
//   - north of 72 deg N zones 32, 34 and 36 are not used: a point in one of
//     them goes to the zone on its side of the central meridian.
// The parallels are polynomials in the easting.  The border curves agree
// with the zone borders to the millimetre; every change of zone is made by
// change_axis, with its accuracy.
//
// Ending.  In exact arithmetic the zone sequence only moves one way; near a
// border the curves and the neighbour polynomials, which agree only to
// millimetres, may send a point back the way it came, and then the point
// stays in the zone it has reached.  A zone change that change_axis refuses
// (beyond zones 1..60) or a non-finite position (whose curve tests all fail)
// ends the repetition too, and it never takes more than kMaxRounds rounds.
#include <array>

#include "change_axis.hpp"
#include "grid_constants.hpp"

namespace fylk {
namespace {

// e0 + e1 q + e2 q^2 + e3 q^3 + e4 q^4.
struct Quartic {
  std::array<double, 5> e;
  double operator()(double q) const {
    return (((e[4] * q + e[3]) * q + e[2]) * q + e[1]) * q + e[0];
  }
};

// a2 d^2 + a1 d + a0 with d = (y - 500000)^2: the northing of a parallel.
struct Parallel {
  double a2, a1, a0;
  double operator()(double y) const {
    const double d = (y - 500000.0) * (y - 500000.0);
    return (a2 * d + a1) * d + a0;
  }
};

struct DatumCurves {
  Quartic east_south;  // meridian 3 deg east, x < 5000000
  Quartic east_north;  // meridian 3 deg east, x >= 5000000
  Quartic east9;       // meridian 9 deg east
  Quartic east15;      // meridian 15 deg east
  Parallel north56, north64;
  Quartic north72;  // in q = (Y * 1e-5)^2, Y the easting folded east of the meridian
};

constexpr std::array<DatumCurves, 2> kCurves{{
    // ED50
    {{{833991.7039, -41.320585, 0.00086889395, -8.5600035e-09, 8.6186e-14}},
     {{833990.149, -41.3184567, 0.00086780526, -8.307587e-09, 6.3431e-14}},
     {{1505686.6, -123.518632, 0.0024328518, -1.270855e-08, -1.38452e-13}},
     {{2188736.43, -204.393026, 0.0034925183, 1.721445e-08, -1.187037e-12}},
     {1.804e-21, 1.15995e-07, 6206216.607},
     {4.461e-21, 1.603498e-07, 7097189.337},
     {{8010310.189, -2017.78261, 61.8392411, -0.6825616, 0.0033278246}}},
    // EUREF89
    {{{833978.557, -41.321033, 0.00086884672, -8.549834e-09, 8.5423e-14}},
     {{833977.0, -41.3189026, 0.00086776102, -8.30012e-09, 6.3194e-14}},
     {{1505646.875, -123.51983642578125, 0.0024324517, -1.254059e-08, -1.59869e-13}},
     {{2188659.41, -204.395354, 0.0034929414, 1.703809e-08, -1.171478e-12}},
     {1.803e-21, 1.160008e-07, 6206079.587},
     {4.455e-21, 1.603581e-07, 7097014.162},
     {{8010094.0411, -2017.92338, 61.8440124, -0.6826267, 0.0033282072}}},
}};

constexpr double kCurveSplit = 5000000.0;   // the B curve changes here
constexpr double kArcticNorthing = 8010094.0;  // no 72 deg N test south of this
constexpr double kMirror = 1000000.0;
// UTM zones, raised by 100 for EUREF89.
constexpr std::int32_t kFirstZone = 1;
constexpr std::int32_t kLastZone = 60;
// A zone sequence that only moves one way crosses at most 60 zones.
constexpr int kMaxRounds = 60;

// Zones to move: +-1, +-2, +-3 beyond the meridians 3, 9, 15 deg from the
// central meridian, 0 inside the zone.
std::int32_t zone_step(const DatumCurves& c, double x, double y) {
  const double q = (x * 1e-5) * (x * 1e-5);
  const double b = x < kCurveSplit ? c.east_south(q) : c.east_north(q);
  const double w = kMirror - b;
  std::int32_t s = 0;
  if (y > b) {
    s = 1;
    if (y > c.east9(q)) {
      s = 2;
      if (y > c.east15(q)) s = 3;
    }
  }
  if (y < w) {
    s = -1;
    if (y < kMirror - c.east9(q)) {
      s = -2;
      if (y < kMirror - c.east15(q)) s = -3;
    }
  }
  return s;
}

// Moves (x, y) from zone `from` to zone `to`; false when change_axis refuses.
bool move(std::int32_t from, std::int32_t to, double& x, double& y, double& x_out,
          double& y_out) {
  double xn = 0.0, yn = 0.0;
  if (change_axis(from, to, x, y, xn, yn) != 0) return false;
  x = x_out = xn;
  y = y_out = yn;
  return true;
}

}  // namespace

void normalise_utm_zone(std::int32_t datum, std::int32_t zone, std::int32_t& zone_out,
                        double& x, double& y, double& x_out, double& y_out) {
  x_out = x;
  y_out = y;
  zone_out = zone;
  if (datum != 1 && datum != 2) return;
  const DatumCurves& c = kCurves[datum - 1];
  const std::int32_t base = datum == 2 ? 100 : 0;
  if (zone < base + kFirstZone || zone > base + kLastZone) return;

  std::int32_t zc = zone;
  std::int32_t last_step = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    const std::int32_t s = zone_step(c, x, y);
    if (s == 0 || (last_step != 0 && (s > 0) != (last_step > 0))) break;
    if (!move(zc, zc + s, x, y, x_out, y_out)) break;
    zc += s;
    last_step = s;
  }
  zone_out = zc;

  // The widened zone 32.
  if (zc == base + 31) {
    if (c.north56(y) <= x && x <= c.north64(y) && y > kUtmFalseEasting) {
      if (move(zc, zc + 1, x, y, x_out, y_out)) zone_out = zc + 1;
    }
    return;
  }

  // North of 72 deg N.
  if (x >= kArcticNorthing && (zc == base + 32 || zc == base + 34 || zc == base + 36)) {
    const bool east = y >= kUtmFalseEasting;
    const double folded = east ? y : kMirror - y;
    const double q = (folded * 1e-5) * (folded * 1e-5);
    if (x >= c.north72(q)) {
      const std::int32_t target = east ? zc + 1 : zc - 1;
      if (move(zc, target, x, y, x_out, y_out)) zone_out = target;
    }
  }
}

}  // namespace fylk
