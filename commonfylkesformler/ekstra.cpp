// ekstra: the reader of the extra-common-points file (format in ekstra.hpp).
//
// Method: the header's three items are found by position (zone after the
// first S-O pair, axis after the first A-K pair behind it, field order from
// the end of the header); every used data line is split into fields, its four
// coordinates read in free format and converted by the inverse projection of
// each grid (tm_project, GRS80 UTM zone Z and Bessel axis A).  The point is
// stored as MRB 1948 latitude and longitude from Greenwich with the EUREF89
// shifts, in degrees, with the axis meridian and the Oslo meridian in the
// system's stored roundings (AX/6 degrees and 10.72291666667 degrees; the
// zone meridian (Z - 30.5) * 6 degrees).
//
// Accuracy: that of the inverse projection (0.2 mm within 6 degrees of the
// central meridian over 57..72 N); the stored shifts carry the file's own
// precision.
//
// Where it stops: a data line with fewer fields than its order needs, a
// number field that is not a finite number, a number field that the
// 15-character field or the 95-character line would cut, or a point whose
// MRB 1948 or EUREF89 position lies far from the county (more than about
// 110 km outside the county's box), stops the reading with 65; a point that
// the projection cannot convert stops it with the projection's code; the
// 2501st point stops it with 63.  In each case the points read
// before stay stored.  A read error of the file gives 67.
#include "ekstra.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common_points.hpp"
#include "grid_constants.hpp"
#include "module_state.hpp"
#include "tm_project.hpp"

namespace fylk {
namespace {

using Line = std::array<char, kExtraLineLength>;

constexpr char kCtrlZ = 26;
// End marker: |EUREF89 northing| below 0.001 in single precision, widened.
constexpr double kEndNorthing = static_cast<double>(0.001f);
// The Oslo meridian east of Greenwich in degrees, as the reader stores it.
constexpr double kOsloDegrees = 10.72291666667;
// The header items start in columns 1..70.
constexpr std::size_t kLastItemColumn = 70;
constexpr std::int32_t kFirstZone = 30;
constexpr std::int32_t kLastZone = 36;
// A point whose conversion gives no finite position.
constexpr std::int32_t kNotConvertible = 53;

// Where a common point of the county can lie: the county polygon's box
// (57.7574..59.9862 N, 4.1569..7.5287 E) widened by one degree of latitude
// and two of longitude, about 110 km on every side.  Both positions of a
// point, MRB 1948 and EUREF89, must lie in it; a value typed wrong by orders
// of magnitude (a northing of 1e9 or 1e300) gives a position far outside,
// which the inverse projection still computes as a number.
constexpr double kNearLatMin = 57.7574 - 1;
constexpr double kNearLatMax = 59.9862 + 1;
constexpr double kNearLonMin = 4.1569 - 2;
constexpr double kNearLonMax = 7.5287 + 2;

constexpr std::int32_t kEuref89Ellipsoid = 3;
constexpr std::int32_t kBesselEllipsoid = 1;
constexpr std::int32_t kInverse = 2;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string_view view(const Line& line) { return {line.data(), line.size()}; }

// Column col (1-based) of the line.
char column(const Line& line, std::size_t col) { return line[col - 1]; }

bool is_separator(char c) { return c == ' ' || c == '\t'; }

bool is_letter(char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }

// Reads the next line of the file into its first 95 characters, blank-padded;
// the rest of a longer line is skipped, and a carriage return that ends the
// line is dropped.  cut_inside tells whether the cut at 95 characters falls
// inside a run of characters (the 95th and the 96th are neither blanks nor
// tabs).  false at the end of the file or on a read error.
bool read_line(std::FILE* file, Line& line, bool& cut_inside) {
  line.fill(' ');
  cut_inside = false;
  std::size_t length = 0;
  int c = 0;
  int next = ' ';  // the first character after the 95th
  bool read_any = false;
  while ((c = std::getc(file)) != EOF) {
    read_any = true;
    if (c == '\n') break;
    if (length < line.size()) line[length] = static_cast<char>(c);
    if (length == line.size()) next = c;
    ++length;
  }
  if (c == EOF && std::ferror(file)) return false;
  if (length > 0 && length <= line.size() && line[length - 1] == '\r') line[length - 1] = ' ';
  const bool cr_end = length == line.size() + 1 && next == '\r';
  cut_inside = length > line.size() && !cr_end && !is_separator(static_cast<char>(next)) &&
               !is_separator(line.back());
  return read_any;
}

// The number of runs of characters between blanks and tabs in the line.
std::size_t run_count(std::string_view line) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (!is_separator(line[i]) && (i == 0 || is_separator(line[i - 1]))) ++count;
  return count;
}

// The first column p in from..70 holding the letter first followed by the
// letter second (either case); 0 when there is none.
std::size_t find_pair(const Line& line, std::size_t from, char first, char second) {
  for (std::size_t p = from; p <= kLastItemColumn; ++p)
    if (is_letter(column(line, p), first) && is_letter(column(line, p + 1), second)) return p;
  return 0;
}

// An integer field with blanks ignored (all blanks read as 0): an optional
// sign and digits.  false when the field is not an integer.
bool read_integer_field(std::string_view field, std::int32_t& value) {
  std::int32_t sign = 1, result = 0;
  bool seen_sign = false, seen_digit = false;
  for (const char c : field) {
    if (c == ' ') continue;
    if ((c == '+' || c == '-') && !seen_sign && !seen_digit) {
      seen_sign = true;
      if (c == '-') sign = -1;
    } else if (c >= '0' && c <= '9') {
      seen_digit = true;
      result = result * 10 + (c - '0');
    } else {
      return false;
    }
  }
  if (seen_sign && !seen_digit) return false;
  value = sign * result;
  return true;
}

// Where the name and the four numbers (EUREF89 N, E, MRB 1948 N, E) stand in
// a data line of each field order, and how many fields the line needs.
struct FieldOrder {
  std::int32_t needed;
  std::int32_t name;  // -1: no name
  std::array<std::int32_t, 4> numbers;
};
constexpr std::array<FieldOrder, 3> kFieldOrders{{
    {5, 0, {1, 2, 3, 4}},   // 1: "P,N,E"
    {5, 4, {0, 1, 2, 3}},   // 2: "N,E,P"
    {4, -1, {0, 1, 2, 3}},  // 3: "N,E"
}};

// The field order named by the end of the header: 1, 2, 3, or 0 for none.
std::int32_t header_field_order(const Line& header) {
  const std::string_view text = view(header).substr(0, nonblank_end(view(header)));
  if (text.ends_with("P,N,E")) return 1;
  if (text.ends_with("N,E,P")) return 2;
  if (text.ends_with("N,E")) return 3;
  return 0;
}

struct Header {
  std::int32_t zone = 0;
  std::int32_t axis = 0;
  std::int32_t order = 0;
};

// The three items of the header; returns 0, 65 or 66.
std::int32_t read_header(const Line& line, Header& header) {
  const std::size_t p = find_pair(line, 1, 'S', 'O');
  if (p == 0) return kExtraBadItem;
  const std::string_view zone_field = view(line).substr(p + 4, 2);  // columns p+5, p+6
  if (!read_integer_field(zone_field, header.zone) || header.zone < kFirstZone ||
      header.zone > kLastZone)
    return kExtraBadValue;
  const std::size_t q = find_pair(line, p + 1, 'A', 'K');
  if (q == 0) return kExtraBadItem;
  const char digit = column(line, q + 5);
  if (digit < '1' || digit > '8') return kExtraBadValue;
  header.axis = digit - '0';
  header.order = header_field_order(line);
  return 0;
}

PointName field_name(std::string_view field) {
  PointName name;
  name.fill(' ');
  std::copy_n(field.begin(), std::min(field.size(), name.size()), name.begin());
  return name;
}

bool finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Latitude and longitude (degrees, from Greenwich) in or near the county.
bool near_county(double lat, double lon) {
  return lat >= kNearLatMin && lat <= kNearLatMax && lon >= kNearLonMin && lon <= kNearLonMax;
}

}  // namespace

std::int16_t nonblank_end(std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), 32767));
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::int16_t{0} : static_cast<std::int16_t>(last + 1);
}

ExtraFields split_fields(std::string_view line, std::int32_t max_fields) {
  ExtraFields out;
  const std::int32_t limit = std::clamp<std::int32_t>(max_fields, 0, kExtraMaxFields);
  const std::size_t end = static_cast<std::size_t>(nonblank_end(line));
  std::size_t i = 0;
  while (out.count < limit) {
    while (i < end && is_separator(line[i])) ++i;
    if (i >= end) break;
    ExtraField& field = out.field[static_cast<std::size_t>(out.count++)];
    for (; i < end && !is_separator(line[i]); ++i) {
      if (field.length < kExtraFieldLength) {
        field.chars[field.length++] = line[i];
      } else {
        field.cut = true;
      }
    }
  }
  return out;
}

bool read_real_field(std::string_view field, double& value) {
  // A sign of plus is not read by from_chars; a second sign is no number.
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) return false;
  }
  std::array<char, 64> text{};
  if (field.empty() || field.size() > text.size()) return false;
  // The exponent may be written with D, as in double-precision output.
  std::transform(field.begin(), field.end(), text.begin(),
                 [](char c) { return c == 'D' || c == 'd' ? 'E' : c; });
  const char* end = text.data() + field.size();
  double result = 0.0;
  const auto [stop, ec] = std::from_chars(text.data(), end, result, std::chars_format::general);
  if (ec != std::errc{} || stop != end || !std::isfinite(result)) return false;
  value = result;
  return true;
}

std::string extra_file_path() {
  const auto& buffer = module_state().extra_file_name;
  std::string_view name(buffer.data(), buffer.size());
  name = name.substr(0, nonblank_end(name));
  return std::string(name.substr(0, name.find('\0')));
}

std::int32_t read_extra_points() {
  ModuleState& state = module_state();
  auto& store = state.extra_points;
  store.count = 0;
  // Every point stored below is a change of the extra points as well.
  struct RaiseVersion {
    ModuleState& state;
    ~RaiseVersion() { ++state.extra_points_version; }
  } raise{state};
  if (state.extra_mode == kExtraOff) return 0;

  const File file(std::fopen(extra_file_path().c_str(), "r"));
  if (!file) return kExtraCannotRead;

  Line line;
  bool cut_inside = false;
  if (!read_line(file.get(), line, cut_inside)) return kExtraNoHeader;
  Header header;
  if (const std::int32_t status = read_header(line, header); status != 0) return status;
  // A header that names no field order gives no points.
  if (header.order == 0) return 0;
  const FieldOrder& order = kFieldOrders[static_cast<std::size_t>(header.order - 1)];

  while (read_line(file.get(), line, cut_inside)) {
    const std::int16_t end = nonblank_end(view(line));
    if (end > 0 && column(line, static_cast<std::size_t>(end)) == kCtrlZ) return 0;
    if (end <= 1 || is_separator(line[0])) continue;

    ExtraFields fields = split_fields(view(line));
    if (fields.count < order.needed) return kExtraBadItem;
    // The run that the line's cut falls in, when it is one of the fields taken.
    if (const std::size_t runs = run_count(view(line)); cut_inside && runs <= kExtraMaxFields)
      fields.field[runs - 1].cut = true;
    std::array<double, 4> v{};  // EUREF89 N, E; MRB 1948 N, E
    for (std::size_t i = 0; i < v.size(); ++i) {
      const ExtraField& field = fields.field[static_cast<std::size_t>(order.numbers[i])];
      if (field.cut || !read_real_field(field.view(), v[i])) return kExtraBadItem;
    }
    if (std::fabs(v[0]) < kEndNorthing) return 0;
    if (store.count >= static_cast<std::int32_t>(kMaxExtraPoints)) return kExtraTooManyPoints;

    double phi1 = 0, lam1 = 0, phi2 = 0, lam2 = 0;
    if (const auto e = tm_project(kEuref89Ellipsoid, kInverse, v[0], v[1], phi1, lam1); e != 0)
      return e;
    if (const auto e = tm_project(kBesselEllipsoid, kInverse, v[2], v[3], phi2, lam2); e != 0)
      return e;

    const double rho = kDegPerRad;
    const double lat = rho * phi2;
    const double lon = axis_meridian10(header.axis) / 6 + rho * lam2 + kOsloDegrees;
    const double dlat = rho * (phi1 - phi2);
    const double dlon = (header.zone - 30.5) * 6 + rho * lam1 - lon;
    if (!finite(lat, lon, dlat, dlon)) return kNotConvertible;
    if (!near_county(lat, lon) || !near_county(lat + dlat, lon + dlon)) return kExtraBadItem;

    const auto k = static_cast<std::size_t>(store.count);
    store.name[k] = order.name < 0 ? field_name({})
                                   : field_name(fields.field[static_cast<std::size_t>(order.name)].view());
    store.lat[k] = lat;
    store.lon[k] = lon;
    store.dlat[k] = dlat;
    store.dlon[k] = dlon;
    ++store.count;
  }
  return std::ferror(file.get()) ? kExtraNoHeader : 0;
}

}  // namespace fylk
