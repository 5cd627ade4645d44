// TaviTrans and TaviTrans2: transformations between the coordinate systems of
// the national Tavi data-exchange standard.
//
// A Tavi code names a system type and a zone or axis; codes 53 and 54 name
// the county's local plane system in its axis-1 and axis-2 forms, which has
// no system type: those roads chain helmre (local axis-1 form <-> MRB 1948
// axis 1) with driver calls.  The local plane position gets no range test of
// its own (the driver tests the MRB 1948 position it passes through), but a
// non-finite one is rejected with 19 before helmre.  On the roads from code 1,
// where the driver only copies, the axis-1 source gets the range test of
// axis 1 (19 outside), as on the roads from code 1 to any other code.
#include <cmath>

#include "delivered_range.hpp"
#include "export.hpp"
#include "gdtran.hpp"
#include "helmre.hpp"
#include "styr.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kOutOfRange = 19;
constexpr std::int32_t kUnknownSystem = 35;
constexpr std::int16_t kLocalAxis1 = 53;
constexpr std::int16_t kLocalAxis2 = 54;

struct TaviSystem {
  std::int32_t type;  // 0: not in the table (or the local plane system)
  std::int16_t zone;
};

constexpr TaviSystem tavi_system_type(std::int16_t code) {
  if (code >= 1 && code <= 8) return {4, code};
  if (code >= 21 && code <= 26) return {7, static_cast<std::int16_t>(code + 10)};
  if (code >= 31 && code <= 36) return {3, code};
  if (code == 50) return {2, 0};
  if (code == 84) return {6, 0};
  if (code == 9) return {5, 0};
  return {0, 0};
}

std::int32_t driver(std::int32_t from_type, std::int16_t from_zone, Position in,
                    std::int32_t to_type, std::int16_t to_zone, Position& out,
                    PassThrough& pass) {
  return gdtran(from_type, from_zone, in, to_type, to_zone, out, pass);
}

}  // namespace

std::int32_t tavi_trans(std::int16_t from_code, Position in, std::int16_t to_code,
                        Position& out, PassThrough& pass) {
  if (to_code == from_code) {
    out = in;
    return 0;
  }
  const TaviSystem from = tavi_system_type(from_code);
  const TaviSystem to = tavi_system_type(to_code);

  if (from.type != 0 && to.type != 0)
    return driver(from.type, from.zone, in, to.type, to.zone, out, pass);

  if (from_code == kLocalAxis1) {
    if (to_code == kLocalAxis2) return driver(4, 1, in, 4, 2, out, pass);
    if (to.type == 0) return kUnknownSystem;
    if (!std::isfinite(in.h)) return kOutOfRange;
    const PlanePoint national = local_to_national(in.n, in.e);
    if (!std::isfinite(national.x) || !std::isfinite(national.y)) return kOutOfRange;
    out = {national.x, national.y, in.h};
    if (to_code == 1) return 0;
    return driver(4, 1, Position(out), to.type, to.zone, out, pass);
  }

  if (from_code == kLocalAxis2) {
    std::int32_t error = driver(4, 2, in, 4, 1, out, pass);
    if (error > 0 || to_code == kLocalAxis1) return error;
    const PlanePoint national = local_to_national(out.n, out.e);
    out.n = national.x;
    out.e = national.y;
    if (to.type == 0) return kUnknownSystem;
    if (to_code == 1) return error;
    return driver(4, 1, Position(out), to.type, to.zone, out, pass);
  }

  if (to_code != kLocalAxis1 && to_code != kLocalAxis2) return kUnknownSystem;
  if (from.type == 0) return kUnknownSystem;
  // From axis 1 itself the driver only copies the input: the source gets the
  // range test of axis 1 here, as on every other road from axis 1.
  if (from_code == 1 && check_input_range(4, 1, in.n, in.e, in.h) != 0) return kOutOfRange;
  std::int32_t error = driver(from.type, from.zone, in, 4, 1, out, pass);
  if (error > 0) return error;
  if (!to_local_plane(out)) return kOutOfRange;
  if (to_code == kLocalAxis1) return error;
  return driver(4, 1, Position(out), 4, 2, out, pass);
}

}  // namespace fylk

namespace {

// The kind of coordinates a Tavi code holds (codes outside the table never
// deliver: they give 35).
fylk::TargetKind tavi_target_kind(std::int16_t code) {
  const bool geographic = code == 50 || code == 84 || code == 9;
  return geographic ? fylk::TargetKind::geographic : fylk::TargetKind::plane;
}

int32_t tavi_trans_export(const int16_t* from_code, const double* n, const double* e,
                          const double* h, const int16_t* to_code, double* n_out,
                          double* e_out, double* h_out, int16_t* error,
                          fylk::PassThrough& pass) {
  fylk::Position out{*n_out, *e_out, *h_out};
  std::int32_t code = fylk::tavi_trans(*from_code, {*n, *e, *h}, *to_code, out, pass);
  // Equal codes copy the input as it is; every other road delivers only what
  // its target system holds.
  if (*from_code != *to_code) code = fylk::delivered_code(tavi_target_kind(*to_code), out, code);
  *n_out = out.n;
  *e_out = out.e;
  *h_out = out.h;
  *error = static_cast<int16_t>(code);
  return *error;
}

}  // namespace

FYLK_EXPORT int32_t TaviTrans(const int16_t* from_code, const double* n, const double* e,
                              const double* h, const int16_t* to_code, double* n_out,
                              double* e_out, double* h_out, int16_t* error) {
  // TaviTrans keeps its own variables in place of the pass-through arguments;
  // its status starts at 0 in every call.
  int32_t status = 0, count = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[FYLK_NAME_LENGTH] = {};
  char names[FYLK_NAME_LENGTH * FYLK_MAX_NAMES] = {};
  fylk::PassThrough pass{&status, &pass1, &pass2, pass3, &count, names};
  return tavi_trans_export(from_code, n, e, h, to_code, n_out, e_out, h_out, error, pass);
}
FYLK_EXPORT_ALIAS(TaviTrans);

FYLK_EXPORT int32_t TaviTrans2(const int16_t* from_code, const double* n, const double* e,
                               const double* h, const int16_t* to_code, double* n_out,
                               double* e_out, double* h_out, int16_t* error, int32_t* status,
                               double* pass1, double* pass2, char* pass3, int32_t* count,
                               char* names) {
  fylk::PassThrough pass{status, pass1, pass2, pass3, count, names};
  return tavi_trans_export(from_code, n, e, h, to_code, n_out, e_out, h_out, error, pass);
}
FYLK_EXPORT_ALIAS(TaviTrans2);
