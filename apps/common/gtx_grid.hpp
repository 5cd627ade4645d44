// Reading a GTX grid and writing it, or a part of it, as a height grid file
// of the library (format in commonlandsformel/geoidf32tst.hpp).
//
// GTX is the simple vertical-grid format that GDAL and PROJ write: a 40-byte
// big-endian header of lat0, lon0, dlat, dlon (float64, degrees: the
// south-western node and the spacings) and rows, cols (int32), then rows x
// cols big-endian float32 values, row by row from the southern row, each row
// from west to east.  -88.8888 marks a node without data.
//
// Every failure is reported by a GtxError whose text says what is wrong with
// which file; nothing is printed here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "geoidf32tst.hpp"

namespace gtx2luv {

struct GtxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A failure that lies in the arguments (an area with south above north, an
// output that is no regular file): exit status 2.
struct GtxUsageError : GtxError {
  using GtxError::GtxError;
};

// The GTX marker of a node without data.
inline constexpr double kGtxNoData = -88.8888;

// An open GTX file whose header and size have been checked.
class GtxFile {
 public:
  // Opens and checks the file; throws GtxError.
  explicit GtxFile(const std::string& path);
  ~GtxFile();
  GtxFile(const GtxFile&) = delete;
  GtxFile& operator=(const GtxFile&) = delete;

  double lat0 = 0, lon0 = 0, dlat = 0, dlon = 0;
  std::int32_t rows = 0, cols = 0;

  // True when the columns go once round the globe (cols dlon = 360).
  bool global() const;
  // Row i (0 = southern row), west to east; throws GtxError.
  std::vector<float> row(std::int32_t i) const;

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// A sub-area in degrees; its limits are widened to the enclosing grid lines.
struct Area {
  double south, north, west, east;
};

struct ConvertOptions {
  std::optional<Area> area;           // none: the whole GTX grid
  bool big_endian = false;            // byte order of the output
  std::optional<double> extra_nodata; // another value that marks no data
};

// What was written.
struct ConvertSummary {
  fylk::GridHeader header;
  std::int32_t nrows = 0, ncols = 0;
  std::int64_t nodata_nodes = 0;
};

// Writes the height grid file output from the GTX file input; throws GtxError.
// Nodes that are not finite, hold -88.8888, lie within 0.001 of -9999 (the
// library's read-failure marker) or within 0.001 of extra_nodata are written
// as 9999, the height grid's no-data value; the unused positions at the end
// of each row are 9999 too.  A global grid may be cut across its western
// limit (the columns wrap round); other grids are matched with the area also
// one turn east or west.  The file written is read back with the library's
// own reader before it replaces the output (see output_file.hpp: on a
// failure the output is left as it was).
ConvertSummary convert(const std::string& input, const std::string& output,
                       const ConvertOptions& options);

// What export_gtx wrote.
struct ExportSummary {
  fylk::GridHeader header;
  std::int32_t nrows = 0, ncols = 0;
  std::int64_t nodata_nodes = 0;
};

// Where export_gtx hands the bytes of the GTX grid, in file order; it throws
// when they cannot be written.
using ByteSink = std::function<void(const unsigned char* bytes, std::size_t size)>;

// The reverse of convert: writes the height grid file `input` (either byte
// order) as a GTX grid to `write` (the caller owns the output file), with lat0, lon0 the south-western node
// (x_min, y_min), the spacings x_step, y_step and every node; nodes without
// data (9999) become -88.8888.  A GTX grid written by this and converted back
// by convert (little-endian) gives the input file byte for byte when the
// input is little-endian and holds 9999 exactly in its unused positions and
// no-data nodes.  Throws GtxError for a file the library would reject and
// for a grid in UTM coordinates (GTX holds latitudes and longitudes only).
ExportSummary export_gtx(const std::string& input, const ByteSink& write);

}  // namespace gtx2luv
