// Reader of the height grid file: header checks, cell location and the
// corner values of a cell.  The format and the checks are described in
// geoidf32tst.hpp.
//
// Method: the header gives the grid's limits and spacings; a point's cell is
// counted from coordinate 0 by cell_floor, which places a point less than a
// millionth of a spacing below a grid line on that line.  The cell's northern
// row d and western column e then give the record of its north-western
// corner, (d - 1) R + (e - 1) div 16 + 2, and the record R further on holds
// its south-western corner; the eastern corners follow in the same records,
// or in the next ones when the western column is the last of a record.
// Every integer of that arithmetic is bounded by the header checks, so no
// record number can wrap.
#include "geoidf32tst.hpp"

#include <sys/stat.h>

#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>

namespace fylk {
namespace {

constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();
// Largest |limit / spacing| accepted: every cell number of a point inside the
// limits then fits an int32, with room for the tolerance of cell_floor.
constexpr double kMaxCellNumber = 2147483645.0;

// The unsigned integer of sizeof(U) bytes at b in the given byte order.
template <class U>
U load(const unsigned char* b, bool big_endian) {
  constexpr int n = sizeof(U);
  U v = 0;
  for (int k = 0; k < n; ++k) {
    const unsigned char byte = b[big_endian ? k : n - 1 - k];
    v = static_cast<U>((v << 8) | byte);
  }
  return v;
}

std::int32_t int32_at(const unsigned char* b, bool big_endian) {
  return std::bit_cast<std::int32_t>(load<std::uint32_t>(b, big_endian));
}

double float64_at(const unsigned char* b, bool big_endian) {
  return std::bit_cast<double>(load<std::uint64_t>(b, big_endian));
}

float float32_at(const unsigned char* b, bool big_endian) {
  return std::bit_cast<float>(load<std::uint32_t>(b, big_endian));
}

// nearest(v): halves away from zero.
double nearest(double v) { return std::round(v); }

bool within_limit(double v) { return std::abs(v) <= kGridLimit; }  // false for NaN
bool valid_step(double q) { return q > 0 && q <= kGridLimit; }      // false for NaN
bool cell_number_fits(double p, double q) { return std::abs(p / q) <= kMaxCellNumber; }

}  // namespace

std::optional<GridGeometry> grid_geometry(const GridHeader& h) {
  if (h.projected != 0 &&
      (h.ellipsoid < 1 || h.ellipsoid > 3 || h.zone < 1 || h.zone > 60))
    return std::nullopt;
  if (!within_limit(h.x_min) || !within_limit(h.x_max) || !within_limit(h.y_min) ||
      !within_limit(h.y_max) || !valid_step(h.x_step) || !valid_step(h.y_step))
    return std::nullopt;

  const double rows = nearest((h.x_max - h.x_min) / h.x_step) + 1;
  const double cols = nearest((h.y_max - h.y_min) / h.y_step) + 1;
  if (!(rows >= 2 && cols >= 2)) return std::nullopt;

  if (h.projected == 0) {
    const double zone = nearest((h.y_min + h.y_max + 6) / 12) + 30;
    if (!(zone >= 1 && zone <= 60)) return std::nullopt;
  }

  // Sizes that an int32 cannot hold (huge limits over tiny spacings).
  if (!(rows <= kInt32Max && cols <= kInt32Max)) return std::nullopt;
  GridGeometry g;
  g.nrows = static_cast<std::int32_t>(rows);
  g.ncols = static_cast<std::int32_t>(cols);
  const std::int64_t records_per_row = (std::int64_t{g.ncols} + 15) / kGridRecordValues;
  if (std::int64_t{g.nrows} * records_per_row + 1 > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  if (!cell_number_fits(h.x_min, h.x_step) || !cell_number_fits(h.x_max, h.x_step) ||
      !cell_number_fits(h.y_min, h.y_step) || !cell_number_fits(h.y_max, h.y_step))
    return std::nullopt;

  g.records_per_row = static_cast<std::int32_t>(records_per_row);
  g.i0 = cell_floor(h.x_min, h.x_step);
  g.j0 = cell_floor(h.y_min, h.y_step);
  return g;
}

std::int32_t cell_floor(double p, double q) {
  const double c = p >= 0 ? std::trunc((p + 1e-6 * q) / q) : std::trunc((p - 0.999999 * q) / q);
  if (std::isnan(c)) return 0;
  if (c >= kInt32Max) return std::numeric_limits<std::int32_t>::max();
  if (c <= -kInt32Max - 1) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(c);
}

std::string grid_file_path(const std::array<char, 128>& name) {
  std::size_t n = name.size();
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  std::string path(name.data(), n);
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

GeoidFile::~GeoidFile() { geoid_close(*this); }

bool GeoidFile::read_record(std::int64_t r) {
  if (r < 1) return false;
  const std::int64_t offset = (r - 1) * kGridRecordBytes;
  const unsigned char* at = nullptr;
  unsigned char bytes[kGridRecordBytes];
  if (bytes_ != nullptr) {
    if (offset > static_cast<std::int64_t>(bytes_->size()) - kGridRecordBytes) return false;
    at = bytes_->data() + offset;
  } else {
    if (file_ == nullptr || offset > LONG_MAX) return false;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    if (std::fread(bytes, 1, sizeof bytes, file_) != sizeof bytes) return false;
    at = bytes;
  }
  for (int k = 0; k < kGridRecordValues; ++k) record[k] = float32_at(at + 4 * k, reversed);
  return true;
}

bool GeoidFile::take_header(const unsigned char* b) {
  bool big_endian = false;
  if (int32_at(b, false) != kGridMagic) {
    if (int32_at(b, true) != kGridMagic) return false;
    big_endian = true;
  }
  GridHeader h;
  h.x_min = float64_at(b + 4, big_endian);
  h.x_max = float64_at(b + 12, big_endian);
  h.y_min = float64_at(b + 20, big_endian);
  h.y_max = float64_at(b + 28, big_endian);
  h.x_step = float64_at(b + 36, big_endian);
  h.y_step = float64_at(b + 44, big_endian);
  h.projected = int32_at(b + 52, big_endian);
  h.ellipsoid = int32_at(b + 56, big_endian);
  h.zone = int32_at(b + 60, big_endian);

  const std::optional<GridGeometry> g = grid_geometry(h);
  if (!g) return false;
  header = h;
  geometry = *g;
  reversed = big_endian;
  return true;
}

bool geoid_open(GeoidFile& grid, const std::string& name) {
  geoid_close(grid);
  if (name.empty()) return false;
  grid.file_ = std::fopen(name.c_str(), "rb");
  if (grid.file_ == nullptr) return false;
  // Every read is one whole record at a computed position: a stream buffer
  // would only read more than is used.
  std::setvbuf(grid.file_, nullptr, _IONBF, 0);

  unsigned char b[kGridRecordBytes];
  if (std::fread(b, 1, sizeof b, grid.file_) != sizeof b || !grid.take_header(b)) {
    geoid_close(grid);
    return false;
  }
  return true;
}

namespace {

GridFileIdentity identity_of(const struct stat& st) {
  constexpr std::int64_t kNs = 1000000000;
  GridFileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec;
  id.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec;
  return id;
}

// The whole file into bytes; false when it cannot be opened or read.
bool read_whole_file(const std::string& name, std::int64_t size_hint,
                     std::vector<unsigned char>& bytes) {
  bytes.clear();
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.resize(static_cast<std::size_t>(size_hint > 0 ? size_hint : 0) + 1);
  std::size_t got = 0;
  for (;;) {
    got += std::fread(bytes.data() + got, 1, bytes.size() - got, f);
    if (got < bytes.size() || bytes.size() > static_cast<std::size_t>(kGridCacheBytes)) break;
    bytes.resize(bytes.size() * 2);  // the file grew since its stat
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  bytes.resize(got);
  return !failed;
}

}  // namespace

bool geoid_open_cached(GeoidFile& grid, const std::string& name, HeightGridCache& cache) {
  geoid_close(grid);
  if (name.empty()) return false;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    cache.valid = false;
    return false;
  }
  // Only regular files of a modest size are held (a device or a pipe is
  // read as the plain reader reads it).
  if (!S_ISREG(st.st_mode) || st.st_size > kGridCacheBytes) {
    cache.valid = false;
    cache.bytes = {};
    return geoid_open(grid, name);
  }
  const GridFileIdentity id = identity_of(st);
  if (!cache.valid || cache.racy || cache.path != name || !(cache.identity == id)) {
    cache.valid = false;
    if (!read_whole_file(name, id.size, cache.bytes)) return false;
    const auto now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    cache.racy = now - static_cast<double>(id.mtime_ns) * 1e-9 < kGridRacySeconds;
    cache.valid = true;
    cache.path = name;
    cache.identity = id;
    ++cache.loads;
  }
  if (cache.bytes.size() < static_cast<std::size_t>(kGridRecordBytes)) return false;
  grid.bytes_ = &cache.bytes;
  if (!grid.take_header(cache.bytes.data())) {
    grid.bytes_ = nullptr;
    return false;
  }
  return true;
}

Corners geoid_corners(GeoidFile& grid, double x, double y) {
  const GridHeader& h = grid.header;
  const GridGeometry& g = grid.geometry;
  Corners c;
  if (!std::isfinite(x) || !std::isfinite(y) || x < h.x_min || x > h.x_max ||
      y < h.y_min || y > h.y_max) {
    c.status = CornerStatus::outside;
    return c;
  }

  const std::int64_t i = cell_floor(x, h.x_step);
  const std::int64_t j = cell_floor(y, h.y_step);
  // Northern row and western column of the cell.  Cell numbers grow with the
  // coordinate, so i >= i0 and j >= j0 inside the limits: d <= nrows - 1 and
  // e >= 1 hold without further clamps.
  std::int64_t d = std::int64_t{g.nrows} + g.i0 - i - 1;
  if (d <= 0) d = 1;
  std::int64_t e = j - g.j0 + 1;
  if (e >= g.ncols) e = g.ncols - 1;

  const std::int64_t records_per_row = g.records_per_row;
  const std::int64_t rec = (d - 1) * records_per_row + (e - 1) / kGridRecordValues + 2;
  const int k = static_cast<int>((e - 1) % kGridRecordValues);  // position - 1
  const bool last_of_record = k == kGridRecordValues - 1;

  c.status = CornerStatus::read_failure;
  if (!grid.read_record(rec)) return c;
  c.nw = grid.record[k];
  if (last_of_record) {
    if (!grid.read_record(rec + 1)) return c;
    c.ne = grid.record[0];
  } else {
    c.ne = grid.record[k + 1];
  }
  if (!grid.read_record(rec + records_per_row)) return c;
  c.sw = grid.record[k];
  if (last_of_record) {
    if (!grid.read_record(rec + records_per_row + 1)) return c;
    c.se = grid.record[0];
  } else {
    c.se = grid.record[k + 1];
  }

  c.status = CornerStatus::found;
  c.t = (h.x_max - static_cast<double>(d - 1) * h.x_step - x) / h.x_step;
  c.u = (y - static_cast<double>(e - 1) * h.y_step - h.y_min) / h.y_step;
  return c;
}

void geoid_close(GeoidFile& grid) {
  if (grid.file_ != nullptr) std::fclose(grid.file_);
  grid.file_ = nullptr;
  grid.bytes_ = nullptr;
}

}  // namespace fylk
