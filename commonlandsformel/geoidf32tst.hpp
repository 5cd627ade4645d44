// Height grid file and its reader.
//
// The height model is a regular grid of float32 values of the height
// reference surface (metres) in a random-access file of 64-byte records,
// numbered from 1.  Record 1 is the header (all fields in the file's byte
// order):
//
//   offset  0  int32    magic      777; also tells the byte order
//   offset  4  float64  x_min      southern limit: latitude (deg) or northing (m)
//   offset 12  float64  x_max      northern limit
//   offset 20  float64  y_min      western limit: longitude (deg, east from
//                                  Greenwich) or easting (m)
//   offset 28  float64  y_max      eastern limit
//   offset 36  float64  x_step     spacing of the rows
//   offset 44  float64  y_step     spacing of the columns
//   offset 52  int32    projected  0: latitude/longitude; else UTM northing/easting
//   offset 56  int32    ellipsoid  projected grids: 1, 2 or 3 (geoid_tm.hpp)
//   offset 60  int32    zone       projected grids: UTM zone 1..60
//
// nrows = nearest((x_max - x_min) / x_step) + 1 and ncols likewise (nearest
// rounds halves away from zero).  Row 1 is the northern row (x = x_max),
// column 1 the western one (y = y_min).  Each row takes R = (ncols + 15) div 16
// records of 16 values in column order, row r from record (r - 1) R + 2; the
// positions after column ncols in the last record of a row are unused.  A
// node whose value rounds to 9999 has no data.  Grid lines lie at whole
// multiples of the spacings: cells are counted from coordinate 0.
//
// Byte order: the file is little-endian when the first four bytes, read as a
// little-endian int32, give 777, and big-endian when they give 777 reversed;
// anything else is rejected.  It is decided afresh from every header read,
// and the decoding does not depend on the byte order of the host.
//
// A header is accepted when: a projected grid has ellipsoid 1..3 and zone
// 1..60; every |limit| is at most 1e10 and both spacings lie in (0, 1e10];
// nrows and ncols are at least 2; a geographic grid's middle longitude falls
// in a UTM zone 1..60 (that is -360 < y_min + y_max < 360); and, so that no
// integer of the cell and record arithmetic can overflow, nrows and ncols fit
// an int32, the highest record number nrows R + 1 fits an int32 and the cell
// number of every limit (limit / spacing) lies within +-(2^31 - 2).  NaN limits
// or spacings are rejected.
//
// The plain reader opens and closes the file within every lookup; a
// GeoidFile holds what one lookup needs and is never kept between lookups, so
// a file replaced between lookups takes effect at the next one.  Record r is
// read from byte offset 64 (r - 1); a read that does not deliver the whole
// record (beyond the end of a short file) is a read failure.
//
// The cached reader (geoid_open_cached) keeps the file's bytes in memory
// (HeightGridCache, in the module state) while the file's identity is
// unchanged: device, inode, size, modification and status-change times, from
// one stat per lookup.  A file replaced, rewritten, truncated, removed or
// made unreadable (its mode changed) thus takes effect at the next lookup as
// with the plain reader.  A file modified less than kGridRacySeconds before
// it was read is read again at every lookup until that much time has passed,
// since a second change within one tick of the file system's clock could
// leave its times unchanged.  Files over kGridCacheBytes are read record by
// record as by the plain reader.  The bytes and so every value are those the
// plain reader reads.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace fylk {

// File layout.
inline constexpr std::int32_t kGridMagic = 777;
inline constexpr int kGridRecordBytes = 64;
inline constexpr int kGridRecordValues = 16;
// A node value whose nearest integer is this has no data.
inline constexpr double kGridNoData = 9999.0;
// Largest accepted |limit| and spacing.
inline constexpr double kGridLimit = 1e10;

struct GridHeader {
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0, x_step = 0, y_step = 0;
  std::int32_t projected = 0, ellipsoid = 0, zone = 0;
};

// Geometry of an accepted header.
struct GridGeometry {
  std::int32_t nrows = 0, ncols = 0;
  std::int32_t records_per_row = 0;  // R
  std::int32_t i0 = 0, j0 = 0;       // cell numbers of x_min and y_min
};

// Checks a decoded header (every check listed above except the magic) and
// derives its geometry; nullopt when the header is rejected.
std::optional<GridGeometry> grid_geometry(const GridHeader& header);

// Cell number of coordinate p with spacing q > 0, counted from 0: the largest
// integer not above p/q + 1e-6, computed as trunc((p + 1e-6 q) / q) for p >= 0
// and trunc((p - 0.999999 q) / q) for p < 0.  Results beyond the int32 range
// saturate and a NaN gives 0 (the reader never asks for either).
std::int32_t cell_floor(double p, double q);

// The path to open for a stored 128-character file name: the name without
// its trailing blanks and zero bytes.  Empty (a file that cannot be opened)
// when nothing is left or a zero byte lies inside the name.
std::string grid_file_path(const std::array<char, 128>& name);

enum class CornerStatus { found, outside, read_failure };

// The four corner values of the cell that holds a point and the point's
// fractions in it: t from 0 on the northern row to 1 on the southern one, u
// from 0 on the western column to 1 on the eastern one.
struct Corners {
  CornerStatus status = CornerStatus::outside;
  float nw = 0, ne = 0, sw = 0, se = 0;
  double t = 0, u = 0;
};

// Largest file held in memory by the cached reader.
inline constexpr std::int64_t kGridCacheBytes = std::int64_t{64} << 20;
// A file modified this recently (seconds) when it was read is not trusted to
// show a later change in its times.
inline constexpr double kGridRacySeconds = 2.0;

// The file's identity as one stat gives it.
struct GridFileIdentity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const GridFileIdentity&) const = default;
};

// The grid file of the last lookup of the cached reader, kept between
// lookups in the module state.
struct HeightGridCache {
  // When set, every lookup opens and reads the file (the plain reader).
  bool plain = false;
  bool valid = false;
  bool racy = false;  // read again at the next lookup
  std::string path;
  GridFileIdentity identity;
  std::vector<unsigned char> bytes;  // the whole file
  std::uint64_t loads = 0;           // reads of the whole file (for tests)
};

// One lookup's view of an open grid file.
class GeoidFile {
 public:
  GeoidFile() = default;
  GeoidFile(const GeoidFile&) = delete;
  GeoidFile& operator=(const GeoidFile&) = delete;
  ~GeoidFile();

  GridHeader header;
  GridGeometry geometry;
  bool reversed = false;  // the file is big-endian
  std::array<float, kGridRecordValues> record{};  // the record read last

 private:
  friend bool geoid_open(GeoidFile&, const std::string&);
  friend bool geoid_open_cached(GeoidFile&, const std::string&, HeightGridCache&);
  friend Corners geoid_corners(GeoidFile&, double, double);
  friend void geoid_close(GeoidFile&);
  // Reads record r into record (byte-reversed for a big-endian file).
  bool read_record(std::int64_t r);
  // The header checks of geoid_open on the first record's bytes.
  bool take_header(const unsigned char* bytes);
  std::FILE* file_ = nullptr;
  // The cached reader's bytes of the whole file instead of file_.
  const std::vector<unsigned char>* bytes_ = nullptr;
};

// Opens the named file, reads and checks its header and fills the geometry.
// Any file still open in grid is closed first.  On failure the file is
// closed and false returned.
bool geoid_open(GeoidFile& grid, const std::string& name);

// geoid_open through the cache: one stat of the named file; its bytes are
// read into the cache when its identity differs from the cached one (or the
// cache is racy), and the header is checked on them as geoid_open checks it.
// The same result as geoid_open, and the same corner values afterwards.
bool geoid_open_cached(GeoidFile& grid, const std::string& name, HeightGridCache& cache);

// Corner values at (x, y) in the grid's unit.  A point that is not finite or
// lies beyond the limits is outside (no record read; the limits belong to the
// grid).  A point on the northern limit uses the cell below row 1, one on the
// eastern limit the last cell of its row.  Requires a successful geoid_open.
Corners geoid_corners(GeoidFile& grid, double x, double y);

// Closes the file (nothing happens when it is not open).
void geoid_close(GeoidFile& grid);

}  // namespace fylk
