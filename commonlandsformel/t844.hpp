// Map-sheet designation: the sheet and quadrant that cover a point.
#pragma once

#include <cstdint>
#include <optional>

namespace fylk {

// A map sheet (column * 100 + row) and one of its quadrants: 1 north-east,
// 2 south-east, 3 south-west, 4 north-west.
struct SheetQuadrant {
  std::int16_t sheet;
  std::int16_t quadrant;
  friend constexpr bool operator==(const SheetQuadrant&, const SheetQuadrant&) = default;
};

// The quadrants of one quarter-band (15' of latitude) that exist: from the
// western code to the eastern code, each column * 10 + quadrant.
struct SheetExtent {
  std::int16_t west;
  std::int16_t east;
};

// A quadrant whose land is shown on another sheet.
struct Renumbering {
  SheetQuadrant from;
  SheetQuadrant to;
};

// A quadrant shared between two neighbours at a meridian (seconds of arc east
// of Greenwich): east of the limit it is designated as east, at or west of it
// as west.
struct SplitSheet {
  SheetQuadrant sheet;
  double limit;
  SheetQuadrant east;
  SheetQuadrant west;
};

// Status of a designation.
inline constexpr std::int16_t kSheetFound = 0;
inline constexpr std::int16_t kSheetNearBorder = 1;
inline constexpr std::int16_t kSheetRenumbered = 2;
inline constexpr std::int16_t kNoSheet = -1;

struct MapSheet {
  // Written to the caller's sheet and quadrant when present.
  std::optional<SheetQuadrant> designation;
  std::int16_t status;
};

// The sheet of lat, lon (radians, east of Greenwich).  A latitude south of
// 57 deg 30' or north of 71 deg 30', a longitude beyond 180 deg east or west,
// and a NaN in either give kNoSheet without a designation.
MapSheet t844(double lat, double lon);

}  // namespace fylk
