// county_link_forward and county_link_backward: the links of the chain that
// join ED50 and MRB 1948 to EUREF89 through the national formula and the
// county formula traw of the deliverable.
//
// Forward: ED50 geographic is projected to ED50 UTM (zone 32 south of about
// 63.4 deg N, where only zone 32 enters the national formula), carried into
// the zone of the national formula, converted to a national axis, then to
// MRB 1948 geographic and through traw to EUREF89 geographic.  Backward walks
// the same path down from EUREF89 geographic.  Every intermediate position is
// recorded in the chain's result table.
//
// A wanted axis outside the eight axes is refused with 77 (the axis tables
// have no such row), where the design would index past them.
#include "county_link.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "change_axis.hpp"
#include "grid_constants.hpp"
#include "national_formula.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kNoAxisForLongitude = 76;

// Eastern limits of axes 1..8 for the backward automatic axis, in 10'
// units east of Oslo (the last limit reaches further than the forward
// choice's 125).
constexpr std::array<double, 8> kBackwardAxisLimit10{-21, -7, 7.5, 26, 49, 73, 97.5, 130};

// Latitude south of which the national formula takes only zone 32, and the
// latitude south of which the automatic backward axis is at most 3.
constexpr double kZone32Latitude = 1.107;
constexpr double kAxis3Latitude = 1.1112;
constexpr double kAxis3Northing = 631270;
constexpr double kAxisChangeEasting = 180000;

void record(ChainResults& results, int slot, double a, double b, double c) {
  results.slot[static_cast<std::size_t>(slot)] = {a, b, c};
}

double zone_meridian(std::int32_t zone, double deg_per_rad) {
  return ((zone - 31) * 6 + 3) / deg_per_rad;
}

// trunc(v) within [lo, hi]; a NaN gives lo.
std::int32_t trunc_within(double v, std::int32_t lo, std::int32_t hi) {
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<std::int32_t>(std::trunc(v));
}

// The zone of ED50 UTM in which the national formula takes a point.
std::int32_t national_formula_zone(std::int32_t z, double x, double y) {
  if (x < 7032000) return 32;
  if (z == 33) {
    if (y > 702500) return 34;
    if (y < 297500) return 32;
  } else if (z == 34) {
    if (y > 630000) return 35;
    if (y < 370000) return 33;
  } else if (z == 35) {
    if (y < 312000) return 34;
  }
  return z;
}

// Steps from a national position on axis a onward (forward).
std::int32_t forward_from_axis(CountyLinkCall& c, std::int32_t a, double x, double y);
std::int32_t forward_from_geographic(CountyLinkCall& c, double lat, double lon);

std::int32_t forward_from_utm(CountyLinkCall& c, std::int32_t z, double x, double y) {
  const std::int32_t zn = national_formula_zone(z, x, y);
  if (zn != z) {
    if (const std::int32_t err = change_axis(z, zn, x, y, x, y)) return err;
  }
  std::int32_t q = c.wanted > 10 ? 0 : c.wanted;
  double xn = 0, yn = 0;
  if (const std::int32_t err = national_formula(zn, q, x, y, xn, yn)) return err;
  record(c.results, 4, xn, yn, q);
  return forward_from_axis(c, q, xn, yn);
}

std::int32_t forward_from_axis(CountyLinkCall& c, std::int32_t a, double x, double y) {
  if (c.target == 4) {
    if (c.wanted < 0 || c.wanted > 8) return kBadWantedZone;
    std::int32_t err = 0;
    if (c.wanted == 0) {
      err = choose_national_axis(a, c.wanted, x, y, c.x_out, c.y_out);
    } else if (c.wanted != a) {
      err = change_axis(a, c.wanted, x, y, c.x_out, c.y_out);
    } else {
      c.x_out = x;
      c.y_out = y;
    }
    record(c.results, 9, c.x_out, c.y_out, c.wanted);
    return err;
  }
  if (!valid_axis(a)) return kBadWantedZone;
  double lat = 0, dlon = 0;
  if (const std::int32_t err = tm_project(1, 2, x, y, lat, dlon)) return err;
  const double lon = axis_meridian10(a) / kTenMinPerRad + dlon + kOsloForward;
  record(c.results, 5, lat, lon, 0);
  if (c.target == 5) {
    c.x_out = lat;
    c.y_out = lon;
    return 0;
  }
  return forward_from_geographic(c, lat, lon);
}

std::int32_t forward_from_geographic(CountyLinkCall& c, double lat, double lon) {
  double lat_out = 0, lon_out = 0;
  const std::int32_t err = traw(0, lat, lon, lat_out, lon_out, c.pass);
  if (err > 0) return err;
  c.x_out = lat_out;
  c.y_out = lon_out;
  c.target = 6;
  record(c.results, 6, lat_out, lon_out, 0);
  return err;
}

}  // namespace

std::int32_t county_link_forward(CountyLinkCall c) {
  switch (c.type) {
    case 2: {
      const double lat = c.x, lon = c.y;
      std::int32_t z = trunc_within(lon * kSixDegPerRad + 31, 32, 35);
      if (lat < kZone32Latitude && c.target != 3) z = 32;
      double x = 0, y = 0;
      if (const std::int32_t err = tm_project(2, 1, lat, lon - zone_meridian(z, kDegPerRad), x, y))
        return err;
      record(c.results, 3, x, y, z);
      return forward_from_utm(c, z, x, y);
    }
    case 3:
      return forward_from_utm(c, c.number, c.x, c.y);
    case 4:
      return forward_from_axis(c, c.number, c.x, c.y);
    case 5:
      return forward_from_geographic(c, c.x, c.y);
    default:
      return kBadWantedZone;
  }
}

namespace {

std::int32_t backward_from_axis(CountyLinkCall& c, std::int32_t a, double x, double y,
                                std::int32_t r) {
  if (!valid_axis(a)) return kBadWantedZone;
  std::int32_t a1 = a;
  if (std::fabs(y) > kAxisChangeEasting) a1 = y >= 0 ? std::min(a + 1, 8) : std::max(a - 1, 1);
  if (a >= 4 && x < kAxis3Northing) a1 = 3;
  if (a1 != a) {
    if (const std::int32_t err = change_axis(a, a1, x, y, x, y)) return err;
  }
  std::int32_t z = 0;
  double ux = 0, uy = 0;
  if (const std::int32_t err = national_formula(a1, z, x, y, ux, uy)) return err;
  record(c.results, 3, ux, uy, z);

  if (c.target == 3) {
    if (c.wanted == z) {
      c.x_out = ux;
      c.y_out = uy;
    } else if (c.wanted == 0) {
      normalise_utm_zone(1, z, c.wanted, ux, uy, c.x_out, c.y_out);
    } else {
      if (const std::int32_t err = change_axis(z, c.wanted, ux, uy, c.x_out, c.y_out)) return err;
    }
    record(c.results, 3, c.x_out, c.y_out, c.wanted);
    return r;
  }
  double lat = 0, dlon = 0;
  if (const std::int32_t err = tm_project(2, 2, ux, uy, lat, dlon)) return err;
  c.x_out = lat;
  c.y_out = zone_meridian(z, kDegPerRadBackward) + dlon;
  c.target = 2;
  return r;
}

std::int32_t backward_from_geographic(CountyLinkCall& c, double lat, double lon, std::int32_t r) {
  const double lon_oslo = lon - kOsloBackward;
  std::int32_t a = 0;
  if (c.wanted >= 1 && c.wanted <= 9) {
    a = c.wanted;
    if (!valid_axis(a)) return kBadWantedZone;
  } else {
    const double lon10 = kTenMinPerRad * lon_oslo;
    for (std::int32_t k = 1; k <= 8 && a == 0; ++k)
      if (kBackwardAxisLimit10[static_cast<std::size_t>(k - 1)] > lon10) a = k;
    if (a == 0) return kNoAxisForLongitude;
    if (lat < kAxis3Latitude && a > 3) a = 3;
  }
  double x = 0, y = 0;
  if (const std::int32_t err = tm_project(1, 1, lat, lon_oslo - axis_meridian10(a) / kTenMinPerRad, x, y))
    return err;
  record(c.results, 4, x, y, a);
  if (c.target == 4) {
    c.wanted = a;
    c.x_out = x;
    c.y_out = y;
    return r;
  }
  return backward_from_axis(c, a, x, y, r);
}

}  // namespace

std::int32_t county_link_backward(CountyLinkCall c) {
  switch (c.type) {
    case 6: {
      double lat = 0, lon = 0;
      const std::int32_t r = traw(1, c.x, c.y, lat, lon, c.pass);
      if (r > 0) return r;
      record(c.results, 5, lat, lon, 0);
      if (c.target == 5) {
        c.x_out = lat;
        c.y_out = lon;
        return r;
      }
      return backward_from_geographic(c, lat, lon, r);
    }
    case 5:
      return backward_from_geographic(c, c.x, c.y, 0);
    case 4:
      return backward_from_axis(c, c.number, c.x, c.y, 0);
    default:
      return kBadWantedZone;
  }
}

}  // namespace fylk
