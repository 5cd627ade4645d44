// GeoTrans and GeoTrans2: transformations between system types 2..8 and the
// local plane system (type 10, zone 1 or 2 for its axis-1 or axis-2 form).
//
// The local plane system is tied to MRB 1948 axis 1 by helmre; it changes
// axis exactly as MRB 1948 does.  A target zone of 0 for type 10 takes the
// form of the county axis that holds the point, -1 the other form.
#include <cmath>

#include "delivered_range.hpp"
#include "export.hpp"
#include "finnakse.hpp"
#include "gdtran.hpp"
#include "helmre.hpp"
#include "styr.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kOutOfRange = 19;
constexpr std::int32_t kBadLocalZone = 34;
constexpr std::int32_t kUnknownSystem = 35;
constexpr std::int16_t kLocalPlane = 10;

constexpr bool chain_type(std::int32_t t) { return t >= 2 && t <= 8; }

bool finite(Position p) { return std::isfinite(p.n) && std::isfinite(p.e) && std::isfinite(p.h); }

}  // namespace

std::int32_t geo_trans(std::int16_t from_type, std::int16_t from_zone, Position in,
                       std::int16_t to_type, std::int16_t& to_zone, Position& out,
                       PassThrough& pass) {
  if (from_type == to_type && from_zone == to_zone) {
    out = in;
    return 0;
  }

  if (from_type == kLocalPlane) {
    if (from_zone != 1 && from_zone != 2) return kBadLocalZone;
    if (!finite(in)) return kOutOfRange;

    if (to_type == kLocalPlane) {
      if (to_zone < -1 || to_zone > 2) return kBadLocalZone;
      if (to_zone <= 0) {
        std::int16_t geographic_zone = 0;
        const std::int32_t error = gdtran(4, from_zone, in, 5, geographic_zone, out, pass);
        if (error > 0) return error;
        to_zone = county_axis(out.e / kSecondsPerRad, to_zone);
      }
      std::int16_t axis = to_zone;
      return gdtran(4, from_zone, in, 4, axis, out, pass);
    }
    if (!chain_type(to_type)) return kUnknownSystem;

    std::int32_t error = 0;
    Position local = in;
    if (from_zone == 2) {
      std::int16_t axis1 = 1;
      error = gdtran(4, 2, in, 4, axis1, out, pass);
      if (error > 0) return error;
      local = out;
    }
    const PlanePoint national = local_to_national(local.n, local.e);
    if (!std::isfinite(national.x) || !std::isfinite(national.y)) return kOutOfRange;
    if (to_type == 4 && to_zone == 1) {
      out = {national.x, national.y, in.h};
      return error;
    }
    return gdtran(4, 1, {national.x, national.y, in.h}, to_type, to_zone, out, pass);
  }

  if (!chain_type(from_type)) return kUnknownSystem;
  if (chain_type(to_type)) return gdtran(from_type, from_zone, in, to_type, to_zone, out, pass);
  if (to_type != kLocalPlane) return kUnknownSystem;

  if (to_zone < -1 || to_zone > 2) return kBadLocalZone;
  // From axis 1 itself the driver only copies the input: the source gets the
  // range test of axis 1 here, as on every other road from axis 1.
  if (from_type == 4 && from_zone == 1 && check_input_range(4, 1, in.n, in.e, in.h) != 0)
    return kOutOfRange;
  std::int32_t error = 0;
  if (to_zone <= 0) {
    std::int16_t geographic_zone = 0;
    error = gdtran(from_type, from_zone, in, 5, geographic_zone, out, pass);
    if (error > 0) return error;
    to_zone = county_axis(out.e / kSecondsPerRad, to_zone);
  }
  std::int16_t axis1 = 1;
  error = gdtran(from_type, from_zone, in, 4, axis1, out, pass);
  if (error > 0) return error;
  if (!to_local_plane(out)) return kOutOfRange;
  if (to_zone != 2) return error;
  std::int16_t axis2 = 2;
  return gdtran(4, 1, Position(out), 4, axis2, out, pass);
}

}  // namespace fylk

namespace {

// The kind of coordinates a system type holds (types outside 2..8 and 10
// never deliver: they give 35).
fylk::TargetKind geo_target_kind(std::int16_t type) {
  if (type == 2 || type == 5 || type == 6) return fylk::TargetKind::geographic;
  if (type == 8) return fylk::TargetKind::geocentric;
  return fylk::TargetKind::plane;
}

void geo_trans_export(const int16_t* from_type, const int16_t* from_zone, const double* n,
                      const double* e, const double* h, const int16_t* to_type,
                      int16_t* to_zone, double* n_out, double* e_out, double* h_out,
                      int16_t* error, fylk::PassThrough& pass) {
  fylk::Position out{*n_out, *e_out, *h_out};
  // Equal systems copy the input as it is; every other road delivers only
  // what its target system holds.
  const bool copy = *from_type == *to_type && *from_zone == *to_zone;
  std::int32_t code =
      fylk::geo_trans(*from_type, *from_zone, {*n, *e, *h}, *to_type, *to_zone, out, pass);
  if (!copy) code = fylk::delivered_code(geo_target_kind(*to_type), out, code);
  *n_out = out.n;
  *e_out = out.e;
  *h_out = out.h;
  *error = static_cast<int16_t>(code);
}

}  // namespace

FYLK_EXPORT void GeoTrans(const int16_t* from_type, const int16_t* from_zone, const double* n,
                          const double* e, const double* h, const int16_t* to_type,
                          int16_t* to_zone, double* n_out, double* e_out, double* h_out,
                          int16_t* error) {
  // GeoTrans keeps its own variables in place of the pass-through arguments.
  int32_t status = 0, count = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[FYLK_NAME_LENGTH] = {};
  char names[FYLK_NAME_LENGTH * FYLK_MAX_NAMES] = {};
  fylk::PassThrough pass{&status, &pass1, &pass2, pass3, &count, names};
  geo_trans_export(from_type, from_zone, n, e, h, to_type, to_zone, n_out, e_out, h_out, error,
                   pass);
}
FYLK_EXPORT_ALIAS(GeoTrans);

FYLK_EXPORT void GeoTrans2(const int16_t* from_type, const int16_t* from_zone, const double* n,
                           const double* e, const double* h, const int16_t* to_type,
                           int16_t* to_zone, double* n_out, double* e_out, double* h_out,
                           int16_t* error, int32_t* status, double* pass1, double* pass2,
                           char* pass3, int32_t* count, char* names) {
  fylk::PassThrough pass{status, pass1, pass2, pass3, count, names};
  geo_trans_export(from_type, from_zone, n, e, h, to_type, to_zone, n_out, e_out, h_out, error,
                   pass);
}
FYLK_EXPORT_ALIAS(GeoTrans2);
