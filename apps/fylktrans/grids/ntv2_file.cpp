// The NTv2 writer; the layout is described in grid_files.hpp.
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "grid_files.hpp"
#include "output_file.hpp"
#include "text.hpp"

namespace fylktrans {
namespace {

constexpr std::size_t kRecord = 16;
constexpr std::int32_t kOverviewRecords = 11;
constexpr std::int32_t kSubRecords = 11;

// The ellipsoids of the two systems (file metadata only): MRB 1948 on
// Bessel as the library holds it, EUREF89 on GRS80.
constexpr double kBesselA = 6377492.0176, kBesselF = 0.003342773181;
constexpr double kGrs80A = 6378137.0, kGrs80F = 0.003352810681;

// Builds the file in memory as a run of 16-byte records. Each call to text, integer, real or node
// appends exactly one, so the order of calls is the order in the file, and flush hands the bytes
// gathered so far to the output and empties the buffer.
class Records {
 public:
  void text(const char* key, const std::string& value) {
    char* r = next(key);
    // Shorter values stay padded with blanks and longer ones are cut at 8 characters, so a value
    // never runs into the next record.
    std::memset(r + 8, ' ', 8);
    std::memcpy(r + 8, value.data(), std::min<std::size_t>(8, value.size()));
  }
  void integer(const char* key, std::int32_t value) {
    char* r = next(key);
    put(r + 8, static_cast<std::uint32_t>(value), 4);
  }
  void real(const char* key, double value) {
    char* r = next(key);
    put(r + 8, std::bit_cast<std::uint64_t>(value), 8);
  }
  void node(float dlat, float dlon_west) {
    const std::size_t at = bytes_.size();
    // The zero fill supplies the two accuracies, as only the first 8 bytes are set below.
    bytes_.resize(at + kRecord, 0);
    put(&bytes_[at], std::bit_cast<std::uint32_t>(dlat), 4);
    put(&bytes_[at + 4], std::bit_cast<std::uint32_t>(dlon_west), 4);
  }
  void flush(fylkio::OutputFile& out) {
    out.write(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  char* next(const char* key) {
    const std::size_t at = bytes_.size();
    // Zeroed because an integer fills only 4 of the 8 value bytes. Growing the buffer may move it,
    // so the returned pointer holds only until the next record is added.
    bytes_.resize(at + kRecord, 0);
    std::memset(&bytes_[at], ' ', 8);
    std::memcpy(&bytes_[at], key, std::min<std::size_t>(8, std::strlen(key)));
    return &bytes_[at];
  }
  // Little-endian, whatever the host.
  static void put(char* at, std::uint64_t v, int size) {
    for (int k = 0; k < size; ++k, v >>= 8) at[k] = static_cast<char>(v & 0xff);
  }
  std::vector<char> bytes_;
};

}  // namespace

std::string band_name(const GridIdentity& id, std::size_t band) {
  const std::string name = (id.deliverable == "fylkren" ? "R" : "O") + std::to_string(id.major) +
                           std::to_string(id.minor) + "B" + std::to_string(band);
  return name.substr(0, 8);
}

std::string child_name(const GridIdentity& id, std::size_t child) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(8, '0');
  name[0] = id.deliverable == "fylkren" ? 'R' : 'O';
  name[1] = 'C';
  // Fills the digits from the right: child 46 leaves remainder 10 (A), then 1, giving "OC00001A"
  // for fylkold.
  for (int k = 7; k >= 2; --k, child /= 36) name[static_cast<std::size_t>(k)] = kDigits[child % 36];
  return name;
}

std::int64_t ntv2_size(std::int64_t parts, std::int64_t nodes) {
  // The last 1 is the END record: 2 parts with 100 nodes in all take 16 * (11 + 22 + 100 + 1) =
  // 2144 bytes.
  return static_cast<std::int64_t>(kRecord) *
         (kOverviewRecords + parts * kSubRecords + nodes + 1);
}

void write_ntv2(const std::string& path, const ShiftGrid& grid, const GridIdentity& id) {
  fylkio::OutputFile out(path);
  Records r;
  r.integer("NUM_OREC", kOverviewRecords);
  r.integer("NUM_SREC", kSubRecords);
  r.integer("NUM_FILE", static_cast<std::int32_t>(grid.parts.size()));
  r.text("GS_TYPE", "SECONDS");
  r.text("VERSION", "NTv2.0");
  r.text("SYSTEM_F", id.system_from);
  r.text("SYSTEM_T", id.system_to);
  r.real("MAJOR_F", kBesselA);
  r.real("MINOR_F", kBesselA * (1 - kBesselF));
  r.real("MAJOR_T", kGrs80A);
  r.real("MINOR_T", kGrs80A * (1 - kGrs80F));
  r.flush(out);
  if (grid.parts.size() > std::size_t{36} * 36 * 36 * 36 * 36 * 36)
    throw std::runtime_error("too many sub-grids for their 8-character names");
  std::vector<std::string> names;
  std::size_t band = 0, child = 0;
  for (const SubGrid& g : grid.parts) {
    names.push_back(g.parent < 0 ? band_name(id, ++band) : child_name(id, child++));
    const double step = grid.spacing_of(g.level) * kSecondsPerDegree;
    r.text("SUB_NAME", names.back());
    // The parent index serves for names too, since each part adds one name; a parent must
    // therefore come before its children in grid.parts.
    r.text("PARENT", g.parent < 0 ? std::string("NONE") : names[static_cast<std::size_t>(g.parent)]);
    r.text("CREATED", id.date);
    r.text("UPDATED", id.date);
    r.real("S_LAT", static_cast<double>(g.row0) * step);
    r.real("N_LAT", static_cast<double>(g.row0 + g.rows - 1) * step);
    // Negated to count positive west, so the eastern edge is the smaller number: col0 10, 5
    // columns and a step of 30 give E_LONG -420 and W_LONG -300.
    r.real("E_LONG", -static_cast<double>(g.col0 + g.cols - 1) * step);
    r.real("W_LONG", -static_cast<double>(g.col0) * step);
    r.real("LAT_INC", step);
    r.real("LONG_INC", step);
    r.integer("GS_COUNT", static_cast<std::int32_t>(g.nodes()));
    for (std::int32_t i = 0; i < g.rows; ++i) {
      // Columns are stored west to east, so they are walked backwards, and the longitude shift
      // changes sign with the axis.
      for (std::int32_t j = g.cols - 1; j >= 0; --j) {
        const std::size_t k = std::size_t(i) * g.cols + j;
        r.node(g.dlat[k], -g.dlon[k]);
      }
      // Flushing by row keeps the buffer to about one row; the first flush also carries the
      // sub-file's header.
      r.flush(out);
    }
    // Finds bytes only when a part has no rows, whose header would otherwise still be waiting.
    r.flush(out);
  }
  r.text("END", "");
  r.flush(out);
  // Comes last, so an exception from any step above leaves the output uncommitted.
  out.commit();
}

}  // namespace fylktrans
