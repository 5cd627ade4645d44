// Fuzz target: the listing of fylkold's common points (SkrivFellespkt), with
// fuzzed names and lengths, with and without extra common points in force.
//
// Input:
//   byte 0   bit 0: extra common points on (mode 1) before the listing;
//            bit 1: a transformation through the county formula before and
//            after it (which must agree)
//   bytes 1, 2  name_len (mostly the name's own length, sometimes 0, a
//            negative value, 128 or more, or the length plus a blank
//            padding)
//   rest     the name, its characters taken from a set without '/' (every
//            name stays in the directory of the run), with blanks and NULs
// Checks besides the sanitizers: the code the name calls for (1 from 128
// characters on; 5 for an empty name, a NUL in it, or a directory; 0
// otherwise), the listing identical to the one written on a fresh load, no
// other file written, the county formula's result unchanged by the listing,
// and the known conversions afterwards.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "fuzz_support.hpp"

namespace {

constexpr char kNameCharacters[] = "abcsuXYZ019._-\\ ,\0";
constexpr double kAxisN = 111376.311, kAxisE = -3232.634;

std::string& reference_listing() {
  static std::string listing;
  return listing;
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::int16_t listing(const std::string& name, std::int16_t length) {
  const fuzz::HeapText text(name);
  fuzz::Guarded<std::int16_t> name_len(length), error(fuzz::kUntouched16);
  SkrivFellespkt(text.data(), name_len.get(), error.get());
  FUZZ_CHECK_CANARIES(error, "SkrivFellespkt error");
  FUZZ_CHECK(*name_len == length, "SkrivFellespkt wrote name_len");
  return *error;
}

struct County {
  std::int32_t code;
  double out[3];
  std::int32_t count;
  std::string names;
  bool operator==(const County& o) const {
    return code == o.code && fuzz::same_bits(out[0], o.out[0]) && fuzz::same_bits(out[1], o.out[1]) &&
           count == o.count && names == o.names;
  }
};

County county_conversion() {
  std::int16_t from = 1, to = 84, error = 0;
  double n = kAxisN, e = kAxisE, h = 10;
  County c{};
  std::int32_t status = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[8] = {}, names[160] = {};
  c.code = TaviTrans2(&from, &n, &e, &h, &to, &c.out[0], &c.out[1], &c.out[2], &error, &status,
                      &pass1, &pass2, pass3, &c.count, names);
  c.names.assign(names, sizeof names);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  const std::string path = fuzz::work_file("reference.lst");
  FUZZ_CHECK(path.size() < 128, "work directory path too long");
  FUZZ_CHECK(listing(path, static_cast<std::int16_t>(path.size())) == 0, "the reference listing");
  reference_listing() = fuzz::read_file(path);
  std::size_t lines = 0;
  for (char c : reference_listing()) lines += c == '\n';
  FUZZ_CHECK(lines == 800, "the listing has " + std::to_string(lines) + " lines");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint16_t length_choice = in.u16();
  std::string name = in.rest();
  for (char& c : name) c = kNameCharacters[static_cast<unsigned char>(c) % (sizeof kNameCharacters)];

  std::int16_t length = static_cast<std::int16_t>(name.size());
  switch (length_choice % 16) {
    case 0: length = 0; break;
    case 1: length = static_cast<std::int16_t>(-1 - length_choice / 16 % 300); break;
    case 2: length = static_cast<std::int16_t>(128 + length_choice / 16 % 300); break;
    case 3: length = static_cast<std::int16_t>(name.size() + length_choice / 16 % 4); break;
    case 4: length = static_cast<std::int16_t>(length_choice); break;  // any value
    default: break;
  }
  if (length > 0)
    name.resize(static_cast<std::size_t>(length), ' ');
  else
    name.clear();

  const std::string dir = fuzz::work_file("listing");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory(dir + "/sub");

  if (flags & 1) {
    const std::string extra = fuzz::work_file("listing-extra.txt");
    fuzz::write_file(extra,
                     "Sone 32 Akse 1 P,N,E\n"
                     "X1 6544013.294 327434.417 111376.311 -3232.634\n");
    const std::int16_t extra_len = static_cast<std::int16_t>(extra.size()), mode = 1;
    std::int16_t error = -1;
    EkstrapktOn(extra.c_str(), &extra_len, &mode, &error);
    FUZZ_CHECK(error == 0, "EkstrapktOn of the extra point gives " + std::to_string(error));
  }
  County before{};
  if (flags & 2) before = county_conversion();

  std::int16_t error;
  std::set<std::string> written;
  {
    fuzz::InDirectory here(dir);
    error = listing(name, length);
    written = files_in(".");
  }
  written.erase("sub");

  std::string file = name.substr(0, 128);
  const std::size_t last = file.find_last_not_of(' ');
  file = last == std::string::npos ? "" : file.substr(0, last + 1);
  if (length >= 128) {
    FUZZ_CHECK(error == 1 && written.empty(), "128 characters or more give 1, and write nothing");
  } else if (file.empty() || file.find('\0') != std::string::npos || file == "." || file == ".." ||
             file == "sub") {
    FUZZ_CHECK(error == 5 && written.empty(),
               "the name '" + file + "' names no file, yet " + std::to_string(error));
  } else {
    FUZZ_CHECK(error == 0, "the listing to '" + file + "' gives " + std::to_string(error));
    FUZZ_CHECK(written.size() == 1 && *written.begin() == file,
               "the listing went to another file than '" + file + "'");
    FUZZ_CHECK(fuzz::read_file(dir + "/" + file) == reference_listing(),
               "the listing differs from the one of a fresh load");
  }

  if (flags & 2) FUZZ_CHECK(county_conversion() == before, "the listing changed the county formula");
  fuzz::restore_and_check_state();
  return 0;
}
