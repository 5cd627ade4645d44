// SkrivFellespkt: writes fylkold's 798 built-in common points to a text file
// with their EUREF89 UTM zone 32 coordinates.
//
// Layout (800 lines, each ended by the platform's line end):
//   1       the information text of fylkold (58 characters)
//   2       "EU89-UTM(Sone-32),P,N,E"
//   3..800  one point per line in the stored order of the built-in table:
//           columns 1-8 the name, 9-26 the northing and 27-44 the easting in
//           metres, right-aligned with three decimals (easting with its false
//           easting of 500000)
// The UTM position is tm_project on GRS80 of the point's EUREF89 latitude and
// longitude (lat + dlat, lon + dlon); its error code is not consulted (every
// built-in point converts).  Extra common points are not listed, and neither
// the working table nor any other state is touched.
//
// The file name is the first name_len characters of name (at most 128 are
// read, whatever name_len says), up to its last non-blank character.
// error: 0 written; 1 name_len >= 128 (nothing opened); 5 the file cannot be
// opened for writing, or writing it failed.  An existing file of that name is
// replaced.  A name that holds a NUL character names no file: 5.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common_points.hpp"
#include "export.hpp"
#include "grid_constants.hpp"
#include "identification.hpp"
#include "tm_project.hpp"

namespace fylk {

namespace {

constexpr std::size_t kNameBuffer = 128;
constexpr std::int16_t kNameTooLong = 1;
constexpr std::int16_t kCannotOpen = 5;

constexpr std::int32_t kGrs80 = 3;
constexpr std::int32_t kForward = 1;

// Central meridians (degrees) of the UTM zones 32..36; the listing uses 32.
constexpr std::int32_t kFirstZone = 32;
constexpr std::array<double, 5> kZoneMeridian{9.0, 15.0, 21.0, 27.0, 33.0};
constexpr std::int32_t kListingZone = 32;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes the listing to an open file; false when a write failed.
bool write_listing(std::FILE* out) {
  const std::string_view info = identification().text;
  bool ok = std::fprintf(out, "%.*s\n", static_cast<int>(info.size()), info.data()) >= 0;
  ok = std::fprintf(out, "EU89-UTM(Sone-%2d),P,N,E\n", static_cast<int>(kListingZone)) >= 0 &&
       ok;
  const double meridian = kZoneMeridian[kListingZone - kFirstZone];
  const BuiltinTable& table = builtin_common_points();
  for (std::int32_t i = 0; i < table.count && ok; ++i) {
    const double lat = (table.lat[i] + table.dlat[i]) / kDegPerRad;
    const double lon = (table.lon[i] + table.dlon[i] - meridian) / kDegPerRad;
    double northing = 0.0;
    double easting = 0.0;
    tm_project(kGrs80, kForward, lat, lon, northing, easting);
    const PointName& name = table.name[i];
    ok = std::fprintf(out, "%.*s%18.3f%18.3f\n", static_cast<int>(kNameLength), name.data(),
                      northing, easting) >= 0;
  }
  return ok;
}

std::int16_t skriv_fellespkt(const char* name, std::int16_t name_len) {
  if (name_len >= static_cast<std::int16_t>(kNameBuffer)) return kNameTooLong;
  std::string file(name, name_len > 0 ? static_cast<std::size_t>(name_len) : 0);
  file.resize(file.find_last_not_of(' ') + 1);  // npos + 1 == 0: all blank
  if (file.empty() || file.find('\0') != std::string::npos) return kCannotOpen;

  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "w"));
  if (!out) return kCannotOpen;
  const bool written = write_listing(out.get());
  return std::fclose(out.release()) == 0 && written ? 0 : kCannotOpen;
}

}  // namespace
}  // namespace fylk

FYLK_EXPORT void SkrivFellespkt(const char* name, const int16_t* name_len, int16_t* error) {
  *error = fylk::skriv_fellespkt(name, *name_len);
}
FYLK_EXPORT_ALIAS(SkrivFellespkt);
