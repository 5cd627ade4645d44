// Fuzz target: the height grid file.  A fuzzed grid is named with
// InitLuTrans, then looked up with gdec (mostly at points inside the limits
// its header gives) and on the roads through EUREF89 geocentric (type 8),
// some of which pass the county formula.
//
// Input:
//   byte 0      how the file is given: 0..5 as it is, 6 cut to its header,
//               7 replaced by a directory after InitLuTrans
//   byte 1      the number of lookups (1..16)
//   bytes 2, 3  the length of the grid file (little-endian), then the file
//   rest        the lookups: a byte choosing gdec inside the header's limits,
//               gdec anywhere, or a road through type 8, then its arguments
// Checks besides the sanitizers: InitLuTrans accepts the file; gdec's codes
// with their values (9999 with 71, -9999 with 70, the last value with 73,
// a finite value with 0); the transformation checks on the roads; the known
// conversions once the reference grid is named again.
#include <bit>
#include <cmath>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"

namespace {

constexpr double kGdecDegPerRad = 57.295780181884766;

// The header's limits as the reader decodes them (either byte order), for
// choosing points inside; zeros when the header is too short or unknown.
struct Limits {
  bool projected = false;
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

Limits limits_of(const std::string& file) {
  Limits l;
  if (file.size() < 64) return l;
  const auto* b = reinterpret_cast<const unsigned char*>(file.data());
  auto load = [b](int at, int size, bool big) {
    std::uint64_t v = 0;
    for (int k = 0; k < size; ++k) v = (v << 8) | b[at + (big ? k : size - 1 - k)];
    return v;
  };
  bool big = false;
  if (load(0, 4, false) != 777) {
    if (load(0, 4, true) != 777) return l;
    big = true;
  }
  l.x_min = std::bit_cast<double>(load(4, 8, big));
  l.x_max = std::bit_cast<double>(load(12, 8, big));
  l.y_min = std::bit_cast<double>(load(20, 8, big));
  l.y_max = std::bit_cast<double>(load(28, 8, big));
  l.projected = load(52, 4, big) != 0;
  return l;
}

// A fraction mostly within [0, 1], reaching a little beyond, with the ends
// and the halves exactly.
double fraction(fuzz::Input& in) {
  const std::uint16_t v = in.u16();
  switch (v % 8) {
    case 0: return 0.0;
    case 1: return 1.0;
    case 2: return 0.5;
    default: return (static_cast<double>(v) - 2000.0) / 61535.0;
  }
}

void lookup(fuzz::Input& in, const Limits& l) {
  const std::uint8_t kind = in.byte() % 8;
  if (kind <= 3 && !l.projected) {
    const double lat = l.x_min + fraction(in) * (l.x_max - l.x_min);
    const double lon = l.y_min + fraction(in) * (l.y_max - l.y_min);
    fuzz::checked_gdec(lat / kGdecDegPerRad, lon / kGdecDegPerRad);
  } else if (kind <= 5) {
    const double lat = in.real(1.03, 0.3), lon = in.real(0.1, 0.3);
    fuzz::checked_gdec(lat, lon);
  } else {
    // Roads through EUREF89 geocentric: 6 -> 8, 8 -> 6, 7 -> 8, 8 -> 7,
    // 5 -> 8, 8 -> 4 (through the county formula).
    struct Road {
      std::int16_t from_type, from_zone, to_type, to_zone;
    };
    static constexpr Road kRoads[] = {{6, 0, 8, 0}, {8, 0, 6, 0}, {7, 32, 8, 0},
                                      {8, 0, 7, 0}, {5, 0, 8, 0}, {8, 0, 4, 0}};
    const Road r = kRoads[in.byte() % std::size(kRoads)];
    double n, e, h;
    switch (r.from_type) {
      case 8:
        n = in.real(3270000, 300000), e = in.real(344000, 300000), h = in.real(5440000, 300000);
        break;
      case 7:
        n = in.real(6540000, 300000), e = in.real(320000, 200000), h = in.real(100, 3000);
        break;
      case 5:
        n = in.real(212400, 6000), e = in.real(-16000, 9000), h = in.real(100, 3000);
        break;
      default:
        n = in.real(212400, 10800), e = in.real(21600, 14400), h = in.real(100, 3000);
        break;
    }
    fuzz::checked_geo(r.from_type, r.from_zone, n, e, h, r.to_type, r.to_zone);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t kind = in.byte() % 8;
  const int lookups = 1 + in.byte() % 16;
  std::string file = in.bytes(in.u16());
  if (kind == 6) file.resize(std::min<std::size_t>(file.size(), 64));

  const std::string path = fuzz::work_file("grid.bin");
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  fuzz::write_file(path, file);
  const fuzz::HeapText name(path);
  fuzz::Guarded<std::int16_t> name_len(static_cast<std::int16_t>(path.size()));
  fuzz::Guarded<std::int16_t> error(fuzz::kUntouched16);
  InitLuTrans(name.data(), name_len.get(), error.get());
  FUZZ_CHECK_CANARIES(error, "InitLuTrans error");
  FUZZ_CHECK(*error == 0, "InitLuTrans of an existing grid file gives " + std::to_string(*error));
  if (kind == 7) {
    std::filesystem::remove(path, ec);
    std::filesystem::create_directory(path, ec);
  }

  const Limits l = limits_of(file);
  for (int k = 0; k < lookups; ++k) lookup(in, l);

  fuzz::restore_and_check_state();
  return 0;
}
