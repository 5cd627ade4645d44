// Fuzz target: the extra-common-points file.  EkstrapktOn reads a fuzzed
// file with a fuzzed mode and name, then transformations run through the
// county formula with whatever points the reader stored.
//
// Input:
//   byte 0      the mode: mostly 1 (add) or 2 (alone), sometimes 0, 10 or
//               any int16 (then two more bytes)
//   byte 1      how the name is passed: exactly, blank-padded, cut at a NUL,
//               128 characters or more, a missing file, a length of 0 or below
//   byte 2      255: the data lines are repeated past 2500 points
//   bytes 3, 4  the length of the file (little-endian), then the file
//   rest        further transformations (fuzz_support.cpp), at most 8
// Checks besides the sanitizers: EkstrapktOn's documented codes (1 and 5
// where the name asks for them), the transformation checks of
// fuzz_support.cpp on the roads through the county formula, and the known
// conversions once the points are off again.
#include <string>

#include "fuzz_support.hpp"

namespace {

// A county position (MRB 1948 axis 1, metres) and its neighbours.
constexpr double kAxisN = 111376.311, kAxisE = -3232.634;

std::int16_t mode_of(fuzz::Input& in) {
  static constexpr std::int16_t kModes[] = {1, 2, 1, 2, 2, 1, 0, 10, 3, -1};
  const std::uint8_t b = in.byte();
  if (b < 250) return kModes[b % std::size(kModes)];
  return in.i16();
}

// The data lines of the file repeated until they hold more than 2500 lines.
std::string repeated(const std::string& file) {
  const std::size_t first_end = file.find('\n');
  if (first_end == std::string::npos || first_end + 1 >= file.size()) return file;
  std::string data = file.substr(first_end + 1);
  if (data.back() != '\n') data += '\n';
  std::size_t lines = 0;
  for (char c : data) lines += c == '\n';
  std::string out = file.substr(0, first_end + 1);
  for (std::size_t k = 0; k * lines <= 2600; ++k) out += data;
  return out;
}

bool documented_reader_code(std::int16_t code) {
  return code == 0 || code == 1 || code == 5 || (code >= 51 && code <= 54) || code == 63 ||
         code == 65 || code == 66 || code == 67 || code == 69;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::int16_t mode = mode_of(in);
  const std::uint8_t name_kind = in.byte() % 8;
  const bool repeat = in.byte() == 255;
  std::string file = in.bytes(in.u16());
  if (repeat) file = repeated(file);

  const std::string path = fuzz::work_file("extra.txt");
  fuzz::write_file(path, file);

  // The name as the host passes it.
  std::string name = path;
  std::int32_t length = static_cast<std::int32_t>(path.size());
  std::int16_t expected = -1;  // -1: any documented code
  switch (name_kind) {
    case 4:  // blank-padded
      name += "     ";
      length = static_cast<std::int32_t>(name.size());
      break;
    case 5:  // a NUL ends the name early
      name += std::string(1, '\0') + "ignored";
      length = static_cast<std::int32_t>(name.size());
      break;
    case 6:  // 128 characters or more: nothing read
      length = 128 + (size % 3 == 0 ? 0 : static_cast<std::int32_t>(size % 200));
      name.resize(static_cast<std::size_t>(length), ' ');
      expected = 1;
      break;
    case 7:  // a file that does not exist, or no name at all
      if (size % 2 == 0) {
        name += ".missing";
        length = static_cast<std::int32_t>(name.size());
      } else {
        length = -static_cast<std::int32_t>(size % 5);
        name.clear();
      }
      expected = 5;
      break;
    default:
      break;
  }
  const fuzz::HeapText text(name);
  fuzz::Guarded<std::int16_t> name_len(static_cast<std::int16_t>(length));
  fuzz::Guarded<std::int16_t> mode_arg(mode);
  fuzz::Guarded<std::int16_t> error(fuzz::kUntouched16);
  EkstrapktOn(text.data(), name_len.get(), mode_arg.get(), error.get());
  FUZZ_CHECK_CANARIES(error, "EkstrapktOn error");
  FUZZ_CHECK(*name_len == static_cast<std::int16_t>(length) && *mode_arg == mode,
             "EkstrapktOn wrote an input");
  FUZZ_CHECK(documented_reader_code(*error), "EkstrapktOn gives " + std::to_string(*error));
  if (expected >= 0)
    FUZZ_CHECK(*error == expected, "EkstrapktOn gives " + std::to_string(*error) + ", not " +
                                       std::to_string(expected));
  if (mode == 0 && *error != 1 && *error != 5)
    FUZZ_CHECK(*error == 0, "mode 0 reads nothing, yet " + std::to_string(*error));

  // Roads through the county formula, with the points in force.
  fuzz::checked_tavi(1, kAxisN, kAxisE, 10, 84);
  fuzz::checked_tavi(1, kAxisN + 20000, kAxisE - 30000, 10, 22);
  fuzz::checked_tavi(84, 212400, 21600, 10, 1);
  fuzz::checked_geo(2, 0, 212400, 21600, 10, 7, 0);
  fuzz::checked_geo(8, 0, 3270000, 344000, 5440000, 5, 0);
  for (int k = 0; k < 8 && !in.empty(); ++k) fuzz::fuzz_one_transformation(in);

  fuzz::restore_and_check_state();
  return 0;
}
