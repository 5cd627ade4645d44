/*
 * Turns fuzz bytes into calls of the library's entry points and aborts the process when an answer
 * breaks a rule. Input hands out bytes, numbers and codes; a wrapper for each entry point puts the
 * arguments in Guarded slots, makes the call, then checks canaries, unchanged inputs, codes and
 * value ranges. The state that outlives one input is the library's own grid name and extra common
 * points, the last gdec value, and the recorded results of seven conversions. initialise must run
 * first, on a freshly loaded library, because restore_and_check_state compares the same
 * conversions bit for bit with what it recorded.
 */
#include "fuzz_support.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace fuzz {

// ---- Failures ----------------------------------------------------------------

void fail(const char* file, int line, const char* condition, const std::string& what) {
  std::fprintf(stderr, "\n==== fylk fuzz check failed: %s\n     at %s:%d\n     %s\n", condition,
               file, line, what.c_str());
  std::fflush(stderr);
  // Raises SIGABRT, which libFuzzer reports as a crash and saves with the input that caused it. A
  // failed check therefore never returns to its caller, and the code after a check may rely on the
  // condition.
  std::abort();
}

// Seventeen significant digits are enough to read the same double back, and the bit pattern tells
// apart what digits cannot, such as two NaNs. 1.0 gives "1 (0x3ff0000000000000)".
std::string describe(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v << " (0x" << std::hex << std::bit_cast<std::uint64_t>(v) << ")";
  return s.str();
}

// Two hex digits for each byte in memory order, so the bytes 01 ff give "01ff". The buffer of four
// holds the two digits and the terminating NUL.
std::string describe(const void* bytes, std::size_t size) {
  std::string out;
  const auto* b = static_cast<const unsigned char*>(bytes);
  for (std::size_t k = 0; k < size; ++k) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", b[k]);
    out += hex;
  }
  return out;
}

// ---- Input ---------------------------------------------------------------------

std::uint8_t Input::byte() { return empty() ? 0 : data_[at_++]; }

// Low byte first: 34 12 gives 0x1234. The low byte is read in a statement of its own because the
// operands of | have no fixed order of evaluation, and two byte() calls in one expression could
// swap. Past the end byte() gives 0, so a lone 34 gives 0x0034.
std::uint16_t Input::u16() {
  const std::uint16_t lo = byte();
  return static_cast<std::uint16_t>(lo | (std::uint16_t{byte()} << 8));
}

// The low half comes first, read in its own statement to fix the order. The high half is shifted
// as unsigned, so it can fill the sign bit: ff ff ff ff gives -1.
std::int32_t Input::i32() {
  const std::uint32_t lo = u16();
  return static_cast<std::int32_t>(lo | (std::uint32_t{u16()} << 16));
}

// Eight bytes, lowest first whatever the host's byte order, and no bit pattern is excluded, so
// NaNs, infinities and subnormals can come out. 00 00 00 00 00 00 f0 3f gives 1.0.
double Input::raw_double() {
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= std::uint64_t{byte()} << (8 * k);
  return std::bit_cast<double>(bits);
}

// Returns fewer bytes than asked when the input runs short, without the zeros that byte()
// supplies. A length field larger than the rest simply takes the rest.
std::string Input::bytes(std::size_t count) {
  const std::size_t n = std::min(count, remaining());
  std::string out(reinterpret_cast<const char*>(data_ + at_), n);
  at_ += n;
  return out;
}

namespace {

// Values at the edges of number formats and of limits tested further down. 1e-4 and
// 9.999999747378752e-05 lie on either side of the small-X limit in bxtran_call, 2147483648 is one
// more than an int32 holds, and 32768 * 3600 is 32768 degrees in seconds of arc, one more than an
// int16 holds.
constexpr double kSpecial[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::signaling_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::epsilon(),
    1.0,
    -1.0,
    1e-4,
    9.999999747378752e-05,
    0.001,
    1.58,
    -1.58,
    3.15,
    1.5707963267948966,
    -1.5707963267948966,
    3.141592653589793,
    6378137.0,
    6400000.0,
    -6400000.0,
    1e10,
    1e12,
    2147483648.0,
    -2147483649.0,
    32768.0 * 3600,
    9999.0,
    -9999.0,
};

}  // namespace

// The low four bits of the selector choose the mode: 0 raw bits, 1 a special value, 2 a signed
// power of ten, and the other thirteen of sixteen a value near base. Bit 4 gives the sign in mode
// 2, so 0x12 is negative. On exhausted input the selector is 0 and the raw bits are zeros, so the
// result is 0.0 and not base.
double Input::real(double base, double spread) {
  const std::uint8_t selector = byte();
  switch (selector % 16) {
    case 0:
      return raw_double();
    case 1:
      return kSpecial[byte() % std::size(kSpecial)];
    case 2: {
      const int exponent = static_cast<int>(byte() % 629) - 320;
      const double sign = (selector & 0x10) ? -1.0 : 1.0;
      return sign * std::pow(10.0, exponent);
    }
    default: {
      // Steps of 1/32768 of the spread, refined by a second draw that spans about one such step to
      // either side, so the sum runs from just below -1 to just below 1. With base 1.03, spread
      // 0.2 and draws 16384 and 0 the result is 1.03 + 0.2 * 0.5 = 1.13.
      const double coarse = i16() / 32768.0;
      const double fine = i16() / (32768.0 * 32768.0);
      return base + spread * (coarse + fine);
    }
  }
}

// Selectors below 224, seven in eight, pick from the list; the others give an int16 read from the
// input. An entry written twice is drawn about twice as often. With ten entries, selector 203
// takes index 3. Exhausted input gives selector 0 and so the first entry, and the size test keeps
// an empty list from a remainder by zero.
std::int16_t Input::code(std::initializer_list<std::int16_t> usual) {
  const std::uint8_t selector = byte();
  if (selector < 224 && usual.size() > 0)
    return *(usual.begin() + selector % usual.size());
  return i16();
}

// ---- Small helpers -------------------------------------------------------------------

bool finite3(double a, double b, double c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// Used instead of == because a NaN is unequal to itself, which would make a faithfully copied NaN
// look changed, and because 0.0 == -0.0 would hide a lost sign.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The codes in the switch hold for both builds. The ranges -1 to -7 and -11 to -17 count only when
// renovated_basis is true, so -8 is undocumented in either build and -1 in one of them.
bool documented_transformation_code(std::int32_t code, bool renovated_basis) {
  switch (code) {
    case 0:
    case 10:
    case 19:
    case 20:
    case 34:
    case 35:
    case 41:
    case 42:
    case 43:
    case 51:
    case 52:
    case 53:
    case 54:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 76:
    case 77:
    case 78:
    case 90:
    case 96:
    case 270:
    case 271:
    case 273:
      return true;
    default:
      break;
  }
  if (!renovated_basis) return false;
  return (code <= -1 && code >= -7) || (code <= -11 && code >= -17);
}

namespace {

// Codes after which the outputs must hold a usable result. Negative codes count as delivered; a
// positive one such as 10 does not, and check_transformation then leaves the output values
// unexamined.
bool delivered(std::int32_t code) { return code <= 0 || code == 270 || code == 271 || code == 273; }

// Plausible coordinates of a system type: near the county, with spreads that
// reach beyond the ranges of the type.
struct Plausible {
  // Each coordinate goes to Input::real as its base and spread. The spread bounds only the
  // ordinary draws, since real also returns special values far outside it.
  double n, e, h, spread_n, spread_e, spread_h;
};

Plausible plausible_for_type(std::int32_t type) {
  switch (type) {
    case 2:
    case 6:  // seconds of arc, about 59 N 6 E
      // 212400 is 59 * 3600 and 21600 is 6 * 3600. The spreads of 10800 and 14400 are 3 and 4
      // degrees, so ordinary draws cover about 56 to 62 N and 2 to 10 E.
      return {212400, 21600, 100, 10800, 14400, 3000};
    case 3:
    case 7:  // UTM zone 32
      return {6540000, 320000, 100, 400000, 300000, 3000};
    case 5:  // seconds of arc, longitude from Oslo
      // -16000 seconds is about 4.4 degrees west of the Oslo meridian, which falls near 6 E of
      // Greenwich like the other types.
      return {212400, -16000, 100, 6000, 9000, 3000};
    case 8:  // geocentric X, Y, Z
      return {3270000, 344000, 5440000, 200000, 200000, 200000};
    case 10:  // the local plane system, near its common points
      return {520000, 60000, 100, 200000, 250000, 3000};
    default:  // MRB 1948 axis 1 (the county lies around n = 110 km, e = 0)
      return {110000, 0, 100, 200000, 150000, 3000};
  }
}

// Only chooses which coordinates to draw for a source code; the code itself goes to the library
// unchanged. Unknown codes fall back to type 4, so they are tried with ordinary numbers.
std::int32_t type_of_tavi_code(std::int16_t code) {
  if (code >= 1 && code <= 8) return 4;
  if (code >= 21 && code <= 26) return 7;
  if (code >= 31 && code <= 36) return 3;
  if (code == 50) return 2;
  if (code == 84) return 6;
  if (code == 9) return 5;
  if (code == 53 || code == 54) return 10;
  return 4;
}

// The 25 codes that type_of_tavi_code maps, then eight it does not, several of them right beside a
// valid range, such as 20 and 27 around 21 to 26.
const std::initializer_list<std::int16_t> kTaviCodes{1,  2,  3,  4,  5,  6,  7,  8,  9,  21, 22, 23,
                                                     24, 25, 26, 31, 32, 33, 34, 35, 36, 50, 84, 53,
                                                     54, 0,  10, 20, 27, 37, 55, 99, -1};
// The eight types stand twice and the five other numbers once, so a draw from the list gives one
// of the eight in 16 cases of 21.
const std::initializer_list<std::int16_t> kSystemTypes{2, 3, 4, 5, 6, 7, 8, 10, 2, 3, 4, 5, 6, 7, 8,
                                                       10, 1, 0, 9, 11, -1};

// Mixes usable zones with ones just outside. Zone 0 matters most as a target of types 3, 4 and 7,
// where it asks the library to choose. For type 10, 0 and -1 are out of range as a source zone yet
// ask for a choice as a target, while 3 and -2 are out of range for both.
std::int16_t zone_for_type(Input& in, std::int16_t type) {
  switch (type) {
    case 3:
    case 7:
      return in.code({32, 31, 33, 34, 35, 36, 0, 0, 30, 37, 1, 60, 61, -1});
    case 4:
      return in.code({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, -1});
    case 10:
      return in.code({1, 2, 0, -1, 3, -2});
    default:
      return in.code({0, 0, 0, 1, 5, -1});
  }
}

// The pass-through arguments of TaviTrans2 and GeoTrans2.
struct PassThrough {
  // Each slot starts with a sentinel, so check can tell an argument the library left alone from
  // one it set to 0.
  Guarded<std::int32_t> status{kUntouched32};
  Guarded<double> pass1{kUntouched};
  Guarded<double> pass2{kUntouched};
  Guarded<char, 8> pass3{'#'};
  Guarded<std::int32_t> count{kUntouched32};
  Guarded<char, FYLK_NAME_LENGTH * FYLK_MAX_NAMES> names{'#'};

  // The two builds keep different rules. The renovated one may set count, pass1 and pass2 to 0 but
  // must leave names alone; the other must leave pass1 and pass2 alone and may report a count from
  // 0 to FYLK_MAX_NAMES. In both, pass3 stays untouched and status is either left or set to 0.
  void check(std::int32_t code, const std::string& call) const {
    FUZZ_CHECK_CANARIES(status, "status " + call);
    FUZZ_CHECK_CANARIES(pass1, "pass1 " + call);
    FUZZ_CHECK_CANARIES(pass2, "pass2 " + call);
    FUZZ_CHECK_CANARIES(pass3, "pass3 " + call);
    FUZZ_CHECK_CANARIES(count, "count " + call);
    FUZZ_CHECK_CANARIES(names, "names " + call);
    FUZZ_CHECK(pass3.untouched('#'), "pass3 is not used " + call);
    FUZZ_CHECK(*status == kUntouched32 || *status == 0, "status " + std::to_string(*status) + call);
    if (renovated()) {
      FUZZ_CHECK(names.untouched('#'), "fylkren writes no names " + call);
      FUZZ_CHECK(*count == kUntouched32 || *count == 0, "count " + call);
      FUZZ_CHECK(same_bits(*pass1, kUntouched) || *pass1 == 0.0, "pass1 " + call);
      FUZZ_CHECK(same_bits(*pass2, kUntouched) || *pass2 == 0.0, "pass2 " + call);
    } else {
      FUZZ_CHECK(*count == kUntouched32 || (*count >= 0 && *count <= FYLK_MAX_NAMES),
                 "count " + std::to_string(*count) + call);
      FUZZ_CHECK(same_bits(*pass1, kUntouched) && same_bits(*pass2, kUntouched),
                 "fylkold does not use pass1, pass2 " + call);
    }
    (void)code;
  }
};

// Text appended to failure messages. It carries the exact bits of the inputs, which is enough to
// repeat the call by hand, and is built before the call from the caller's own values.
std::string tavi_call(std::int16_t from, double n, double e, double h, std::int16_t to) {
  return " in TaviTrans " + std::to_string(from) + " -> " + std::to_string(to) + " of " +
         describe(n) + ", " + describe(e) + ", " + describe(h);
}

std::string geo_call(std::int16_t ft, std::int16_t fz, double n, double e, double h,
                     std::int16_t tt, std::int16_t tz) {
  return " in GeoTrans " + std::to_string(ft) + "/" + std::to_string(fz) + " -> " +
         std::to_string(tt) + "/" + std::to_string(tz) + " of " + describe(n) + ", " +
         describe(e) + ", " + describe(h);
}

// Outputs of one transformation.
struct Outputs {
  Guarded<double> n{kUntouched}, e{kUntouched}, h{kUntouched};
  Guarded<std::int16_t> error{kUntouched16};

  // Leaves error out, because a refused call still stores its code there.
  bool untouched() const {
    return n.untouched(kUntouched) && e.untouched(kUntouched) && h.untouched(kUntouched);
  }
  void check_canaries(const std::string& call) const {
    FUZZ_CHECK_CANARIES(n, "n_out" + call);
    FUZZ_CHECK_CANARIES(e, "e_out" + call);
    FUZZ_CHECK_CANARIES(h, "h_out" + call);
    FUZZ_CHECK_CANARIES(error, "error" + call);
  }
};

// What a target system holds, as fylk.h documents it under code 78: the
// largest magnitudes of n, e and h that a delivered result may have.
struct Holds {
  // Limits on the absolute value, both ends included.
  double n, e, h;
};
// Seconds of arc: 324000 for latitude and 1296000 for longitude.
constexpr Holds kGeographicHolds{90 * 3600.0, 360 * 3600.0, 1e7};
constexpr Holds kPlaneHolds{2e7, 2e7, 1e7};
constexpr Holds kGeocentricHolds{1e7, 1e7, 1e7};

// Codes 9, 50 and 84 are the ones type_of_tavi_code maps to the geographic types 5, 2 and 6. A new
// geographic code has to be added in both places, or its longitudes would be judged by the plane
// limits.
Holds tavi_holds(std::int16_t code) {
  return code == 9 || code == 50 || code == 84 ? kGeographicHolds : kPlaneHolds;
}

Holds type_holds(std::int16_t type) {
  if (type == 2 || type == 5 || type == 6) return kGeographicHolds;
  return type == 8 ? kGeocentricHolds : kPlaneHolds;
}

// Checks shared by the four transformation entry points.
void check_transformation(const Outputs& out, std::int32_t code, bool identity, double n,
                          double e, double h, Holds holds, const std::string& call) {
  // Canaries come first: after a write outside a slot, the values checked below would say little
  // about the real cause.
  out.check_canaries(call);
  // This compares two sources only for tavi, which passes the function's return value. geo takes
  // its code from the error argument itself.
  FUZZ_CHECK(*out.error == code, "error argument and code differ" + call);
  FUZZ_CHECK(documented_transformation_code(code, renovated()),
             "undocumented code " + std::to_string(code) + call);
  if (identity) {
    // Equal codes or systems copy the input, whatever it is.
    FUZZ_CHECK(code == 0, "identity gives " + std::to_string(code) + call);
    FUZZ_CHECK(same_bits(*out.n, n) && same_bits(*out.e, e) && same_bits(*out.h, h),
               "identity does not copy" + call);
    return;
  }
  // Magnitudes are tested only for delivered codes. A latitude of 324001 seconds with code 0 fails
  // here, while the same number beside code 10 passes.
  if (delivered(code))
    FUZZ_CHECK(finite3(*out.n, *out.e, *out.h) && std::fabs(*out.n) <= holds.n &&
                   std::fabs(*out.e) <= holds.e && std::fabs(*out.h) <= holds.h,
               "code " + std::to_string(code) + " with output " + describe(*out.n) + ", " +
                   describe(*out.e) + ", " + describe(*out.h) + call);
}

void tavi(std::int16_t from, double n, double e, double h, std::int16_t to, bool two,
          std::int32_t* returned_code = nullptr, double* result = nullptr,
          std::int32_t* count_out = nullptr, std::string* names_out = nullptr) {
  const std::string call = tavi_call(from, n, e, h, to) + (two ? " (TaviTrans2)" : "");
  Guarded<std::int16_t> f(from), t(to);
  Guarded<double> gn(n), ge(e), gh(h);
  Outputs out;
  PassThrough pass;
  std::int32_t ret = 0;
  if (two)
    ret = TaviTrans2(f.get(), gn.get(), ge.get(), gh.get(), t.get(), out.n.get(), out.e.get(),
                     out.h.get(), out.error.get(), pass.status.get(), pass.pass1.get(),
                     pass.pass2.get(), pass.pass3.get(), pass.count.get(), pass.names.get());
  else
    ret = TaviTrans(f.get(), gn.get(), ge.get(), gh.get(), t.get(), out.n.get(), out.e.get(),
                    out.h.get(), out.error.get());
  // The inputs are compared by bits because a fuzzed coordinate may be NaN, which would fail ==
  // even when nothing was written.
  FUZZ_CHECK(*f == from && *t == to && same_bits(*gn, n) && same_bits(*ge, e) && same_bits(*gh, h),
             "an input was written" + call);
  FUZZ_CHECK(ret == *out.error, "returned " + std::to_string(ret) + " but stored " +
                                    std::to_string(*out.error) + call);
  // Equal codes count as identity even when the code is unknown, so 99 -> 99 must return 0 and
  // copy the point, not 35.
  check_transformation(out, ret, from == to, n, e, h, tavi_holds(to), call);
  // Unknown codes leave the outputs alone, except on the road from 54,
  // which first changes the axis.
  if (ret == 35 && from != 54) FUZZ_CHECK(out.untouched(), "35 wrote the outputs" + call);
  if (two) pass.check(ret, call);
  if (returned_code) *returned_code = ret;
  if (result) {
    result[0] = *out.n;
    result[1] = *out.e;
    result[2] = *out.h;
  }
  // Only TaviTrans2 receives the count and names slots. After a plain TaviTrans the caller gets
  // the sentinels back.
  if (count_out) *count_out = *pass.count;
  // Copies the whole block, including characters the library left at '#', so a later comparison
  // also notices a write beyond the names in use.
  if (names_out) names_out->assign(pass.names.get(), FYLK_NAME_LENGTH * FYLK_MAX_NAMES);
}

void geo(std::int16_t from_type, std::int16_t from_zone, double n, double e, double h,
         std::int16_t to_type, std::int16_t to_zone, bool two, std::int32_t* returned_code = nullptr,
         double* result = nullptr, std::int16_t* zone_out = nullptr) {
  const std::string call =
      geo_call(from_type, from_zone, n, e, h, to_type, to_zone) + (two ? " (GeoTrans2)" : "");
  Guarded<std::int16_t> ft(from_type), fz(from_zone), tt(to_type), tz(to_zone);
  Guarded<double> gn(n), ge(e), gh(h);
  Outputs out;
  PassThrough pass;
  if (two)
    GeoTrans2(ft.get(), fz.get(), gn.get(), ge.get(), gh.get(), tt.get(), tz.get(), out.n.get(),
              out.e.get(), out.h.get(), out.error.get(), pass.status.get(), pass.pass1.get(),
              pass.pass2.get(), pass.pass3.get(), pass.count.get(), pass.names.get());
  else
    GeoTrans(ft.get(), fz.get(), gn.get(), ge.get(), gh.get(), tt.get(), tz.get(), out.n.get(),
             out.e.get(), out.h.get(), out.error.get());
  // to_zone is missing from this list on purpose: GeoTrans may store the zone or axis it chose
  // there, and the rules for it follow below.
  FUZZ_CHECK(*ft == from_type && *fz == from_zone && *tt == to_type && same_bits(*gn, n) &&
                 same_bits(*ge, e) && same_bits(*gh, h),
             "an input was written" + call);
  FUZZ_CHECK_CANARIES(tz, "to_zone" + call);
  const std::int32_t code = *out.error;
  // Both type and zone must match. 3/0 -> 3/0 is a plain copy and must leave zone 0 as it is,
  // while 3/32 -> 3/0 asks for a zone to be chosen.
  const bool identity = from_type == to_type && from_zone == to_zone;
  check_transformation(out, code, identity, n, e, h, type_holds(to_type), call);
  if (two) pass.check(code, call);

  const std::int16_t zone = *tz;
  const std::string zone_text = " to_zone " + std::to_string(zone) + call;
  // Unknown types (35) and zones of the local plane system out of range (34)
  // are refused before anything is written; a 34 of the chain (no common
  // family of zones) leaves what the failing link left.
  const bool bad_local_zone = (from_type == 10 && from_zone != 1 && from_zone != 2) ||
                              (to_type == 10 && (to_zone < -1 || to_zone > 2));
  // A 34 for source 10/0 or target 10/3 is held to this rule, since bad_local_zone is true for
  // both; a 34 between two other types is not.
  if (code == 35 || (code == 34 && bad_local_zone)) {
    FUZZ_CHECK(out.untouched(), std::to_string(code) + " wrote the outputs" + call);
    FUZZ_CHECK(zone == to_zone, std::to_string(code) + " changed" + zone_text);
  }
  // Zone 0 in these target types means the library picks the zone or axis and hands it back
  // through to_zone.
  const bool chooses = to_zone == 0 && (to_type == 3 || to_type == 4 || to_type == 7);
  // For the local plane system both 0 and -1 leave the form open, and a delivered result must name
  // form 1 or 2. After a code that delivers nothing, the zone is not judged, here or in the next
  // branch.
  if (to_type == 10 && to_zone <= 0 && to_zone >= -1 && !identity) {
    if (delivered(code)) FUZZ_CHECK(zone == 1 || zone == 2, "local form" + zone_text);
  } else if (chooses && !identity) {
    if (delivered(code)) {
      if (to_type == 4)
        FUZZ_CHECK(zone >= 1 && zone <= 8, "chosen axis" + zone_text);
      else
        FUZZ_CHECK(zone >= 1 && zone <= 60, "chosen zone" + zone_text);
    }
  } else {
    FUZZ_CHECK(zone == to_zone, "to_zone changed" + zone_text);
  }
  if (returned_code) *returned_code = code;
  if (result) {
    result[0] = *out.n;
    result[1] = *out.e;
    result[2] = *out.h;
  }
  if (zone_out) *zone_out = zone;
}

// Code 73 must repeat the previous answer, so this has to follow each lookup. A direct gdec call
// that bypasses gdec_call would leave it behind and could make a correct 73 fail.
double g_last_gdec_value = 0.0;  // what gdec returned last (0.0 at load)

void gdec_call(double lat, double lon, std::int16_t* code_out = nullptr, double* value_out = nullptr) {
  const std::string call = " in gdec of " + describe(lat) + ", " + describe(lon);
  Guarded<double> la(lat), lo(lon), value(kUntouched);
  Guarded<std::int16_t> error(kUntouched16);
  gdec(la.get(), lo.get(), value.get(), error.get());
  FUZZ_CHECK_CANARIES(value, "value" + call);
  FUZZ_CHECK_CANARIES(error, "error" + call);
  FUZZ_CHECK(same_bits(*la, lat) && same_bits(*lo, lon), "an input was written" + call);
  const double v = *value;
  switch (*error) {
    case 0:
      FUZZ_CHECK(std::isfinite(v), "value " + describe(v) + " with 0" + call);
      break;
    case 70:
      FUZZ_CHECK(std::fabs(v + 9999) < 0.001, "value " + describe(v) + " with 70" + call);
      break;
    case 71:
      FUZZ_CHECK(std::fabs(v - 9999) < 0.001, "value " + describe(v) + " with 71" + call);
      break;
    case 73:
      FUZZ_CHECK(same_bits(v, g_last_gdec_value),
                 "73 gives " + describe(v) + ", not the last value " + describe(g_last_gdec_value) + call);
      break;
    default:
      FUZZ_CHECK(false, "undocumented code " + std::to_string(*error) + call);
  }
  // Stored whatever the code was: after a 71 the next 73 must return the 9999 again.
  g_last_gdec_value = v;
  if (code_out) *code_out = *error;
  if (value_out) *value_out = v;
}

// The latitude decides the direction: exactly zero asks for geographic from geocentric, anything
// else, NaN included, for the reverse. One draw in four forces a zero of either sign, since
// ordinary draws around 1.03 would seldom hit it. Both sets of coordinates are filled in either
// way, so a write to the input side shows up.
void bxtran_call(Input& in) {
  const double a = in.real(6378137.0, 700000.0);
  const double f = in.real(0.00335, 0.0008);
  const bool equator = in.byte() % 4 == 0;
  const double lat = equator ? ((in.byte() & 1) ? -0.0 : 0.0) : in.real(1.03, 0.6);
  const bool to_geographic = lat == 0.0;  // exactly 0, either sign
  const double lon = in.real(0.1, 3.2);
  const double h = in.real(100, 3000);
  const double x = in.real(3270000, 3000000), y = in.real(344000, 3000000), z = in.real(5440000, 3000000);
  const std::string call = " in bxtran of a " + describe(a) + " f " + describe(f) + " lat " +
                           describe(lat) + " lon " + describe(lon) + " h " + describe(h) + " x " +
                           describe(x) + " y " + describe(y) + " z " + describe(z);
  Guarded<double> ga(a), gf(f), glat(lat), glon(lon), gh(h), gx(x), gy(y), gz(z);
  Guarded<std::int32_t> error(kUntouched32);
  bxtran(ga.get(), gf.get(), glat.get(), glon.get(), gh.get(), gx.get(), gy.get(), gz.get(), error.get());
  for (const auto* g : {&ga, &gf, &glat, &glon, &gh, &gx, &gy, &gz}) FUZZ_CHECK_CANARIES(*g, "argument" + call);
  FUZZ_CHECK_CANARIES(error, "error" + call);
  const std::int32_t code = *error;
  FUZZ_CHECK(code == 0 || code == 60 || (code >= 61 && code <= 64), "code " + std::to_string(code) + call);
  FUZZ_CHECK(same_bits(*ga, a) && same_bits(*gf, f), "a or f written" + call);
  if (!to_geographic) {
    FUZZ_CHECK(same_bits(*glat, lat) && same_bits(*glon, lon) && same_bits(*gh, h),
               "geographic input written" + call);
    if (code == 0)
      FUZZ_CHECK(finite3(*gx, *gy, *gz), "non-finite geocentric with 0" + call);
    else
      FUZZ_CHECK(same_bits(*gx, x) && same_bits(*gy, y) && same_bits(*gz, z),
                 "geocentric written with " + std::to_string(code) + call);
  } else {
    // An X below 1e-4 m is replaced in the caller's variable, unless the call
    // gave up at once on a non-finite coordinate (60: nothing written).
    const double x_expected = std::fabs(x) < 1e-4 && code != 60 ? 9.999999747378752e-05 : x;
    // An x of 0.0 must come back as 9.999999747378752e-05, whereas 1e-4 itself is not below the
    // limit and must come back unchanged. A NaN fails the comparison and is also expected back as
    // it was.
    FUZZ_CHECK(same_bits(*gx, x_expected) && same_bits(*gy, y) && same_bits(*gz, z),
               "geocentric input written" + call);
    if (code == 0)
      FUZZ_CHECK(finite3(*glat, *glon, *gh), "non-finite geographic with 0" + call);
    // Only 60 promises untouched outputs in this direction; after 61 to 64 the geographic values
    // are not judged.
    if (code == 60)
      FUZZ_CHECK(same_bits(*glat, lat) && same_bits(*glon, lon) && same_bits(*gh, h),
                 "geographic written with 60" + call);
  }
}

void finomr_calls(Input& in, bool second) {
  const double lat = in.real(1.03, 0.05), lon = in.real(0.1, 0.05);
  const std::string call = std::string(second ? " in finomr2" : " in finomr") + " of " +
                           describe(lat) + ", " + describe(lon);
  Guarded<double> glat(lat), glon(lon);
  Guarded<std::int32_t> inside(kUntouched32);
  if (!second) {
    finomr(glat.get(), glon.get(), inside.get());
    FUZZ_CHECK(*inside == 1 || *inside == -1, "inside " + std::to_string(*inside) + call);
  } else {
    Guarded<double, 7> poly_lat(kUntouched), poly_lon(kUntouched);
    Guarded<std::int32_t> nvert(kUntouched32);
    finomr2(glat.get(), glon.get(), inside.get(), poly_lat.get(), poly_lon.get(), nvert.get());
    FUZZ_CHECK_CANARIES(poly_lat, "poly_lat" + call);
    FUZZ_CHECK_CANARIES(poly_lon, "poly_lon" + call);
    FUZZ_CHECK_CANARIES(nvert, "nvert" + call);
    // A latitude below 0.001, negative ones included, asks finomr2 for the polygon instead of a
    // test: seven vertices with the last equal to the first, and inside left alone. Other
    // latitudes get 1 or -1 and leave the polygon slots alone. A NaN fails the comparison and
    // belongs to the second case.
    if (lat < 0.001) {
      FUZZ_CHECK(*nvert == 7 && *inside == kUntouched32, "polygon answer" + call);
      FUZZ_CHECK(poly_lat[0] == poly_lat[6] && poly_lon[0] == poly_lon[6], "polygon closed" + call);
    } else {
      FUZZ_CHECK(*inside == 1 || *inside == -1, "inside " + std::to_string(*inside) + call);
      FUZZ_CHECK(*nvert == kUntouched32 && poly_lat.untouched(kUntouched) &&
                     poly_lon.untouched(kUntouched),
                 "polygon written" + call);
    }
  }
  FUZZ_CHECK_CANARIES(inside, "inside" + call);
  FUZZ_CHECK(same_bits(*glat, lat) && same_bits(*glon, lon), "an input was written" + call);
}

// The second argument goes both ways. A positive value must survive, even an odd one such as 99;
// zero or a negative value asks for a choice, which must lie in 1 to 8 for an axis or 32 to 36 for
// a zone, whatever the longitude, infinities and NaN included.
void axis_and_zone_calls(Input& in, bool zone) {
  const double lon = zone ? in.real(0.2, 0.5) : in.real(-0.05, 0.4);
  const std::int32_t wanted = in.code({0, 0, -1, -5, 1, 3, 8, 33, 99});
  const std::string call = std::string(zone ? " in FinnSone" : " in FinnAkse") + " of " +
                           describe(lon) + " with " + std::to_string(wanted);
  Guarded<double> glon(lon);
  Guarded<std::int32_t> value(wanted);
  if (zone)
    FinnSone(glon.get(), value.get());
  else
    FinnAkse(glon.get(), value.get());
  FUZZ_CHECK_CANARIES(value, "axis or zone" + call);
  FUZZ_CHECK(same_bits(*glon, lon), "lon written" + call);
  if (wanted > 0)
    FUZZ_CHECK(*value == wanted, "a positive value changed" + call);
  else if (zone)
    FUZZ_CHECK(*value >= 32 && *value <= 36, "zone " + std::to_string(*value) + call);
  else
    FUZZ_CHECK(*value >= 1 && *value <= 8, "axis " + std::to_string(*value) + call);
}

void merskl_call(Input& in) {
  const std::int16_t system = in.code({1, 2, 3, 1, 2, 3, 0, 4, -1});
  const double lat = in.real(1.03, 0.6), lon = in.real(0.1, 0.5);
  const std::int16_t axis = in.code({1, 2, 3, 4, 5, 6, 7, 8, 31, 32, 33, 36, 0, 9, -1});
  const std::string call = " in merskl " + std::to_string(system) + "/" + std::to_string(axis) +
                           " of " + describe(lat) + ", " + describe(lon);
  Guarded<std::int16_t> gs(system), ga(axis);
  Guarded<double> glat(lat), glon(lon), convergence(kUntouched), scale(kUntouched);
  merskl(gs.get(), glat.get(), glon.get(), ga.get(), convergence.get(), scale.get());
  FUZZ_CHECK_CANARIES(convergence, "convergence" + call);
  FUZZ_CHECK_CANARIES(scale, "scale" + call);
  FUZZ_CHECK(*gs == system && *ga == axis && same_bits(*glat, lat) && same_bits(*glon, lon),
             "an input was written" + call);
  // The axis number decides only for system 1; systems 2 and 3 must answer for whatever axis is
  // given.
  const bool known = (system == 1 && axis >= 1 && axis <= 8) || system == 2 || system == 3;
  const bool untouched = convergence.untouched(kUntouched) && scale.untouched(kUntouched);
  // untouched needs both slots to hold their sentinels, so for an unknown system a write to just
  // one of them already fails.
  FUZZ_CHECK(known != untouched, "outputs for a known system are written, others not" + call);
  // Away from the poles a finite point has a finite convergence and scale.
  if (known && std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) < 1.5 &&
      std::fabs(lon) < 7)
    FUZZ_CHECK(std::isfinite(*convergence) && std::isfinite(*scale), "non-finite result" + call);
}

void grmise_call(Input& in) {
  const double angle = in.real(212400, 2e6);
  const std::string call = " in grmise of " + describe(angle);
  Guarded<double> ga(angle), seconds(kUntouched);
  Guarded<std::int16_t> degrees(kUntouched16), minutes(kUntouched16);
  grmise(ga.get(), degrees.get(), minutes.get(), seconds.get());
  FUZZ_CHECK_CANARIES(degrees, "degrees" + call);
  FUZZ_CHECK_CANARIES(minutes, "minutes" + call);
  FUZZ_CHECK_CANARIES(seconds, "seconds" + call);
  FUZZ_CHECK(same_bits(*ga, angle), "angle written" + call);
  const double s = *seconds;
  const int d = *degrees, m = *minutes;
  if (!std::isfinite(angle)) {
    FUZZ_CHECK(d == 0 && m == 0 && same_bits(s, angle), "non-finite angle is not split" + call);
    return;
  }
  // Angles under one minute also leave here, correctly split: 30 gives 0, 0 and 30.
  if (d == 0 && m == 0 && same_bits(s, angle)) return;  // too large to split
  // Minutes may be negative because a negative angle can carry its sign in the parts. The bound
  // slightly above 60 leaves room for rounding in the seconds.
  FUZZ_CHECK(std::isfinite(s) && m >= -59 && m <= 59 && std::fabs(s) < 60.0001,
             "parts " + std::to_string(d) + " " + std::to_string(m) + " " + describe(s) + call);
  // 212501.5 splits into 59, 1 and 41.5, and 212400 + 60 + 41.5 gives the angle back.
  const double rebuilt = 3600.0 * d + 60.0 * m + s;
  FUZZ_CHECK(std::fabs(rebuilt - angle) <= 1e-4 + 1e-13 * std::fabs(angle),
             "parts " + std::to_string(d) + " " + std::to_string(m) + " " + describe(s) +
                 " do not add up" + call);
}

void t844_call(Input& in) {
  const double lat = in.real(1.1, 0.15), lon = in.real(0.2, 0.3);
  const std::string call = " in T844 of " + describe(lat) + ", " + describe(lon);
  Guarded<double> glat(lat), glon(lon);
  Guarded<std::int16_t> sheet(kUntouched16), quadrant(kUntouched16), status(kUntouched16);
  T844(glat.get(), glon.get(), sheet.get(), quadrant.get(), status.get());
  FUZZ_CHECK_CANARIES(sheet, "sheet" + call);
  FUZZ_CHECK_CANARIES(quadrant, "quadrant" + call);
  FUZZ_CHECK_CANARIES(status, "status" + call);
  FUZZ_CHECK(same_bits(*glat, lat) && same_bits(*glon, lon), "an input was written" + call);
  FUZZ_CHECK(*status >= -1 && *status <= 2, "status " + std::to_string(*status) + call);
  // From status 0 up, both the sheet and a quadrant from 1 to 4 are required. Status -1 may leave
  // the sheet unwritten, but if it is written the quadrant must be valid too.
  if (*status >= 0)
    FUZZ_CHECK(*quadrant >= 1 && *quadrant <= 4 && *sheet != kUntouched16,
               "sheet " + std::to_string(*sheet) + " quadrant " + std::to_string(*quadrant) + call);
  if (*status == -1 && *sheet != kUntouched16)
    FUZZ_CHECK(*quadrant >= 1 && *quadrant <= 4, "quadrant " + std::to_string(*quadrant) + call);
}

void identification_calls() {
  Guarded<std::int16_t> major(kUntouched16), minor(kUntouched16), length(kUntouched16);
  VRlutr(major.get(), minor.get());
  FUZZ_CHECK_CANARIES(major, "VRlutr major");
  FUZZ_CHECK_CANARIES(minor, "VRlutr minor");
  // Each build reports its own version pair, so a harness compiled for one and linked with the
  // other is noticed here.
  FUZZ_CHECK(renovated() ? (*major == 3 && *minor == 3) : (*major == 5 && *minor == 1), "VRlutr");
  Guarded<char, 64> text('#');
  Influtr(text.get(), length.get());
  FUZZ_CHECK_CANARIES(text, "Influtr text");
  FUZZ_CHECK_CANARIES(length, "Influtr length");
  FUZZ_CHECK(*length == (renovated() ? 46 : 58), "Influtr length");
  for (int k = *length; k < 64; ++k) FUZZ_CHECK(text[static_cast<std::size_t>(k)] == ' ', "Influtr padding");

  Guarded<char, 128> name('#');
  Guarded<std::int16_t> name_len(kUntouched16), error(kUntouched16);
  GetVref(name.get(), name_len.get(), error.get());
  FUZZ_CHECK_CANARIES(name, "GetVref name");
  FUZZ_CHECK_CANARIES(name_len, "GetVref name_len");
  FUZZ_CHECK_CANARIES(error, "GetVref error");
  // Counts the characters before the first blank. A name of 12 characters gives length 12 and code
  // 0; from 127 on the code must be -1, and a name without blanks stops the count at 128.
  int blank = 0;
  while (blank < 128 && name[static_cast<std::size_t>(blank)] != ' ') ++blank;
  FUZZ_CHECK(*name_len == blank, "GetVref name_len " + std::to_string(*name_len));
  FUZZ_CHECK(*error == (blank >= 127 ? -1 : 0), "GetVref error " + std::to_string(*error));
}

}  // namespace

// Fixed at compile time. It selects the expected codes, pass-through rules, version and text
// length, so the macro must match the library that is linked.
bool renovated() {
#ifdef FYLK_FUZZ_RENOVATED
  return true;
#else
  return false;
#endif
}

void checked_tavi(std::int16_t from, double n, double e, double h, std::int16_t to) {
  tavi(from, n, e, h, to, false);
}

void checked_geo(std::int16_t from_type, std::int16_t from_zone, double n, double e, double h,
                 std::int16_t to_type, std::int16_t to_zone) {
  geo(from_type, from_zone, n, e, h, to_type, to_zone, false);
}

void checked_gdec(double lat, double lon) { gdec_call(lat, lon); }

void fuzz_one_transformation(Input& in) {
  // Bit 0 chooses between the Tavi and Geo families and bit 1 the variant with pass-through
  // arguments: 0 is TaviTrans, 1 GeoTrans, 2 TaviTrans2 and 3 GeoTrans2.
  const std::uint8_t op = in.byte();
  if (op % 2 == 0) {
    const std::int16_t from = in.code(kTaviCodes);
    const std::int16_t to = in.code(kTaviCodes);
    const Plausible p = plausible_for_type(type_of_tavi_code(from));
    // Initialisers in one declaration run from left to right, so n, e and h always take their
    // bytes in that order. Written as call arguments, the draws could run in another order under
    // another compiler, and a saved input would then mean something else.
    const double n = in.real(p.n, p.spread_n), e = in.real(p.e, p.spread_e), h = in.real(p.h, p.spread_h);
    tavi(from, n, e, h, to, (op & 2) != 0);
  } else {
    const std::int16_t from_type = in.code(kSystemTypes);
    const std::int16_t from_zone = zone_for_type(in, from_type);
    const std::int16_t to_type = in.code(kSystemTypes);
    const std::int16_t to_zone = zone_for_type(in, to_type);
    const Plausible p = plausible_for_type(from_type);
    const double n = in.real(p.n, p.spread_n), e = in.real(p.e, p.spread_e), h = in.real(p.h, p.spread_h);
    geo(from_type, from_zone, n, e, h, to_type, to_zone, (op & 2) != 0);
  }
}

void fuzz_one_call(Input& in) {
  // Half of the 24 values go to the transformations, two to bxtran and one to each remaining call.
  // Renumbering the cases changes what saved inputs do.
  const std::uint8_t op = in.byte() % 24;
  if (op < 12) {
    fuzz_one_transformation(in);
    return;
  }
  switch (op) {
    case 12:
    case 13:
      bxtran_call(in);
      break;
    case 14: {
      const double lat = in.real(1.03, 0.2), lon = in.real(0.1, 0.2);
      gdec_call(lat, lon);
      break;
    }
    case 15:
      finomr_calls(in, false);
      break;
    case 16:
      finomr_calls(in, true);
      break;
    case 17:
      axis_and_zone_calls(in, false);
      break;
    case 18:
      axis_and_zone_calls(in, true);
      break;
    case 19:
      merskl_call(in);
      break;
    case 20:
      grmise_call(in);
      break;
    case 21:
      t844_call(in);
      break;
    case 22:
      identification_calls();
      break;
    default:
      // Changes library state and has no result to check; transformations later in the same input
      // run without extra common points.
      EkstrapktOff();
      break;
  }
}

// ---- Files and directories -------------------------------------------------------

namespace {

struct WorkDirectory {
  std::string path;
  WorkDirectory() {
    path = (std::filesystem::temp_directory_path() / "fylkfuzz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so path holds the real directory name afterwards.
    if (mkdtemp(path.data()) == nullptr) fail(__FILE__, __LINE__, "mkdtemp", path);
  }
  // Runs at normal exit only. A failed check aborts, which skips it and leaves the files in place
  // for inspection. The error_code overload keeps a failed removal from throwing out of the
  // destructor.
  ~WorkDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// Created on first use and kept until the process exits, so all callers share one directory and
// the returned reference stays valid meanwhile.
const std::string& work_dir() {
  static const WorkDirectory dir;
  return dir.path;
}

std::string work_file(const std::string& name) { return work_dir() + "/" + name; }

void write_file(const std::string& path, std::string_view bytes) {
  // Truncation matters when a name is reused: without it a shorter file would keep the tail of the
  // longer one before it. Binary mode keeps fuzzed bytes free of newline translation.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good(), "cannot write " + path);
}

// A file that cannot be opened gives an empty string rather than an error, so a caller that needs
// the file must check the size or content.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the shipped grid into the work directory once and returns the path of the copy. The size
// test is also what catches a missing file, which read_file reports as empty.
const std::string& reference_grid() {
  static const std::string path = [] {
    const std::string copy = work_file("reference.bin");
    const std::string bytes = read_file(std::string(FYLK_SOURCE_DIR) + "/data/LUVREF96.BIN");
    FUZZ_CHECK(bytes.size() == 5632, "the shipped grid data/LUVREF96.BIN is missing");
    write_file(copy, bytes);
    return copy;
  }();
  return path;
}

// Changes the current directory of the whole process, so relative paths elsewhere shift with it
// until the object is destroyed. If the directory cannot be entered the constructor throws and the
// old directory stays in force.
InDirectory::InDirectory(const std::string& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

void use_reference_grid() {
  const std::string& path = reference_grid();
  // InitLuTrans answers 1 for names of 128 characters or more, so a long temporary path is
  // reported here by its cause.
  FUZZ_CHECK(path.size() < 128, "work directory path too long: " + path);
  const HeapText name(path);
  const std::int16_t length = static_cast<std::int16_t>(path.size());
  std::int16_t error = kUntouched16;
  InitLuTrans(name.data(), &length, &error);
  FUZZ_CHECK(error == 0, "InitLuTrans of the reference grid gives " + std::to_string(error));
}

// ---- Known conversions ------------------------------------------------------------

namespace {

struct KnownResult {
  // A conversion fills only the fields it has; the others keep these defaults and compare equal on
  // both sides.
  std::int32_t code = 0;
  double out[3] = {};
  std::int16_t zone = 0;
  std::int32_t count = 0;
  std::string names;

  bool operator==(const KnownResult& o) const {
    return code == o.code && same_bits(out[0], o.out[0]) && same_bits(out[1], o.out[1]) &&
           same_bits(out[2], o.out[2]) && zone == o.zone && count == o.count && names == o.names;
  }
  // The names are compared but not printed, so two results that differ only there show the same
  // text.
  std::string text() const {
    return "code " + std::to_string(code) + " out " + describe(out[0]) + ", " + describe(out[1]) +
           ", " + describe(out[2]) + " zone " + std::to_string(zone) + " count " +
           std::to_string(count);
  }
};

// A point of the county in MRB 1948 axis 1 (metres), about 59 N 6 E, and a
// common point of the local plane system (axis-1 form).
constexpr double kAxisN = 111376.311, kAxisE = -3232.634, kHeight = 123.25;
constexpr double kLocalN = 466705.373, kLocalE = -48153.626;

// Results 1, 3, 4 and 5 start from earlier ones, so a change in result 0 can spread to them; the
// callers check in index order and report the earliest. The lookup comes last, so after each
// passed comparison g_last_gdec_value is the same, and a 73 early in the next input does not
// depend on the input before.
std::vector<KnownResult> known_conversions() {
  std::vector<KnownResult> r(7);
  tavi(1, kAxisN, kAxisE, kHeight, 84, true, &r[0].code, r[0].out, &r[0].count, &r[0].names);
  tavi(84, r[0].out[0], r[0].out[1], r[0].out[2], 1, false, &r[1].code, r[1].out);
  tavi(53, kLocalN, kLocalE, kHeight, 1, false, &r[2].code, r[2].out);
  geo(6, 0, r[0].out[0], r[0].out[1], kHeight, 8, 0, false, &r[3].code, r[3].out, &r[3].zone);
  // Target axis 0 leaves the choice of axis to the library, so the chosen one is part of the
  // comparison.
  geo(8, 0, r[3].out[0], r[3].out[1], r[3].out[2], 4, 0, true, &r[4].code, r[4].out, &r[4].zone);
  geo(2, 0, r[0].out[0] + 3, r[0].out[1] + 5, kHeight, 7, 0, false, &r[5].code, r[5].out, &r[5].zone);
  std::int16_t gdec_code = 0;
  // Latitude and longitude in radians. The value lands in out[0]; the other two outputs stay 0.
  gdec_call(59.5 / 57.29578, 6.25 / 57.29578, &gdec_code, r[6].out);
  r[6].code = gdec_code;
  return r;
}

// Empty until initialise has filled it, and restore_and_check_state indexes it without a size
// test.
std::vector<KnownResult>& recorded() {
  static std::vector<KnownResult> results;
  return results;
}

}  // namespace

void initialise() {
  // The reference results are taken on the state of a fresh load, with only
  // the reference grid named.
  use_reference_grid();
  recorded() = known_conversions();
  // Stricter than delivered(): 270, 271 and 273 are refused here, so each recorded reference has
  // code 0 or a negative one.
  for (std::size_t k = 0; k < recorded().size(); ++k)
    FUZZ_CHECK(recorded()[k].code <= 0, "known conversion " + std::to_string(k) + " fails on a fresh load: " +
                                            recorded()[k].text());
}

void restore_and_check_state() {
  // Extra points and a fuzzed grid name would otherwise still be in force and could change the
  // results. Both are reset before the conversions, so a difference that remains points to other
  // state altered by the calls of this input.
  EkstrapktOff();
  use_reference_grid();
  const std::vector<KnownResult> now = known_conversions();
  for (std::size_t k = 0; k < now.size(); ++k)
    FUZZ_CHECK(now[k] == recorded()[k], "known conversion " + std::to_string(k) + " now gives " +
                                            now[k].text() + ", on a fresh load " + recorded()[k].text());
}

}  // namespace fuzz
