// Test fixtures for the height model: a temporary directory, a change of the
// current directory, and small height grid and GTX files written byte by
// byte (independently of the library's and the converter's own code).
#pragma once

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fylktest {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fylkgrid-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Makes a directory the current one and restores the previous one at the end.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Bytes in a chosen byte order.
class ByteWriter {
 public:
  explicit ByteWriter(bool big_endian) : big_(big_endian) {}
  void u32(std::uint32_t v) { put(v, 4); }
  void i32(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void f32(float v) { put(std::bit_cast<std::uint32_t>(v), 4); }
  void f64(double v) { put(std::bit_cast<std::uint64_t>(v), 8); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  void put(std::uint64_t v, int size) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + static_cast<std::size_t>(size));
    for (int k = 0; k < size; ++k) {
      bytes_[at + static_cast<std::size_t>(big_ ? size - 1 - k : k)] =
          static_cast<unsigned char>(v & 0xff);
      v >>= 8;
    }
  }
  bool big_;
  std::vector<unsigned char> bytes_;
};

inline void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A height grid file: header fields as they go into record 1, the grid size
// the records are written for, and the node values by row (1 = northern) and
// column (1 = western).
struct HeightGrid {
  std::int32_t magic = 777;
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0, x_step = 1, y_step = 1;
  std::int32_t projected = 0, ellipsoid = 0, zone = 0;
  std::int32_t nrows = 0, ncols = 0;
  std::function<float(int row, int column)> value = [](int, int) { return 0.0f; };
  bool big_endian = false;
  // Write only this many records (header included); -1: all of them.
  int records = -1;

  // Limits and size from a south-western node, spacings and a size.
  static HeightGrid geographic(double south, double west, double step_x, double step_y,
                               int rows, int cols) {
    HeightGrid g;
    g.x_min = south;
    g.x_max = south + (rows - 1) * step_x;
    g.y_min = west;
    g.y_max = west + (cols - 1) * step_y;
    g.x_step = step_x;
    g.y_step = step_y;
    g.nrows = rows;
    g.ncols = cols;
    return g;
  }

  std::vector<unsigned char> bytes() const {
    ByteWriter w(big_endian);
    w.i32(magic);
    for (double v : {x_min, x_max, y_min, y_max, x_step, y_step}) w.f64(v);
    w.i32(projected);
    w.i32(ellipsoid);
    w.i32(zone);
    const int per_row = (ncols + 15) / 16;
    for (int r = 1; r <= nrows; ++r)
      for (int s = 1; s <= per_row * 16; ++s) w.f32(s <= ncols ? value(r, s) : -1.0f);
    std::vector<unsigned char> b = w.bytes();
    if (records >= 0) b.resize(static_cast<std::size_t>(records) * 64);
    return b;
  }
  void write(const std::string& path) const { write_file(path, bytes()); }
};

// A GTX file: big-endian header and values from the southern row up.
struct GtxGrid {
  double lat0 = 0, lon0 = 0, dlat = 1, dlon = 1;
  std::int32_t rows = 0, cols = 0;
  // Value by row (0 = southern) and column (0 = western).
  std::function<float(int row, int column)> value = [](int, int) { return 0.0f; };

  std::vector<unsigned char> bytes() const {
    ByteWriter w(true);
    for (double v : {lat0, lon0, dlat, dlon}) w.f64(v);
    w.i32(rows);
    w.i32(cols);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) w.f32(value(i, j));
    return w.bytes();
  }
  void write(const std::string& path) const { write_file(path, bytes()); }
};

// The path of the shipped default grid.
inline std::string shipped_grid() { return std::string(FYLK_SOURCE_DIR) + "/data/LUVREF96.BIN"; }
// The public-domain EGM96 15' grid of Debian's proj-data package.
inline const char kEgm96Gtx[] = "/usr/share/proj/egm96_15.gtx";

}  // namespace fylktest
