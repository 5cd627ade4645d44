// Extra common points through the loaded libraries: the example files load
// in both deliverables, and with the same extra points both county formulas
// reproduce the points' EUREF89 positions and agree with each other.
#include <GeographicLib/TransverseMercator.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

const char* const kExamples[] = {"extra_points_pne.txt", "extra_points_nep.txt",
                                 "extra_points_ne.txt"};

std::string example(const char* file) { return source_dir() + "/examples/" + file; }

std::int16_t extra_on(const LoadedLibrary& lib, const std::string& name, std::int16_t mode) {
  const auto len = static_cast<std::int16_t>(name.size());
  std::int16_t error = -99;
  lib->EkstrapktOn(name.data(), &len, &mode, &error);
  return error;
}

// A point of the order-1 example: EUREF89 UTM zone 32 and MRB 1948 axis 1.
struct FilePoint {
  std::string name;
  double utm_n, utm_e, axis_n, axis_e;
};

std::vector<FilePoint> example_points() {
  std::ifstream in(example("extra_points_pne.txt"));
  std::vector<FilePoint> points;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream fields(line);
    FilePoint p;
    fields >> p.name >> p.utm_n >> p.utm_e >> p.axis_n >> p.axis_e;
    points.push_back(p);
  }
  return points;
}

struct Utm {
  std::int16_t code;
  double n, e;
};

// MRB 1948 axis 1 to EUREF89 UTM zone 32 (Tavi codes 1 and 22).
Utm axis1_to_utm32(const LoadedLibrary& lib, double n, double e) {
  const std::int16_t from = 1, to = 22;
  const double h = 0;
  Utm out{};
  double h_out = 0;
  lib->TaviTrans(&from, &n, &e, &h, &to, &out.n, &out.e, &h_out, &out.code);
  return out;
}

class HostExtraPoints : public testing::TestWithParam<Basis> {};

TEST_P(HostExtraPoints, ExampleFilesLoadInEveryMode) {
  LoadedLibrary lib(GetParam());
  for (const char* file : kExamples)
    for (const std::int16_t mode : {0, 1, 2}) EXPECT_EQ(extra_on(lib, example(file), mode), 0) << file;
  EXPECT_EQ(extra_on(lib, example("no-such-file.txt"), 1), 5);
  EXPECT_EQ(extra_on(lib, std::string(128, 'x'), 1), 1);
  lib->EkstrapktOff();
}

TEST_P(HostExtraPoints, ExtraPointsAloneReproduceTheirEuref89Positions) {
  // Converting a point of the file from its MRB 1948 axis coordinates with
  // its own points alone gives back its EUREF89 coordinates (fylkren: the
  // coincidence rule, class -1; fylkold: the collocation reproduces its
  // data), to the millimetre of the projections.
  LoadedLibrary lib(GetParam());
  ASSERT_EQ(extra_on(lib, example("extra_points_pne.txt"), 2), 0);
  const auto points = example_points();
  ASSERT_EQ(points.size(), 10u);
  for (const auto& p : points) {
    const Utm u = axis1_to_utm32(lib, p.axis_n, p.axis_e);
    EXPECT_EQ(u.code, GetParam() == Basis::Renovated ? -1 : 0) << p.name;
    EXPECT_NEAR(u.n, p.utm_n, 0.001) << p.name;
    EXPECT_NEAR(u.e, p.utm_e, 0.001) << p.name;
  }
}

TEST_P(HostExtraPoints, ExtraPointsAloneWithNoneStoredGive20) {
  // A file whose first data line is the end marker (EUREF89 northing 0)
  // stores no point; with extra points alone both deliverables report 20
  // inside the county area and 19 outside, and write no coordinates.
  const std::string dir = std::string(FYLK_BINARY_DIR) + "/test-files";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/host_no_points_" + LoadedLibrary::name(GetParam()) + ".txt";
  {
    std::ofstream out(file);
    out << "Sone 32 Akse 1 N,E\n0 0 0 0\n";
  }
  LoadedLibrary lib(GetParam());
  ASSERT_EQ(extra_on(lib, file, 2), 0);
  const Utm inside = axis1_to_utm32(lib, 108190.150, 13312.304);
  EXPECT_EQ(inside.code, 20);
  EXPECT_EQ(axis1_to_utm32(lib, 250000, 13312.304).code, 19);  // 60.2 N: outside the area
}

INSTANTIATE_TEST_SUITE_P(Both, HostExtraPoints, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

TEST(HostExtraPointsBoth, DeliverablesAgreeAtTheExtraPoints) {
  // With the same extra points, added to the built-in points or alone, both
  // county formulas give the file's EUREF89 position at the extra points, so
  // they agree with each other there to the millimetre.  (200 m off the
  // points the two methods part by up to 9 cm on the built-in points: the
  // collocation and the sector plane interpolate differently.)  The example
  // files come from fylkren's own county formula, so agreeing on them says
  // nothing of accuracy: ExtraPointsAloneCarryAConstantShift holds both
  // against a shift field of known value.
  LoadedLibrary old_lib(Basis::Old), ren_lib(Basis::Renovated);
  for (const std::int16_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    for (const LoadedLibrary* lib : {&old_lib, &ren_lib})
      ASSERT_EQ(extra_on(*lib, example("extra_points_nep.txt"), mode), 0);
    for (const auto& p : example_points()) {
      const Utm a = axis1_to_utm32(old_lib, p.axis_n, p.axis_e);
      const Utm b = axis1_to_utm32(ren_lib, p.axis_n, p.axis_e);
      ASSERT_EQ(a.code, 0) << p.name;
      ASSERT_EQ(b.code, -1) << p.name;
      EXPECT_NEAR(a.n, b.n, 0.001) << p.name;
      EXPECT_NEAR(a.e, b.e, 0.001) << p.name;
      EXPECT_NEAR(b.n, p.utm_n, 0.001) << p.name;
      EXPECT_NEAR(b.e, p.utm_e, 0.001) << p.name;
    }
  }
}

TEST(HostExtraPointsBoth, ExtraPointsAloneCarryAConstantShift) {
  // An expectation of neither county formula: extra points whose EUREF89
  // positions are their MRB 1948 positions moved by one constant shift,
  // projected into the file's UTM zone 32 and axis 1 by GeographicLib.  A
  // constant shift is a pure translation, which fylkold's similarity trend
  // and fylkren's plane fit both carry exactly, so between the points both
  // give the MRB 1948 position plus the shift (and back), to the
  // millimetre of the file's coordinates.
  constexpr double kDLat = 0.0012, kDLon = -0.0021;  // degrees, about 130 m and -120 m
  constexpr double kOslo = 10.0 + 43.0 / 60.0 + 22.5 / 3600.0;
  constexpr double kAxis1 = kOslo - 28.0 / 6.0;  // central meridian of axis 1
  const GeographicLib::TransverseMercator bessel(6377492.0176, 0.003342773181, 1.0);
  const GeographicLib::TransverseMercator grs80(6378137.0, 1 / 298.257222101, 0.9996);
  double e58 = 0, n58 = 0;
  bessel.Forward(kAxis1, 58.0, kAxis1, e58, n58);
  ASSERT_NEAR(n58, 6430707.9193, 1e-4);  // the axis northings start at 58 N

  const std::string dir = std::string(FYLK_BINARY_DIR) + "/test-files";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/host_constant_shift.txt";
  {
    std::ofstream out(file);
    out << "Revaruvo konstant skift Sone 32 Akse 1 P,N,E\n";
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        const double lat = 58.80 + 0.08 * i, lon = 5.70 + 0.12 * j;
        double axis_e = 0, axis_n = 0, utm_e = 0, utm_n = 0;
        bessel.Forward(kAxis1, lat, lon, axis_e, axis_n);
        grs80.Forward(9.0, lat + kDLat, lon + kDLon, utm_e, utm_n);
        char line[96];
        std::snprintf(line, sizeof line, "K%d%d %.3f %.3f %.3f %.3f\n", i, j, utm_n, utm_e + 500000,
                      axis_n - n58, axis_e);
        out << line;
      }
    }
  }
  constexpr double kSec = 3600.0;
  for (const Basis basis : kBothBases) {
    SCOPED_TRACE(LoadedLibrary::name(basis));
    LoadedLibrary lib(basis);
    ASSERT_EQ(extra_on(lib, file, 2), 0);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        const double lat = 58.84 + 0.08 * i, lon = 5.76 + 0.12 * j;
        SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon));
        const std::int16_t mrb = 5, euref = 6, zero = 0;
        std::int16_t zone = 0, error = -99;
        double n = lat * kSec, e = (lon - kOslo) * kSec, h = 0, n_out = 0, e_out = 0, h_out = 0;
        lib->GeoTrans(&mrb, &zero, &n, &e, &h, &euref, &zone, &n_out, &e_out, &h_out, &error);
        EXPECT_LE(error, 0);
        EXPECT_NE(error, -6) << "the county's approximate shift instead of the extra points";
        EXPECT_NEAR(n_out / kSec, lat + kDLat, 2e-8);  // 2 mm
        EXPECT_NEAR(e_out / kSec, lon + kDLon, 4e-8);  // 2 mm at 59 N
        n = (lat + kDLat) * kSec;
        e = (lon + kDLon) * kSec;
        zone = 0;
        error = -99;
        lib->GeoTrans(&euref, &zero, &n, &e, &h, &mrb, &zone, &n_out, &e_out, &h_out, &error);
        EXPECT_LE(error, 0);
        EXPECT_NE(error, -6);
        EXPECT_NEAR(n_out / kSec, lat, 2e-8);
        EXPECT_NEAR(e_out / kSec + kOslo, lon, 4e-8);
      }
    }
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace fylktest
