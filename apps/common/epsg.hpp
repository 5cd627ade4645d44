// EPSG identities of our coordinate systems: which EPSG code names which
// Tavi code or system type.  The rows come from python/fylk/epsg.txt, the
// table the Python module reads too (its header describes the columns); the
// build turns it into epsg_table.inc.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fylktrans {

// The order of an EPSG system's axes.
enum class EpsgAxes {
  NorthEast,   // northing (latitude) first, the library's order
  EastNorth,   // easting (longitude) first
  Geocentric,  // X, Y, Z
};

struct EpsgIdentity {
  int epsg;
  int type;  // system type of GeoTrans
  int zone;  // UTM zone or axis; 0 elsewhere
  int tavi;  // Tavi code, 0 when the system has none
  EpsgAxes axes;
  bool main;  // the code written for the system; otherwise an alias
};

std::span<const EpsgIdentity> epsg_identities();
const EpsgIdentity* find_epsg(int epsg);
// The code written for a system: by system type and zone, or by Tavi code.
const EpsgIdentity* main_epsg_of_type(int type, int zone);
const EpsgIdentity* main_epsg_of_tavi(int tavi);

// "EPSG:n" (any case) gives n; anything else nothing.
std::optional<int> parse_epsg_name(std::string_view text);
std::string epsg_name(int epsg);  // "EPSG:n"
const char* epsg_axes_words(EpsgAxes axes);

}  // namespace fylktrans
