// Our coordinate systems in PROJ's terms: the PROJ definition of each system
// (for --proj-string, a custom CRS in QGIS, -s_srs/-t_srs of ogr2ogr) and the
// pipeline steps that carry a position between the system and its datum's
// geographic coordinates in radians (the middle of every pipeline).
//
// Definitions:
//   MRB 1948 axis k   transverse Mercator on the library's Bessel ellipsoid
//                     (a 6377492.0176 m, 1/f 299.1528129), latitude of origin
//                     58 deg N (northings counted from it), central meridian
//                     the axis's, given from Greenwich, scale 1, no false
//                     easting or northing.  The definition takes the Oslo
//                     meridian as 10d43'22.5"; the pipeline steps take the
//                     library's rounding of their direction (0.1871502013 rad
//                     from the axis, 0.18715020125 rad to it), and so do the
//                     source and target definitions of cs2cs's form.
//   MRB 1948 geographic  the same ellipsoid; Tavi code 9 and system type 5
//                     count longitudes from the Oslo meridian, as the library
//                     does: the pipeline steps move them by the interface's
//                     0.187150201332923 rad, the definition takes +pm=oslo
//                     (PROJ's 10d43'22.5", 0.27 mm away); "5:greenwich" counts
//                     them from Greenwich, as the shift grid does.
//   EUREF89           GRS80: geographic, UTM zones 31..36, geocentric.
//   ED50              International 1924: geographic and UTM (definitions
//                     only: ED50 is joined to MRB 1948 by the national
//                     formula, which has no PROJ counterpart).
//   The local plane system has no PROJ definition (a fitted similarity).
//
// Coordinate order in PROJ's convention: easting before northing, longitude
// before latitude (degrees), X, Y, Z; heights in metres as the third value.
#pragma once

#include <optional>
#include <string>

namespace fylktrans {

enum class Datum { Mrb1948, Euref89, Ed50 };

struct ProjSystem {
  std::string label;       // the system in words
  Datum datum = Datum::Euref89;
  std::string definition;  // PROJ string of the system (a CRS)
  // The definition as the source and as the target of a road, where the
  // library's step in that direction takes its own rounding of the Oslo
  // meridian (the axes); empty: the definition.
  std::string source_definition, target_definition;
  // Pipeline steps from the system to geographic radians on its ellipsoid
  // (from_steps), and back (to_steps); each starts with " +step".
  std::string from_steps, to_steps;
  bool geocentric = false;   // EUREF89 geocentric: heights are ellipsoidal
  bool in_pipelines = true;  // false: definition only (ED50)
  bool plane = false;        // coordinates easting, northing in metres
  // The library's system type and zone or axis of the system (0 when the
  // system is not one of the library's own, as MRB 1948 geographic from
  // Greenwich).
  int type = 0, zone = 0;
};

// The system named by a Tavi code ("22"), a system type and zone ("7:32",
// "4:1", "6:0", "8:0"; "5:greenwich" for MRB 1948 geographic from
// Greenwich), or nothing with *why saying what is wrong.
std::optional<ProjSystem> find_proj_system(const std::string& name, std::string* why);

}  // namespace fylktrans
