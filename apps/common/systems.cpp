/*
 * Holds two constant tables of coordinate systems and turns the library's numeric codes into text
 * for users. The lookups scan the tables and hand out pointers or spans into them, so nothing is
 * copied and the results stay valid for the whole run. The Tavi code to type and zone mapping is
 * written out once as ranges, and the reverse direction searches the table through it. The
 * code-to-text functions are separate per source because the same number means different things in
 * each; they share one prefix helper and one set of height-model texts.
 */
#include "systems.hpp"

#include <array>

namespace fylktrans {
namespace {

// The size is stated, so it must change with the rows: too many rows do not compile, too few leave
// zeroed rows with a null name that find_tavi(0) would return. A new code also needs a branch in
// type_of_tavi, otherwise tavi_of_type cannot find it.
constexpr std::array<TaviSystem, 25> kTavi{{
    {1, "MRB 1948 axis 1 (central meridian 4d40' west of Oslo)", Kind::Plane},
    {2, "MRB 1948 axis 2 (2d20' west of Oslo)", Kind::Plane},
    {3, "MRB 1948 axis 3 (the Oslo meridian)", Kind::Plane},
    {4, "MRB 1948 axis 4 (2d30' east of Oslo)", Kind::Plane},
    {5, "MRB 1948 axis 5 (6d10' east of Oslo)", Kind::Plane},
    {6, "MRB 1948 axis 6 (10d10' east of Oslo)", Kind::Plane},
    {7, "MRB 1948 axis 7 (14d10' east of Oslo)", Kind::Plane},
    {8, "MRB 1948 axis 8 (18d20' east of Oslo)", Kind::Plane},
    {9, "MRB 1948 geographic (longitude from the Oslo meridian)", Kind::Geographic},
    {21, "EUREF89 UTM zone 31", Kind::Plane},
    {22, "EUREF89 UTM zone 32", Kind::Plane},
    {23, "EUREF89 UTM zone 33", Kind::Plane},
    {24, "EUREF89 UTM zone 34", Kind::Plane},
    {25, "EUREF89 UTM zone 35", Kind::Plane},
    {26, "EUREF89 UTM zone 36", Kind::Plane},
    {31, "ED50 UTM zone 31", Kind::Plane},
    {32, "ED50 UTM zone 32", Kind::Plane},
    {33, "ED50 UTM zone 33", Kind::Plane},
    {34, "ED50 UTM zone 34", Kind::Plane},
    {35, "ED50 UTM zone 35", Kind::Plane},
    {36, "ED50 UTM zone 36", Kind::Plane},
    {50, "ED50 geographic", Kind::Geographic},
    {53, "local plane system, axis-1 form", Kind::Plane},
    {54, "local plane system, axis-2 form", Kind::Plane},
    {84, "EUREF89 geographic", Kind::Geographic},
}};

// The four numbers are source minimum and maximum, then target minimum and maximum. For ED50 UTM,
// 31, 36, 0, 36 takes zones 31 to 36 as a source, while the target range also admits 0; the values
// 1 to 30 lie inside that range too, so the zones text is the precise statement.
constexpr std::array<SystemType, 8> kTypes{{
    {2, "ED50 geographic", Kind::Geographic, 0, 0, 0, 0, "none (0)"},
    {3, "ED50 UTM", Kind::Plane, 31, 36, 0, 36, "UTM zone 31..36; target 0 = choose"},
    {4, "MRB 1948 projection axis", Kind::Plane, 1, 8, 0, 8, "axis 1..8; target 0 = choose"},
    {5, "MRB 1948 geographic (longitude from the Oslo meridian)", Kind::Geographic, 0, 0, 0, 0,
     "none (0)"},
    {6, "EUREF89 geographic", Kind::Geographic, 0, 0, 0, 0, "none (0)"},
    {7, "EUREF89 UTM", Kind::Plane, 31, 36, 0, 36, "UTM zone 31..36; target 0 = choose"},
    {8, "EUREF89 geocentric X, Y, Z (uses the height model)", Kind::Geocentric, 0, 0, 0, 0,
     "none (0)"},
    {10, "local plane system", Kind::Plane, 1, 2, -1, 2,
     "form 1 (axis 1) or 2 (axis 2); target 0 = the point's own axis, -1 = the other"},
}};

// The text must not be null, as it is appended to a std::string; callers with a text that may be
// missing substitute their own first.
std::string numbered(int code, const char* text) {
  return std::to_string(code) + ": " + text;
}

// Null means that the code has no height-model text, which lets each caller choose its own
// fallback wording.
const char* height_lookup_text(int code) {
  switch (code) {
    case 70: return "height model: the grid file cannot be read";
    case 71: return "height model: the point lies outside the grid, or the grid has no data there";
    case 73: return "height model: the grid file is missing or not a height grid";
    default: return nullptr;
  }
}

}  // namespace

std::span<const TaviSystem> tavi_systems() { return kTavi; }
std::span<const SystemType> system_types() { return kTypes; }

// A linear scan is enough for a table this short; null is returned for an unknown code, so callers
// must test before reading the name or kind.
const TaviSystem* find_tavi(int code) {
  for (const auto& s : kTavi)
    if (s.code == code) return &s;
  return nullptr;
}

const SystemType* find_type(int type) {
  for (const auto& s : kTypes)
    if (s.type == type) return &s;
  return nullptr;
}

// Both outputs are written only on success, so a caller's variables keep their values when the
// result is false. Systems without zones give zone 0. For example, 23 gives type 7 zone 33, 33
// gives type 3 zone 33, and 54 gives type 10 form 2.
bool type_of_tavi(int code, int* type, int* zone) {
  int t = 0, z = 0;
  if (code >= 1 && code <= 8) {
    t = 4;
    z = code;
  } else if (code >= 21 && code <= 26) {
    t = 7;
    z = code + 10;
  } else if (code >= 31 && code <= 36) {
    t = 3;
    z = code;
  } else if (code == 9) {
    t = 5;
  } else if (code == 50) {
    t = 2;
  } else if (code == 84) {
    t = 6;
  } else if (code == 53 || code == 54) {
    t = 10;
    z = code - 52;
  } else {
    return false;
  }
  *type = t;
  *zone = z;
  return true;
}

// Inverts type_of_tavi by trying each table code, so the two directions cannot disagree. Type 7
// with zone 33 stops at code 23; type 4 with zone 0 matches no row and gives 0. Types without
// zones match only when zone is 0.
int tavi_of_type(int type, int zone) {
  for (const auto& s : kTavi) {
    int t = 0, z = 0;
    if (type_of_tavi(s.code, &t, &z) && t == type && z == zone) return s.code;
  }
  return 0;
}

std::string quality_class_meaning(int code) {
  if (code >= 0) return "";
  const int rank = -code;
  // Class -6 must be tested before the range 1 to 7 that contains it, or it would be described as
  // a weighted plane fit.
  if (rank == 6) return "class -6: the county's linear approximate shift";
  if (rank >= 1 && rank <= 7)
    return "class " + std::to_string(code) + ": weighted plane fit on four points (" +
           std::to_string(rank) + " of 1 best .. 7 worst)";
  // The second family is offset by ten: -13 has rank 13 and is shown as 3 of 7. Ranks outside both
  // families, such as 8, get only the class number.
  if (rank >= 11 && rank <= 17)
    return "class " + std::to_string(code) +
           ": plane fit on all collected points with unit weights (" +
           std::to_string(rank - 10) + " of 1 best .. 7 worst)";
  return "class " + std::to_string(code);
}

std::string point_code_meaning(int code) {
  if (code == 0) return "0: success";
  if (code < 0) return numbered(code, "delivered, quality class of the county formula");
  // Codes from 200 up are a height-model code plus 200, delivered with coordinates: 270 becomes 70
  // and takes the unreadable-grid text, with the note on the zero value appended. The printed
  // number stays 270.
  if (code >= 200) {
    const char* lookup = height_lookup_text(code - 200);
    return numbered(code, lookup ? lookup : "height model lookup failed") +
           "; coordinates computed with a height-model value of 0";
  }
  switch (code) {
    case 10: return numbered(code, "national formula: cell search beyond its northern limit");
    case 19:
      return numbered(code,
                      "source coordinates outside the range of their system, "
                      "or the point lies outside the county area");
    case 20: return numbered(code, "county formula without common points");
    case 34:
      return numbered(code, "local plane zone out of range, or no common family of axes or zones");
    case 35: return numbered(code, "unknown system, or no road joins the pair");
    case 41: return numbered(code, "national formula: axis out of range");
    case 42: return numbered(code, "national formula: zone out of range");
    case 43: return numbered(code, "national formula: northing outside the axis's range");
    case 51: return numbered(code, "projection: bad direction");
    case 52: return numbered(code, "projection: bad ellipsoid");
    case 53: return numbered(code, "projection: latitude out of reach");
    case 54: return numbered(code, "projection: inverse latitude below 0");
    case 60: return numbered(code, "a coordinate, or a result, is not a finite number");
    case 61: return numbered(code, "geocentric conversion: semi-axis out of range");
    case 62: return numbered(code, "geocentric conversion: flattening out of range");
    case 63: return numbered(code, "geocentric conversion: latitude out of range");
    case 64: return numbered(code, "geocentric conversion: longitude out of range");
    // These labels must stay within the codes height_lookup_text knows, since its result is passed
    // on here without a null test.
    case 70:
    case 71:
    case 73: return numbered(code, height_lookup_text(code));
    case 76: return numbered(code, "backward county link: no axis for the longitude");
    case 77: return numbered(code, "wanted axis outside 1..8 or UTM zone outside 1..60");
    case 78:
      return numbered(code,
                      "the road gives no usable result (not a finite number, or beyond "
                      "what the target system holds)");
    case 90:
      return numbered(code, "road between ED50 and EUREF89 for a point outside the county area");
    case 96: return numbered(code, "automatic national axis: no axis for the longitude");
    default: return numbered(code, "failure");
  }
}

// These statuses have their own numbering: 63 is too many points here but a latitude error in
// point_code_meaning, so a code must go to the function that matches its origin.
std::string extra_points_code_meaning(int code) {
  switch (code) {
    case 0: return "0: success";
    case 1: return numbered(code, "file name of 128 characters or more");
    case 5: return numbered(code, "the file cannot be opened");
    case 63: return numbered(code, "more than 2500 points");
    case 65:
      return numbered(code,
                      "no zone (SONE) or axis (AKSE) item in the header, "
                      "or a data line whose numbers do not read or give no position "
                      "in or near the county");
    case 66: return numbered(code, "zone not 30..36 or axis not 1..8 in the header");
    case 67: return numbered(code, "the header line cannot be read (empty file?)");
    case 69: return numbered(code, "the file cannot be opened for reading");
    // The four projection codes share one text here, while point_code_meaning tells them apart.
    case 51:
    case 52:
    case 53:
    case 54: return numbered(code, "a point's plane coordinates cannot be converted");
    default: return numbered(code, "failure");
  }
}

std::string height_init_code_meaning(int code) {
  switch (code) {
    case 0: return "0: success";
    case 1:
      return numbered(code,
                      "file name of 128 characters or more, or lutrfnor.ini without a "
                      "usable [Geoide section (default name LUVREF96.BIN taken)");
    case 5: return numbered(code, "the file cannot be opened");
    default: return numbered(code, "failure");
  }
}

std::string height_lookup_code_meaning(int code) {
  if (code == 0) return "0: success";
  const char* text = height_lookup_text(code);
  return numbered(code, text ? text : "failure");
}

}  // namespace fylktrans
