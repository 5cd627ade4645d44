// chain_forward and chain_backward: the executors that carry a position
// along the line of system types
//   ED50 geographic (2) - ED50 UTM (3) - MRB 1948 axis (4) -
//   MRB 1948 geographic (5) - EUREF89 geographic (6) - EUREF89 UTM (7) -
//   EUREF89 geocentric (8)
// one link at a time: UTM projections on International 1924 and GRS80 with
// the automatic zone and its Norwegian exceptions, zone changes within one
// UTM datum, the county links through the county formula (guarded by the
// county area test on the roads between ED50 and EUREF89), and the
// geocentric link with the height model (a failed lookup counts as N = 0 and
// is reported by the chain control).
//
// Zone numbers are plain UTM numbers at the chain's boundary; the zone-change
// routines tell EUREF89 from ED50 by numbers raised by 100, which are added
// and removed around those calls.
#include "chain.hpp"

#include <cmath>

#include "bxtran.hpp"
#include "change_axis.hpp"
#include "county_link.hpp"
#include "geoid.hpp"
#include "grid_constants.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kOutsideCounty = 90;
constexpr std::int32_t kEuref89Zones = 100;

// EUREF89 geocentric coordinates are on GRS80.
constexpr const Ellipsoid& kGrs80 = ellipsoid(3);

// Limits of the zone exceptions.
constexpr double kLon3 = 0.05235987756;
constexpr double kLon39 = 0.6806784083;
constexpr double kLat56 = 0.9773843812;
constexpr double kLat64 = 1.117010721;
constexpr double kLat72 = 1.256637062;
constexpr double kOneTwelfth = 0.08333333333333333;

// Linear approximation of the ED50 position from EUREF89 (radians), for the
// county area test on the roads from EUREF89 to ED50.
constexpr double kApproxLatScale = 1 - 4.45e-05, kApproxLatLon = -8.34e-06,
                 kApproxLatShift = 5.62e-05;
constexpr double kApproxLonScale = 1 - 5e-05, kApproxLonLat = 5.6e-05,
                 kApproxLonShift = -2.52e-05;

// The latitude of the geocentric link on the equator: bxtran reads a latitude
// of exactly 0 as a request for the other direction, so the equator is
// converted at a latitude whose sine is negligible (the same X, Y and a Z of
// 1e-294 m).
constexpr double kEquatorLatitude = 1e-300;

double zone_meridian(std::int32_t zone) { return ((zone - 31) * 6 + 3) / kDegPerRad; }

// trunc(v) as an int32 for the zone arithmetic; far or non-finite values are
// held within a range that no zone test accepts.
std::int32_t trunc_to_int(double v) {
  if (!(v > -1000)) return -1000;
  if (v > 1000) return 1000;
  return static_cast<std::int32_t>(std::trunc(v));
}

bool valid_utm_zone(std::int32_t zone) { return zone >= 1 && zone <= 60; }

void record(ChainResults& results, int slot, double a, double b, double c) {
  results.slot[static_cast<std::size_t>(slot)] = {a, b, c};
}

}  // namespace

std::int32_t automatic_utm_zone(double lat, double lon) {
  if (lat > kLat72 && lon > kLon3 && lon < kLon39) {
    const std::int32_t d = trunc_to_int(lon * kDegPerRad);
    const double band = (d - 9) * kOneTwelfth;  // rounded to double before the cut
    return 2 * trunc_to_int(band) + 33;
  }
  std::int32_t zone = trunc_to_int(lon * kSixDegPerRad + 31);
  if (zone == 31 && lon > kLon3 && lat > kLat56 && lat < kLat64) zone = 32;
  return zone;
}

namespace {

// Projects EUREF89 or ED50 geographic (lat, lon) to UTM in the target zone
// (chosen when it is 0) into out.n, out.e.
std::int32_t project_utm(std::int32_t k, double lat, double lon, std::int32_t& to_zone,
                         Position& out) {
  const std::int32_t zone = to_zone == 0 ? automatic_utm_zone(lat, lon) : to_zone;
  if (!valid_utm_zone(zone)) return kBadWantedZone;
  to_zone = zone;
  return tm_project(k, 1, lat, lon - zone_meridian(zone), out.n, out.e);
}

// Height-model value N at a EUREF89 position (radians); 0 when the lookup
// fails, whose code goes to height_code.
double height_model_value(double lat, double lon, std::int32_t& height_code) {
  double n = 0;
  height_code = geoid_value(lat * kGeoidDegPerRad, lon * kGeoidDegPerRad, n);
  return height_code == 0 ? n : 0.0;
}

// A zone or axis change within ED50 UTM (datum 1) or EUREF89 UTM (datum 2).
std::int32_t change_utm_zone(ChainCall& c, std::int32_t datum) {
  const std::int32_t raise = datum == 2 ? kEuref89Zones : 0;
  const std::int32_t from = c.from_zone + raise;
  double x = c.in.n, y = c.in.e;
  std::int32_t error = 0;
  if (c.to_zone == 0) {
    std::int32_t zone = 0;
    normalise_utm_zone(datum, from, zone, x, y, c.out.n, c.out.e);
    // A source zone outside 1..60 that the point does not leave is no zone
    // to deliver.
    if (!valid_utm_zone(zone - raise)) return kBadWantedZone;
    c.to_zone = zone - raise;
  } else {
    error = change_axis(from, c.to_zone + raise, x, y, c.out.n, c.out.e);
  }
  if (datum == 2) record(c.results, 9, c.out.n, c.out.e, c.to_zone);
  return error;
}

// EUREF89 geographic onward to types 7 or 8 (forward).
std::int32_t forward_from_euref89(ChainCall& c, double lat, double lon, double height,
                                  std::int32_t link_code) {
  if (c.to_type == 8) {
    const double n = height_model_value(lat, lon, c.height_code);
    double phi = lat == 0 ? kEquatorLatitude : lat, lambda = lon, h = n + height;
    if (const std::int32_t err =
            bxtran(kGrs80.a, kGrs80.f, phi, lambda, h, c.out.n, c.out.e, c.out.h))
      return err;
    record(c.results, 8, c.out.n, c.out.e, c.out.h);
    return link_code;
  }
  if (const std::int32_t err = project_utm(3, lat, lon, c.to_zone, c.out)) return err;
  record(c.results, 7, c.out.n, c.out.e, c.to_zone);
  return link_code;
}

std::int32_t forward_county_link(ChainCall& c, std::int32_t type, double n, double e,
                                 std::int32_t zone) {
  std::int32_t target = c.to_type;
  std::int32_t wanted = c.to_zone;
  double x_out = 0, y_out = 0;
  const std::int32_t link = county_link_forward(
      {type, target, zone, wanted, n, e, x_out, y_out, c.results, c.pass});
  if (link > 0) return link;
  if (target == c.to_type) {
    c.out.n = x_out;
    c.out.e = y_out;
    c.to_zone = wanted;
    return link;
  }
  return forward_from_euref89(c, x_out, y_out, c.in.h, link);
}

}  // namespace

std::int32_t chain_forward(ChainCall c) {
  c.height_code = 0;
  c.out.h = c.in.h;
  record(c.results, c.from_type, c.in.n, c.in.e, c.from_type == 8 ? c.in.h : c.from_zone);

  if (c.from_type == c.to_type) {
    if (c.from_type == 3) return change_utm_zone(c, 1);
    if (c.from_type == 7) return change_utm_zone(c, 2);
    return forward_county_link(c, 4, c.in.n, c.in.e, c.from_zone);
  }

  switch (c.from_type) {
    case 2:
    case 3: {
      double lat = c.in.n, lon = c.in.e;
      if (c.from_type == 3) {
        double dlon = 0;
        if (const std::int32_t err = tm_project(2, 2, c.in.n, c.in.e, lat, dlon)) return err;
        lon = dlon + zone_meridian(c.from_zone);
        record(c.results, 2, lat, lon, 0);
      }
      if (c.to_type == 3) {
        if (const std::int32_t err = project_utm(2, lat, lon, c.to_zone, c.out)) return err;
        record(c.results, 3, c.out.n, c.out.e, c.to_zone);
        return 0;
      }
      if (c.to_type >= 6 && finomr(lat, lon) < 0) return kOutsideCounty;
      return forward_county_link(c, 2, lat, lon, 0);
    }
    case 4:
    case 5:
      return forward_county_link(c, c.from_type, c.in.n, c.in.e, c.from_zone);
    case 6:
      return forward_from_euref89(c, c.in.n, c.in.e, c.in.h, 0);
    case 7: {
      double lat = 0, dlon = 0;
      if (const std::int32_t err = tm_project(3, 2, c.in.n, c.in.e, lat, dlon)) return err;
      const double lon = dlon + zone_meridian(c.from_zone);
      record(c.results, 6, lat, lon, 0);
      return forward_from_euref89(c, lat, lon, c.in.h, 0);
    }
    default:
      return kBadWantedZone;
  }
}

std::int32_t chain_backward(ChainCall c) {
  c.height_code = 0;
  c.out.h = c.in.h;
  double height = c.in.h;
  double lat = c.in.n, lon = c.in.e;
  record(c.results, c.from_type, c.in.n, c.in.e, c.from_type == 8 ? c.in.h : c.from_zone);

  switch (c.from_type) {
    case 3: {
      double dlon = 0;
      const std::int32_t err = tm_project(2, 2, c.in.n, c.in.e, c.out.n, dlon);
      if (err) return err;
      c.out.e = dlon + zone_meridian(c.from_zone);
      record(c.results, 2, c.out.n, c.out.e, 0);
      return 0;
    }
    case 7: {
      double dlon = 0;
      if (const std::int32_t err = tm_project(3, 2, c.in.n, c.in.e, c.out.n, dlon)) return err;
      c.out.e = dlon + zone_meridian(c.from_zone);
      record(c.results, 6, c.out.n, c.out.e, 0);
      if (c.to_type == 6) return 0;
      lat = c.out.n;
      lon = c.out.e;
      break;
    }
    case 8: {
      double x = c.in.n, y = c.in.e, z = c.in.h;
      c.out.n = 0;
      const std::int32_t err = bxtran(kGrs80.a, kGrs80.f, c.out.n, c.out.e, c.out.h, x, y, z);
      if (err) return err;
      const double n = height_model_value(c.out.n, c.out.e, c.height_code);
      c.out.h -= n;
      record(c.results, 6, c.out.n, c.out.e, n);
      if (c.to_type == 6) return 0;
      lat = c.out.n;
      lon = c.out.e;
      height = c.out.h;
      break;
    }
    case 6:
    case 4:
    case 5:
      break;
    default:
      return kBadWantedZone;
  }

  std::int32_t type = c.from_type >= 6 ? 6 : c.from_type;
  if (type == 6) {
    if (c.to_type == 7) {
      if (const std::int32_t err = project_utm(3, lat, lon, c.to_zone, c.out)) return err;
      c.out.h = height;
      record(c.results, 7, c.out.n, c.out.e, c.to_zone);
      return 0;
    }
    if (c.to_type <= 3) {
      const double lat_a = kApproxLatScale * lat + kApproxLatLon * lon + kApproxLatShift;
      const double lon_a = kApproxLonScale * lon + kApproxLonLat * lat + kApproxLonShift;
      if (finomr(lat_a, lon_a) < 0) return kOutsideCounty;
    }
  }

  std::int32_t target = c.to_type;
  std::int32_t wanted = c.to_zone;
  const std::int32_t link = county_link_backward(
      {type, target, c.from_zone, wanted, lat, lon, c.out.n, c.out.e, c.results, c.pass});
  if (link > 0) return link;
  if (c.to_zone == 0) c.to_zone = wanted;
  c.out.h = height;
  return link;
}

}  // namespace fylk
