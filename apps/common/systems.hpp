// The coordinate systems a user can name (Tavi codes and system types), the
// units of their coordinates, and the meaning of the library's error codes in
// words.  Catalogue data for the programs that name systems (fylktrans,
// fylk-serve); the library does every computation.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace fylktrans {

// What the two (or three) coordinates of a system are.
enum class Kind {
  Plane,       // northing, easting in metres
  Geographic,  // latitude, longitude in seconds of arc at the interface
  Geocentric,  // X, Y, Z in metres (in n, e, h)
};

struct TaviSystem {
  int code;
  const char* name;
  Kind kind;
};

struct SystemType {
  int type;
  const char* name;
  Kind kind;
  // Zones accepted as a source and as a target; a target zone of 0 (and -1
  // for type 10) asks the library to choose and is given back.
  int source_zone_min, source_zone_max;
  int target_zone_min, target_zone_max;
  const char* zones;  // the zone argument in words
};

std::span<const TaviSystem> tavi_systems();
std::span<const SystemType> system_types();
const TaviSystem* find_tavi(int code);
const SystemType* find_type(int type);

// The system type and zone (or axis, or form) of a Tavi code: 1..8 are
// type 4 axes 1..8, 21..26 type 7 zones 31..36, 31..36 type 3 zones 31..36,
// 9 type 5, 50 type 2, 84 type 6, 53 and 54 type 10 forms 1 and 2.  False
// for a code that is none of ours.
bool type_of_tavi(int code, int* type, int* zone);
// The Tavi code of a system type and zone, 0 when it has none (type 8, and
// a zone the code does not fix).
int tavi_of_type(int type, int zone);

// fylkren's quality class (a negative code) in words: the kind of fit and
// its rank, as docs/error-codes.md gives them.
std::string quality_class_meaning(int code);

// True when the longitude of the system is counted from the Oslo meridian.
inline bool longitude_from_oslo_tavi(int code) { return code == 9; }
inline bool longitude_from_oslo_type(int type) { return type == 5; }

// The meaning of a transformation's code: failures 1..199, the height-model
// codes 270, 271, 273 and fylkren's quality classes (negative).
std::string point_code_meaning(int code);
// The meaning of a status of EkstrapktOn (the extra-points file reader).
std::string extra_points_code_meaning(int code);
// The meaning of a status of InitLutrf / InitLuTrans.
std::string height_init_code_meaning(int code);
// The meaning of an error of gdec (the height-model lookup).
std::string height_lookup_code_meaning(int code);

// A failure code that makes the point count as failed: 1..199 and the
// height-model codes above 199 (coordinates delivered with N = 0).
inline bool is_failure(int code) { return code > 0; }

// The Oslo meridian east of Greenwich (10d43'22.5") in seconds of arc: the
// library counts MRB 1948 geographic longitudes (type 5, Tavi code 9) from
// it; EPSG:4273 ("5:greenwich") counts them from Greenwich.
inline constexpr double kOsloMeridianSeconds = 38602.5;
inline constexpr int kEpsgMrbGreenwich = 4273;
// Coordinates are delivered (success, remark, or height model not applied).
inline bool delivers_coordinates(int code) { return code <= 0 || code >= 200; }

}  // namespace fylktrans
