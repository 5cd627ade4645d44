// Fuzz target: the height-model file name, from lutrfnor.ini (InitLutrf,
// which reads the current directory: it runs in a directory of its own) and
// from the host (InitLuTrans), handed back by GetVref.
//
// Input: the first byte chooses
//   0, 1  lutrfnor.ini holds the rest of the input
//   2     there is no lutrfnor.ini (5, default name)
//   3     lutrfnor.ini is a directory
//   4     InitLuTrans: two bytes of name_len, then the name, its characters
//         taken from a set without '/' (so every name stays in the
//         directory), with blanks and NULs
// Checks besides the sanitizers: the documented codes; the default name
// after 1 and 5; a configured name cut to 80 characters; GetVref's length
// and code agree with the stored name; InitLuTrans keeps the first
// name_len characters or blanks the name; a lookup of a name that stays in
// the directory passes the gdec checks; the known conversions afterwards.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fuzz_support.hpp"

namespace {

struct Vref {
  std::string name;  // 128 characters
  std::int16_t name_len, error;
};

Vref get_vref() {
  fuzz::Guarded<char, 128> name('#');
  fuzz::Guarded<std::int16_t> name_len(fuzz::kUntouched16), error(fuzz::kUntouched16);
  GetVref(name.get(), name_len.get(), error.get());
  FUZZ_CHECK_CANARIES(name, "GetVref name");
  FUZZ_CHECK_CANARIES(name_len, "GetVref name_len");
  FUZZ_CHECK_CANARIES(error, "GetVref error");
  Vref v{std::string(name.get(), 128), *name_len, *error};
  const std::size_t blank = v.name.find(' ');
  const std::int16_t expected_len = blank == std::string::npos ? 128 : static_cast<std::int16_t>(blank);
  FUZZ_CHECK(v.name_len == expected_len, "GetVref name_len " + std::to_string(v.name_len));
  FUZZ_CHECK(v.error == (blank == std::string::npos || blank >= 127 ? -1 : 0),
             "GetVref error " + std::to_string(v.error));
  return v;
}

std::string padded(std::string s) {
  s.resize(128, ' ');
  return s;
}

std::string trimmed(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

// A stored name that cannot leave the directory (no absolute path, no "..")
// is safe to look up: nothing there blocks a read.
bool stays_here(const std::string& path) {
  return !path.empty() && path[0] != '/' && path.find("..") == std::string::npos &&
         path.find('\0') == std::string::npos;
}

constexpr char kNameCharacters[] = "LUVREF96.BINlutrfnoabc_-\\ \t\0";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t kind = in.byte() % 5;
  const std::string dir = fuzz::work_file("ini");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directory(dir);
  // A grid under the default name and under a name with a directory part.
  const std::string grid = fuzz::read_file(fuzz::reference_grid());
  fuzz::write_file(dir + "/LUVREF96.BIN", grid);
  std::filesystem::create_directory(dir + "/geoid");
  fuzz::write_file(dir + "/geoid/LUVREF96.BIN", grid);

  {
    fuzz::InDirectory here(dir);
    if (kind <= 3) {
      if (kind <= 1) fuzz::write_file("lutrfnor.ini", in.rest());
      if (kind == 3) std::filesystem::create_directory("lutrfnor.ini");
      fuzz::Guarded<std::int16_t> error(fuzz::kUntouched16);
      InitLutrf(error.get());
      FUZZ_CHECK_CANARIES(error, "InitLutrf error");
      FUZZ_CHECK(*error == 0 || *error == 1 || *error == 5, "InitLutrf gives " + std::to_string(*error));
      if (kind == 2) FUZZ_CHECK(*error == 5, "no lutrfnor.ini, yet " + std::to_string(*error));
      const Vref v = get_vref();
      if (*error != 0)
        FUZZ_CHECK(v.name == padded("LUVREF96.BIN"), "the default name after " + std::to_string(*error));
      else
        FUZZ_CHECK(v.name.substr(80) == std::string(48, ' ') && v.name != std::string(128, ' '),
                   "a configured name of at most 80 characters");
      if (stays_here(trimmed(v.name))) fuzz::checked_gdec(1.03, 0.1);
    } else {
      const std::int16_t length = in.code({0, 1, 5, 12, 18, 30, 127, 128, 129, -1});
      std::string name = in.rest();
      for (char& c : name) c = kNameCharacters[static_cast<unsigned char>(c) % (sizeof kNameCharacters)];
      if (length > 0) name.resize(static_cast<std::size_t>(length), ' ');
      else name.clear();
      const fuzz::HeapText text(name);
      fuzz::Guarded<std::int16_t> name_len(length), error(fuzz::kUntouched16);
      InitLuTrans(text.data(), name_len.get(), error.get());
      FUZZ_CHECK_CANARIES(error, "InitLuTrans error");
      FUZZ_CHECK(*name_len == length, "InitLuTrans wrote name_len");
      const Vref v = get_vref();
      const std::string kept = padded(name.substr(0, 128));
      if (length >= 128) {
        FUZZ_CHECK(*error == 1 && v.name == kept, "InitLuTrans of 128 or more characters");
      } else if (*error == 0) {
        FUZZ_CHECK(v.name == kept, "InitLuTrans keeps the name");
        struct stat st {};
        const std::string path = trimmed(name);
        FUZZ_CHECK(::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode),
                   "InitLuTrans accepted a file that does not open: " + path);
      } else {
        FUZZ_CHECK(*error == 5 && v.name == std::string(128, ' '),
                   "InitLuTrans gives " + std::to_string(*error));
      }
      if (stays_here(trimmed(v.name)) || trimmed(v.name).empty()) fuzz::checked_gdec(1.03, 0.1);
    }
  }
  fuzz::restore_and_check_state();
  return 0;
}
