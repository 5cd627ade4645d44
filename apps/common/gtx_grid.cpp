// GTX reading and height grid writing; see gtx_grid.hpp.
#include "gtx_grid.hpp"

#include "output_file.hpp"

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <system_error>

namespace gtx2luv {
namespace {

// Four float64 and two int32 values: 4 * 8 + 2 * 4 = 40.
constexpr std::int64_t kGtxHeaderBytes = 40;
// Tolerance, in cells, for grid lines that should fall on whole multiples.
constexpr double kAlign = 1e-6;
constexpr float kOutputNoData = static_cast<float>(fylk::kGridNoData);
constexpr double kReadFailureMarker = -9999.0;
// -88.8888 has no exact float32 value, so a marker read from a file differs slightly from the
// double constant and an equality test would miss it.
constexpr double kMarkerTolerance = 1e-3;

// Twelve significant digits, because the stream's default of six would hide small misalignments of
// limits and spacings in the error messages.
std::string number(double v) {
  std::ostringstream s;
  s.precision(12);
  s << v;
  return s.str();
}

// Takes the most significant byte first, so the result does not depend on the host's byte order.
// The bytes 01 02 03 04 give 0x01020304 as big-endian and 0x04030201 as little-endian.
std::uint64_t load(const unsigned char* b, int size, bool big_endian) {
  std::uint64_t v = 0;
  for (int k = 0; k < size; ++k) v = (v << 8) | b[big_endian ? k : size - 1 - k];
  return v;
}

// The inverse of load: it peels off the lowest byte first and puts it last for big-endian, first
// for little-endian.
void store(unsigned char* b, std::uint64_t v, int size, bool big_endian) {
  for (int k = 0; k < size; ++k) {
    b[big_endian ? size - 1 - k : k] = static_cast<unsigned char>(v & 0xff);
    v >>= 8;
  }
}

struct GtxHeader {
  double lat0, lon0, dlat, dlon;
  std::int32_t rows, cols;
};

// Does no checking, so that the constructor of GtxFile can decode the same bytes in both orders
// and compare the sizes they promise.
GtxHeader decode_header(const unsigned char* b, bool big_endian) {
  return {std::bit_cast<double>(load(b, 8, big_endian)),
          std::bit_cast<double>(load(b + 8, 8, big_endian)),
          std::bit_cast<double>(load(b + 16, 8, big_endian)),
          std::bit_cast<double>(load(b + 24, 8, big_endian)),
          std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(load(b + 32, 4, big_endian))),
          std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(load(b + 36, 4, big_endian)))};
}

// The file size a header promises, or -1 when the header is not sensible.
std::int64_t promised_size(const GtxHeader& h) {
  const bool finite = std::isfinite(h.lat0) && std::isfinite(h.lon0) &&
                      std::isfinite(h.dlat) && std::isfinite(h.dlon);
  if (!finite || !(h.dlat > 0) || !(h.dlon > 0) || h.rows < 1 || h.cols < 1) return -1;
  return kGtxHeaderBytes + std::int64_t{h.rows} * h.cols * 4;
}

// Divisions by spacings such as 0.1 need not come out whole in binary, hence a tolerance instead
// of an exact test.
bool aligned(double v) { return std::abs(v - std::round(v)) <= kAlign; }

bool is_nodata(float value, const ConvertOptions& options) {
  const double v = value;
  // Must be tested on its own: a NaN fails each of the comparisons below and would pass as a
  // height.
  if (!std::isfinite(v)) return true;
  if (std::abs(v - kGtxNoData) < kMarkerTolerance) return true;
  if (std::abs(v - kReadFailureMarker) < kMarkerTolerance) return true;
  return options.extra_nodata && std::abs(v - *options.extra_nodata) < kMarkerTolerance;
}

// The part of the GTX grid to write: rows south..north (0 = southern GTX
// row), columns west..east (may run beyond the grid on a global grid), and
// the output limits.
struct Cut {
  // Both ends are inclusive, so the cut has north - south + 1 rows and east - west + 1 columns. On
  // a global grid west may also be negative; convert wraps the columns.
  std::int32_t south = 0, north = 0;
  std::int64_t west = 0, east = 0;
  fylk::GridHeader header;
};

// Turns the area into row and column indices, then the indices into the limits of the output
// header. The library's own geometry has the last word on whether those limits give the same size.
Cut choose_cut(const GtxFile& gtx, const std::string& input, const ConvertOptions& options) {
  if (gtx.rows < 2 || gtx.cols < 2)
    throw GtxError(input + ": the grid has " + std::to_string(gtx.rows) + " rows and " +
                   std::to_string(gtx.cols) + " columns; a height grid needs at least 2 of each");
  Cut cut;
  double lon_base = gtx.lon0;  // western GTX column in the output's longitudes
  if (!options.area) {
    cut.south = 0;
    cut.north = gtx.rows - 1;
    cut.west = 0;
    cut.east = gtx.cols - 1;
  } else {
    const Area& a = *options.area;
    if (!std::isfinite(a.south) || !std::isfinite(a.north) || !std::isfinite(a.west) ||
        !std::isfinite(a.east) || !(a.south < a.north) || !(a.west < a.east))
      throw GtxUsageError("the area must have south < north and west < east");
    // The limits widen outwards to grid lines. With lat0 50 and dlat 0.5, an area 55.2..55.7 gives
    // 10.4 and 11.4, so rows 10 to 12, or 55.0..56.0. kAlign keeps a limit that lies on a grid
    // line from gaining a cell through rounding, as when 10 comes out as 9.9999999999.
    const double south = std::floor((a.south - gtx.lat0) / gtx.dlat + kAlign);
    const double north = std::ceil((a.north - gtx.lat0) / gtx.dlat - kAlign);
    // Compared as doubles, before the casts below, since a value outside the range of int32 must
    // not be cast.
    if (south < 0 || north > gtx.rows - 1)
      throw GtxError("latitudes " + number(a.south) + ".." + number(a.north) +
                     " reach beyond the grid of " + input + " (" + number(gtx.lat0) + ".." +
                     number(gtx.lat0 + (gtx.rows - 1) * gtx.dlat) + ")");
    cut.south = static_cast<std::int32_t>(south);
    cut.north = static_cast<std::int32_t>(north);

    bool found = false;
    // The unshifted position comes first, so a turn is tried only when the area does not fit as
    // given. For a grid of 350..370 with dlon 0.5 and an area 5..8, turn 360 makes the base -10
    // and the columns 30 to 36.
    for (const double turn : {0.0, 360.0, -360.0}) {
      const double base = gtx.lon0 - turn;
      const double west = std::floor((a.west - base) / gtx.dlon + kAlign);
      const double east = std::ceil((a.east - base) / gtx.dlon - kAlign);
      // On a global grid just the width counts, as convert wraps the columns. A width of exactly
      // cols is allowed: 360 columns of 1 degree cut at -180..180 give 361 columns, the last
      // repeating the first.
      const bool fits = gtx.global() ? east - west <= gtx.cols
                                     : west >= 0 && east <= gtx.cols - 1;
      // A turn moves the grid lines onto each other only when 360 degrees is a whole number of
      // cells; a global grid meets this by definition.
      if (!fits || (turn != 0 && !gtx.global() && !aligned(360.0 / gtx.dlon))) continue;
      cut.west = static_cast<std::int64_t>(west);
      cut.east = static_cast<std::int64_t>(east);
      lon_base = base;
      found = true;
      break;
    }
    if (!found)
      throw GtxError("longitudes " + number(a.west) + ".." + number(a.east) +
                     " reach beyond the grid of " + input + " (" + number(gtx.lon0) + ".." +
                     number(gtx.lon0 + (gtx.cols - 1) * gtx.dlon) + ")");
  }

  // The height grid counts cells from coordinate 0: its grid lines must lie
  // at whole multiples of the spacings.
  const double lat_index = gtx.lat0 / gtx.dlat;
  const double lon_index = lon_base / gtx.dlon;
  if (!aligned(lat_index) || !aligned(lon_index))
    throw GtxError(input + ": the grid lines (south-western node " + number(gtx.lat0) + ", " +
                   number(gtx.lon0) + ") are not whole multiples of the spacings " +
                   number(gtx.dlat) + ", " + number(gtx.dlon) +
                   "; the height grid format cannot hold such a grid");
  // The limits are built from whole indices times the spacing, not by adding to lat0, so small
  // errors in lat0 and lon0 do not carry over. With lat0 50, dlat 0.5 and south 10, x_min is (100
  // + 10) * 0.5 = 55.
  const double i0 = std::round(lat_index);
  const double j0 = std::round(lon_index);
  fylk::GridHeader& h = cut.header;
  h.x_min = (i0 + cut.south) * gtx.dlat;
  h.x_max = (i0 + cut.north) * gtx.dlat;
  h.y_min = (j0 + static_cast<double>(cut.west)) * gtx.dlon;
  h.y_max = (j0 + static_cast<double>(cut.east)) * gtx.dlon;
  h.x_step = gtx.dlat;
  h.y_step = gtx.dlon;
  // Zero means latitudes and longitudes, with x the latitude and y the longitude; export_gtx
  // refuses other values.
  h.projected = 0;
  h.ellipsoid = 0;
  h.zone = 0;

  // The column count is compared in 64 bits here, before convert narrows it to int32.
  const std::optional<fylk::GridGeometry> g = fylk::grid_geometry(h);
  if (!g || g->nrows != cut.north - cut.south + 1 || g->ncols != cut.east - cut.west + 1) {
    std::string why = "the limits or the size do not fit the height grid format";
    // This only picks the wording; the refusal is already decided. Limits of 170 and 200 add up to
    // 370 and get the hint.
    if (!(h.y_min + h.y_max > -360 && h.y_min + h.y_max < 360))
      why = "west + east must lie between -360 and 360 (give the area in -180..180)";
    throw GtxError("cannot write latitudes " + number(h.x_min) + ".." + number(h.x_max) +
                   ", longitudes " + number(h.y_min) + ".." + number(h.y_max) + ": " + why);
  }
  return cut;
}

}  // namespace

// A destructor does not run when its constructor throws, so each failure after fopen closes the
// file by hand. The public fields are set last, once the checks have passed.
GtxFile::GtxFile(const std::string& path) : path_(path) {
  std::error_code ec;
  // On Linux fopen opens a directory for reading, and the failed read would then be reported as a
  // file that is too short.
  if (std::filesystem::is_directory(path, ec)) throw GtxError(path + ": is a directory");
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw GtxError(path + ": cannot open the file");
  unsigned char b[kGtxHeaderBytes];
  const std::size_t got = std::fread(b, 1, sizeof b, file_);
  if (got != sizeof b) {
    std::fclose(file_);
    throw GtxError(path + ": not a GTX file: shorter than the 40-byte header");
  }
  const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
  if (ec) {
    std::fclose(file_);
    throw GtxError(path + ": cannot tell the size of the file");
  }
  const GtxHeader h = decode_header(b, true);
  const std::int64_t promised = promised_size(h);
  // The size must match exactly, so trailing bytes are refused as well as missing ones. Decoding
  // again as little-endian serves only to give a clearer message.
  if (promised != size) {
    std::fclose(file_);
    if (promised_size(decode_header(b, false)) == size)
      throw GtxError(path + ": the header is little-endian; GTX files are big-endian");
    if (promised < 0)
      throw GtxError(path + ": not a GTX file: the header holds no usable grid (lat0 " +
                     number(h.lat0) + ", lon0 " + number(h.lon0) + ", dlat " + number(h.dlat) +
                     ", dlon " + number(h.dlon) + ", rows " + std::to_string(h.rows) +
                     ", cols " + std::to_string(h.cols) + ")");
    throw GtxError(path + ": the file has " + std::to_string(size) + " bytes, but its header (" +
                   std::to_string(h.rows) + " rows x " + std::to_string(h.cols) +
                   " columns) needs " + std::to_string(promised));
  }
  // The northern row lies rows - 1 spacings above lat0: from -90 with spacing 1, 181 rows end at
  // 90 and pass, while 182 end at 91 and are refused.
  const double lat_top = h.lat0 + (h.rows - 1) * h.dlat;
  if (h.lat0 < -90 - kAlign * h.dlat || lat_top > 90 + kAlign * h.dlat ||
      std::abs(h.lon0) > 360) {
    std::fclose(file_);
    throw GtxError(path + ": not a geographic grid (latitudes " + number(h.lat0) + ".." +
                   number(lat_top) + ", western longitude " + number(h.lon0) + ")");
  }
  lat0 = h.lat0;
  lon0 = h.lon0;
  dlat = h.dlat;
  dlon = h.dlon;
  rows = h.rows;
  cols = h.cols;
}

GtxFile::~GtxFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// 1440 columns of 0.25 degrees are global; 1441, with the first meridian repeated at the end, are
// not, and their columns do not wrap.
bool GtxFile::global() const { return std::abs(cols * dlon - 360.0) <= kAlign * dlon; }

// The caller keeps i within 0..rows - 1. Though const, the call moves the shared file position, so
// two threads must not read rows from one object at once.
std::vector<float> GtxFile::row(std::int32_t i) const {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(cols) * 4);
  const std::int64_t offset = kGtxHeaderBytes + std::int64_t{i} * cols * 4;
  // fseek takes a long, which has 32 bits on some platforms, so the offset is tested before the
  // cast. With 5 columns, row 2 starts at 40 + 2 * 5 * 4 = 80.
  if (offset > std::numeric_limits<long>::max() ||
      std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw GtxError(path_ + ": read failed");
  std::vector<float> values(static_cast<std::size_t>(cols));
  for (std::size_t k = 0; k < values.size(); ++k)
    values[k] = std::bit_cast<float>(static_cast<std::uint32_t>(load(&bytes[4 * k], 4, true)));
  return values;
}

// The input and the cut are checked before the output is opened. If anything throws before commit,
// the destructor of OutputFile removes the temporary file.
ConvertSummary convert(const std::string& input, const std::string& output,
                       const ConvertOptions& options) {
  std::error_code ec;
  // With an error code, equivalent returns false when the output does not exist yet, so a new file
  // passes.
  if (std::filesystem::equivalent(input, output, ec))
    throw GtxError(output + ": the output would overwrite the input");
  const GtxFile gtx(input);
  const Cut cut = choose_cut(gtx, input, options);

  ConvertSummary summary;
  summary.header = cut.header;
  summary.nrows = cut.north - cut.south + 1;
  summary.ncols = static_cast<std::int32_t>(cut.east - cut.west + 1);
  // Rounds up to whole records of 16 values: 17 columns give (17 + 15) / 16 = 2 records, with 15
  // positions left to fill.
  const std::int64_t records_per_row = (summary.ncols + 15) / fylk::kGridRecordValues;
  const bool big = options.big_endian;

  // The optional lets the try block cover the opening alone, while the file lives on to the end of
  // the function.
  std::optional<fylkio::OutputFile> opened;
  try {
    opened.emplace(output, fylkio::NonRegular::RegularOnly);
  } catch (const fylkio::UnsuitableTarget& e) {
    throw GtxUsageError(std::string(e.what()) + "; a height grid is written to a regular file only");
  }
  fylkio::OutputFile& out = *opened;
  unsigned char record[fylk::kGridRecordBytes] = {};
  const fylk::GridHeader& h = cut.header;
  // The header fills exactly one record: 4 bytes for the magic, 48 for the limits and 12 for the
  // last three fields make 64.
  store(record, static_cast<std::uint32_t>(fylk::kGridMagic), 4, big);
  const double limits[6] = {h.x_min, h.x_max, h.y_min, h.y_max, h.x_step, h.y_step};
  for (int k = 0; k < 6; ++k) store(record + 4 + 8 * k, std::bit_cast<std::uint64_t>(limits[k]), 8, big);
  store(record + 52, static_cast<std::uint32_t>(h.projected), 4, big);
  store(record + 56, static_cast<std::uint32_t>(h.ellipsoid), 4, big);
  store(record + 60, static_cast<std::uint32_t>(h.zone), 4, big);
  out.write(record, sizeof record);

  std::vector<unsigned char> row_bytes(static_cast<std::size_t>(records_per_row) *
                                       fylk::kGridRecordBytes);
  for (std::int32_t i = cut.north; i >= cut.south; --i) {  // northern row first
    const std::vector<float> values = gtx.row(i);
    // Runs over the padding too, which keeps the no-data value set first and is not counted in
    // nodata_nodes.
    for (std::int64_t s = 0; s < records_per_row * fylk::kGridRecordValues; ++s) {
      float v = kOutputNoData;
      if (s < summary.ncols) {
        std::int64_t c = cut.west + s;
        // The remainder of a negative number is negative in C++, hence the added cols: with 360
        // columns, -10 becomes 350, and 360 becomes 0. On other grids choose_cut has already kept
        // c within the row.
        if (gtx.global()) c = ((c % gtx.cols) + gtx.cols) % gtx.cols;
        v = values[static_cast<std::size_t>(c)];
        if (is_nodata(v, options)) {
          v = kOutputNoData;
          ++summary.nodata_nodes;
        }
      }
      store(&row_bytes[static_cast<std::size_t>(4 * s)], std::bit_cast<std::uint32_t>(v), 4, big);
    }
    out.write(row_bytes.data(), row_bytes.size());
  }
  // Flushes the buffered bytes so that the check below sees the complete file; the target is not
  // replaced until commit.
  out.close();

  // Read the file back as the library does, before it takes the name.
  fylk::GeoidFile check;
  // geoid_open must succeed before the fields of check are looked at. The corner asked for, the
  // south-western node, lies in the last row written.
  if (!fylk::geoid_open(check, out.temporary()) || check.reversed != big ||
      check.geometry.nrows != summary.nrows || check.geometry.ncols != summary.ncols ||
      fylk::geoid_corners(check, h.x_min, h.y_min).status != fylk::CornerStatus::found)
    throw GtxError(output + ": the file written does not read back as a height grid");
  out.commit();
  return summary;
}

// Reads the whole file into memory and finishes all checks before the first call of write, so a
// refused file sends nothing to the sink.
ExportSummary export_gtx(const std::string& input, const ByteSink& write) {
  std::error_code ec;
  if (std::filesystem::is_directory(input, ec)) throw GtxError(input + ": is a directory");
  std::FILE* in = std::fopen(input.c_str(), "rb");
  if (in == nullptr) throw GtxError(input + ": cannot open the file");
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  // fread returns 0 both at the end and on an error, so the stream has to be asked, and before it
  // is closed.
  const bool read_error = std::ferror(in) != 0;
  std::fclose(in);
  if (read_error) throw GtxError(input + ": read failed");
  if (bytes.size() < static_cast<std::size_t>(fylk::kGridRecordBytes))
    throw GtxError(input + ": not a height grid file: shorter than its 64-byte header");

  bool big = false;
  // The magic also tells the byte order: 777 is 0x309, stored as 09 03 00 00 in a little-endian
  // file and 00 00 03 09 in a big-endian one.
  if (load(bytes.data(), 4, false) == static_cast<std::uint32_t>(fylk::kGridMagic)) {
    big = false;
  } else if (load(bytes.data(), 4, true) == static_cast<std::uint32_t>(fylk::kGridMagic)) {
    big = true;
  } else {
    throw GtxError(input + ": not a height grid file (no 777 at its start)");
  }
  ExportSummary summary;
  fylk::GridHeader& h = summary.header;
  // The same order as the limits in convert; the two lists must change together.
  double* limits[6] = {&h.x_min, &h.x_max, &h.y_min, &h.y_max, &h.x_step, &h.y_step};
  for (int k = 0; k < 6; ++k) *limits[k] = std::bit_cast<double>(load(&bytes[4 + 8 * k], 8, big));
  h.projected = std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(load(&bytes[52], 4, big)));
  h.ellipsoid = std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(load(&bytes[56], 4, big)));
  h.zone = std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(load(&bytes[60], 4, big)));
  const std::optional<fylk::GridGeometry> g = fylk::grid_geometry(h);
  if (!g) throw GtxError(input + ": the header is one the library rejects");
  if (h.projected != 0)
    throw GtxError(input + ": the grid is in UTM zone " + std::to_string(h.zone) +
                   " coordinates; GTX holds latitude/longitude grids only");
  summary.nrows = g->nrows;
  summary.ncols = g->ncols;
  // The added 1 is the header record. Three rows of 17 columns take 2 records each, so (3 * 2 + 1)
  // * 64 = 448 bytes. Longer files are accepted and the surplus is ignored.
  const std::int64_t needed =
      (std::int64_t{g->nrows} * g->records_per_row + 1) * fylk::kGridRecordBytes;
  if (static_cast<std::int64_t>(bytes.size()) < needed)
    throw GtxError(input + ": the file has " + std::to_string(bytes.size()) +
                   " bytes, but its header needs " + std::to_string(needed));

  unsigned char header[kGtxHeaderBytes];
  // GTX wants latitude first, which is x here: lat0, lon0, dlat, dlon.
  const double values[4] = {h.x_min, h.y_min, h.x_step, h.y_step};
  for (int k = 0; k < 4; ++k) store(header + 8 * k, std::bit_cast<std::uint64_t>(values[k]), 8, true);
  store(header + 32, static_cast<std::uint32_t>(g->nrows), 4, true);
  store(header + 36, static_cast<std::uint32_t>(g->ncols), 4, true);
  write(header, sizeof header);
  std::vector<unsigned char> row(static_cast<std::size_t>(g->ncols) * 4);
  for (std::int32_t i = 0; i < g->nrows; ++i) {  // GTX: southern row first
    // Turns the row order round. With 3 rows of 2 records, i = 0 gives r = 3 and start (2 * 2 + 1)
    // * 64 = 320, the last row of the file.
    const std::int64_t r = g->nrows - i;           // row r of the file, 1 = northern
    const std::size_t start = static_cast<std::size_t>(((r - 1) * g->records_per_row + 1) *
                                                       fylk::kGridRecordBytes);
    for (std::int32_t j = 0; j < g->ncols; ++j) {
      float v = std::bit_cast<float>(
          static_cast<std::uint32_t>(load(&bytes[start + 4 * static_cast<std::size_t>(j)], 4, big)));
      // Values that round to the marker count as no data too, such as 9998.7.
      if (!std::isfinite(v) || std::round(static_cast<double>(v)) == fylk::kGridNoData) {
        v = static_cast<float>(kGtxNoData);
        ++summary.nodata_nodes;
      }
      store(&row[4 * static_cast<std::size_t>(j)], std::bit_cast<std::uint32_t>(v), 4, true);
    }
    write(row.data(), row.size());
  }
  return summary;
}

}  // namespace gtx2luv
