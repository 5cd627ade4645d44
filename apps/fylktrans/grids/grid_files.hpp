// Writing the county's shift grid (shift_grid.hpp) in the formats PROJ reads.
//
// NTv2 (.gsb), written here: the public Canadian format of 16-byte records
// (an 8-character key and an 8-byte value), little-endian.  An overview
// header of 11 records (GS_TYPE SECONDS, the source and target systems and
// their ellipsoids' semi-axes) is followed by one sub-file per band, each a
// header of 11 records (SUB_NAME, PARENT NONE or the name of the sub-file
// that a finer sub-grid lies in, CREATED, UPDATED, S_LAT,
// N_LAT, E_LONG, W_LONG, LAT_INC, LONG_INC in seconds of arc with longitudes
// positive WEST, and GS_COUNT) and GS_COUNT node records of four float32:
// latitude shift, longitude shift (seconds of arc, the longitude shift
// positive west), and two accuracies (written as 0, not known).  Nodes go row
// by row from the south, each row from EAST to west.  An END record closes
// the file.
//
// GeoTIFF (.tif), through GDAL when the converter is built with it: one
// image per band (appended sub-datasets), two float32 samples per node
// (latitude_offset, longitude_offset in seconds of arc, longitude positive
// east), PixelIsPoint, DEFLATE with the floating-point predictor, and the
// metadata PROJ's GeoTIFF grids use (TYPE=HORIZONTAL_OFFSET, UNITTYPE,
// positive_value).
#pragma once

#include <cstdint>
#include <string>

#include "shift_grid.hpp"

namespace fylktrans {

// Who made the grid: the deliverable's name, VRlutr version and Influtr
// text, and the creation date (YYYYMMDD).
struct GridIdentity {
  std::string deliverable;  // "fylkold" or "fylkren"
  int major = 0, minor = 0;
  std::string info;
  std::string date;
  // The road the grid holds, as the NTv2 header's SYSTEM_F and SYSTEM_T
  // (8 characters each): MRB1948 -> EUREF89 for the county formula forward,
  // EUREF89 -> MRB1948 for its backward formula, TAVIa -> TAVIb for the
  // grid of the whole road between Tavi codes a and b.
  std::string system_from = "MRB1948", system_to = "EUREF89";
};

// The 8-character sub-grid name of band k (1-based): the deliverable's
// letter (O or R), its version without the point and the band, "O51B007".
std::string band_name(const GridIdentity& id, std::size_t band);

// The name of finer sub-grid k (0-based): the deliverable's letter, C and
// six base-36 digits, "OC00001A".
std::string child_name(const GridIdentity& id, std::size_t child);

// Bytes of the NTv2 file of `grid` (or of a grid with these parts).
std::int64_t ntv2_size(std::int64_t parts, std::int64_t nodes);

// Writes the NTv2 file to `path` (complete or not at all); throws
// std::runtime_error.
void write_ntv2(const std::string& path, const ShiftGrid& grid, const GridIdentity& id);

// True when the GeoTIFF writer is built in.
bool have_gtiff();
// Writes the GeoTIFF file to `path` (complete or not at all); throws
// std::runtime_error (also when the writer is not built in).
void write_gtiff(const std::string& path, const ShiftGrid& grid, const GridIdentity& id);

}  // namespace fylktrans
