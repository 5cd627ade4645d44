// The height model through the loaded libraries: the grid name from
// lutrfnor.ini or from the host, GetVref, and gdec on the shipped grid.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "grid_fixture.hpp"
#include "loaded_library.hpp"

namespace fylktest {
namespace {

constexpr double kRadPerDeg = 3.14159265358979323846 / 180;

struct Vref {
  std::string name;
  int16_t name_len = 0, error = 0;
};

// Takes the whole 128-byte buffer into name whatever length GetVref reports, so the tests can tell
// blank padding from NUL bytes. The buffer starts uninitialised, so GetVref has to fill all of it.
Vref get_vref(const LoadedLibrary& lib) {
  char buffer[128];
  Vref v;
  lib->GetVref(buffer, &v.name_len, &v.error);
  v.name.assign(buffer, sizeof buffer);
  return v;
}

struct Lookup {
  double value;
  int16_t error;
};

// Converts degrees to the radians gdec takes. value_in is what the value argument holds before the
// call, so a test can see whether gdec replaced it; error starts at -1 for the same reason.
Lookup gdec(const LoadedLibrary& lib, double lat_deg, double lon_deg, double value_in = -1) {
  const double lat = lat_deg * kRadPerDeg, lon = lon_deg * kRadPerDeg;
  Lookup r{value_in, -1};
  lib->gdec(&lat, &lon, &r.value, &r.error);
  return r;
}

// s must be at most 128 characters long: the subtraction is unsigned and would wrap for a longer
// one.
std::string padded(const std::string& s) { return s + std::string(128 - s.size(), ' '); }

class HeightModel : public testing::TestWithParam<Basis> {};

// The name is all NUL bytes here, whereas after a failed InitLuTrans it is all blanks.
TEST_P(HeightModel, BeforeAnyInitialisation) {
  LoadedLibrary lib(GetParam());
  const Vref v = get_vref(lib);
  EXPECT_EQ(v.name, std::string(128, '\0'));
  EXPECT_EQ(v.name_len, 128);
  EXPECT_EQ(v.error, -1);
  const Lookup r = gdec(lib, 60, 5);
  EXPECT_EQ(r.error, 73);
  EXPECT_EQ(r.value, 0.0);  // no value returned before
}

TEST_P(HeightModel, DefaultGridFromTheCurrentDirectory) {
  TempDir dir;
  std::filesystem::copy_file(shipped_grid(), dir.file("LUVREF96.BIN"));
  // Declared after dir, so it is destroyed first and the old current directory is back before the
  // temporary one is removed.
  const CurrentDirectory here(dir.path());
  LoadedLibrary lib(GetParam());
  int16_t error = -1;
  lib->InitLutrf(&error);  // no lutrfnor.ini here
  // Code 5 reports the absent ini file, yet the default name is set and the lookup below succeeds.
  EXPECT_EQ(error, 5);
  const Vref v = get_vref(lib);
  EXPECT_EQ(v.name, padded("LUVREF96.BIN"));
  EXPECT_EQ(v.name_len, 12);
  EXPECT_EQ(v.error, 0);
  // EGM96 at the node 60 N 5 E is 44.966 m; the single-precision degree
  // factor moves the point by less than a metre.
  const Lookup r = gdec(lib, 60, 5);
  EXPECT_EQ(r.error, 0);
  EXPECT_NEAR(r.value, 44.966, 0.005);
}

TEST_P(HeightModel, GridNamedInLutrfnorIni) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "geoid");
  std::filesystem::copy_file(shipped_grid(), dir.file("geoid/egm96.bin"));
  const std::string directory = dir.file("geoid") + "/";
  // The temporary directory's path depends on the environment; a long one stops the test here
  // instead of failing in the checks below.
  ASSERT_LE(directory.size(), 60u);
  {
    // The enclosing block closes the stream, so the text is on file before InitLutrf reads it.
    std::ofstream ini(dir.file("lutrfnor.ini"));
    ini << "[Geoide]\nFilePath=" << directory << "\nFileName=egm96.bin\n";
  }
  const CurrentDirectory here(dir.path());
  LoadedLibrary lib(GetParam());
  int16_t error = -1;
  lib->InitLutrf(&error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(get_vref(lib).name, padded(directory + "egm96.bin"));
  EXPECT_EQ(gdec(lib, 61.3, 7.7).error, 0);
  EXPECT_EQ(gdec(lib, 50, 7.7).error, 71);
}

// Follows one load through a good grid, a missing one and the good one again, checking which value
// gdec hands back when it cannot look one up. The order of calls matters, since each expectation
// rests on the state left before it.
TEST_P(HeightModel, HostNamedGridAndTheLastGdecValue) {
  LoadedLibrary lib(GetParam());
  const std::string grid = shipped_grid();
  const int16_t len = static_cast<int16_t>(grid.size());
  int16_t error = -1;
  lib->InitLuTrans(grid.data(), &len, &error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(get_vref(lib).name_len, len);

  const Lookup first = gdec(lib, 60.1, 5.2);
  EXPECT_EQ(first.error, 0);
  const std::string missing = grid + ".none";
  const int16_t missing_len = static_cast<int16_t>(missing.size());
  lib->InitLuTrans(missing.data(), &missing_len, &error);
  EXPECT_EQ(error, 5);
  const Vref v = get_vref(lib);
  EXPECT_EQ(v.name, std::string(128, ' '));
  EXPECT_EQ(v.name_len, 0);
  EXPECT_EQ(v.error, 0);
  // 17.0 goes in to show that gdec overwrites the argument with its remembered value rather than
  // leaving it alone.
  const Lookup again = gdec(lib, 62, 8, 17.0);
  EXPECT_EQ(again.error, 73);
  EXPECT_EQ(again.value, first.value);  // the last value gdec returned

  lib->InitLuTrans(grid.data(), &len, &error);
  EXPECT_EQ(gdec(lib, 70, 8).value, 9999);  // outside: 71
  const Lookup after_outside = gdec(lib, 60, std::nan(""));
  EXPECT_EQ(after_outside.error, 71);
  lib->InitLuTrans(missing.data(), &missing_len, &error);
  // The 9999 of the outside lookups has replaced first.value as the remembered value, and
  // reopening the grid did not reset it.
  EXPECT_EQ(gdec(lib, 60, 5).value, 9999);

  // Another load has its own state.
  LoadedLibrary other(GetParam());
  EXPECT_EQ(gdec(other, 60.1, 5.2).error, 73);
}

// Of the 300 characters offered the first 128 are kept, and GetVref then reports length 128, not
// 300.
TEST_P(HeightModel, InitLuTransCopiesAtMost128Characters) {
  LoadedLibrary lib(GetParam());
  const std::string text(300, 'n');
  const int16_t len = 300;
  int16_t error = -1;
  lib->InitLuTrans(text.data(), &len, &error);
  EXPECT_EQ(error, 1);
  const Vref v = get_vref(lib);
  EXPECT_EQ(v.name, std::string(128, 'n'));
  EXPECT_EQ(v.name_len, 128);
  EXPECT_EQ(v.error, -1);
  EXPECT_EQ(gdec(lib, 60, 5).error, 73);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, HeightModel, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

}  // namespace
}  // namespace fylktest
