// Height interpolation: the no-data rule, the lookup's codes and markers, UTM
// grids, gdec's remembered value, and the shipped default grid against the
// EGM96 grid it was cut from.
#include <gtest/gtest.h>

#include <GeographicLib/TransverseMercator.hpp>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "../height_model_file.hpp"
#include "geoid.hpp"
#include "geoid_tm.hpp"
#include "grid_fixture.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

using fylktest::HeightGrid;
using fylktest::TempDir;

constexpr float kND = 9999.0f;  // a no-data node
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

TEST(GeoidInterpolate, BilinearMeanAndNoDataRule) {
  struct Case {
    const char* what;
    float nw, ne, sw, se;
    double t, u;
    double value;
  };
  const Case cases[] = {
      {"all data: bilinear mean", 1, 2, 3, 4, 0.25, 0.5, 2.0},
      {"all data: average at the centre", 1, 2, 3, 6, 0.5, 0.5, 3.0},
      {"node with data, the others without", kND, kND, kND, 5, 1, 1, 5.0},
      {"north-western node alone", 7, kND, kND, kND, 0, 0, 7.0},
      {"one no-data corner, interior point", 1, 2, kND, 4, 0.5, 0.5, 9999},
      {"t = 0.001 is not near the edge", 1, 2, kND, 4, 0.001, 0.5, 9999},
      {"northern edge: linear between NW and NE", 10, 20, kND, 40, 0, 0.3, 13.0},
      {"just inside the northern edge: h (1 - t), not h", 50, 50, kND, 40, 0.0005, 0.4,
       50 * (1 - 0.0005)},
      {"northern edge near its west end, NE without data: NW (1 - u)", 30, kND, 1, 2, 0, 0.0005,
       30 * (1 - 0.0005)},
      {"northern edge away from its ends, NE without data", 30, kND, 1, 2, 0, 0.5, 9999},
      {"southern edge near its west end, only SW with data", kND, kND, 8, kND, 0.9995, 0.0002,
       0.9995 * (1 - 0.0002) * 8},
      {"western edge, both western corners", 4, kND, 6, 9, 0.25, 0.0004,
       (1 - 0.0004) * (0.75 * 4 + 0.25 * 6)},
      {"western edge, SW without data", 4, 5, kND, 9, 0.25, 0.0004, 9999},
      {"eastern edge, both eastern corners", kND, 4, 5, 6, 0.5, 0.9995,
       0.9995 * (0.5 * 4 + 0.5 * 6)},
      {"all corners without data, interior", kND, kND, kND, kND, 0.5, 0.5, 9999},
      {"all corners without data, on a node", kND, kND, kND, kND, 0, 0, 9999},
      {"all corners without data, on an edge", kND, kND, kND, kND, 0.5, 0, 9999},
      {"9998.5 rounds to 9999: no data", 9998.5f, 2, 3, 4, 0.5, 0.5, 9999},
      {"9998.4 is a value", 9998.4f, 2, 3, 4, 0, 0, static_cast<double>(9998.4f)},
      {"NaN node counts as no data, interior", kNaNf, 2, 3, 4, 0.5, 0.5, 9999},
      {"NaN node counts as no data, on the next node", kNaNf, 2, 3, 4, 0, 1, 2.0},
      {"infinite node counts as no data", 1, 2, -kInff, 4, 0.5, 0.5, 9999},
      {"infinite node on the edge it does not touch", 1, 2, kInff, 4, 0, 0.5, 1.5},
  };
  for (const Case& c : cases) {
    const double v = geoid_interpolate(c.nw, c.ne, c.sw, c.se, c.t, c.u);
    EXPECT_TRUE(std::isfinite(v)) << c.what;
    EXPECT_NEAR(v, c.value, 1e-12) << c.what;
  }
}

// 5 rows x 9 columns: latitude 60..62 by 0.5, longitude 5..7 by 0.25; node
// value 10 row + column (row 1 northern).
HeightGrid smooth_grid() {
  HeightGrid g = HeightGrid::geographic(60, 5, 0.5, 0.25, 5, 9);
  g.value = [](int r, int s) { return static_cast<float>(10 * r + s); };
  return g;
}

// The smooth grid's value at (lat, lon): linear in both.
double smooth_value(double lat, double lon) {
  const double row = 1 + (62 - lat) / 0.5;
  const double column = 1 + (lon - 5) / 0.25;
  return 10 * row + column;
}

TEST(GeoidValue, ValuesAtNodesAndBetween) {
  TempDir dir;
  smooth_grid().write(dir.file("grid.bin"));
  use_grid(dir.file("grid.bin"));
  const double points[][2] = {{60, 5},    {62, 7},      {61, 6},      {61.5, 5.25},
                              {60.25, 6.125}, {61.9, 6.99}, {60.123, 5.01}};
  for (const auto& p : points) {
    double v = 0;
    EXPECT_EQ(geoid_value(p[0], p[1], v), 0);
    EXPECT_NEAR(v, smooth_value(p[0], p[1]), 1e-12) << p[0] << " " << p[1];
  }
}

TEST(GeoidValue, AnglesAreReducedKeepingTheirSign) {
  TempDir dir;
  smooth_grid().write(dir.file("grid.bin"));
  use_grid(dir.file("grid.bin"));
  struct Case {
    double lat, lon;
    std::int32_t error;
    double value;
  };
  const Case cases[] = {
      {240, 365.5, 0, smooth_value(60, 5.5)},      // 240 -> 60, 365.5 -> 5.5
      {420.5, 725.75, 0, smooth_value(60.5, 5.75)},
      {-120, 5.5, 71, 9999},                       // -120 stays -120
      {60.5, -354.5, 71, 9999},                    // -354.5 stays -354.5
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(geoid_value(c.lat, c.lon, v), c.error) << c.lat << " " << c.lon;
    EXPECT_NEAR(v, c.value, 1e-12) << c.lat << " " << c.lon;
  }
}

TEST(GeoidValue, CodesAndMarkers) {
  TempDir dir;
  constexpr double kUntouched = 123.25;
  double v = kUntouched;

  module_state() = ModuleState{};  // 128 zero bytes: no grid named
  EXPECT_EQ(geoid_value(61, 6, v), 73);
  EXPECT_EQ(v, kUntouched);
  use_grid(dir.file("missing.bin"));
  EXPECT_EQ(geoid_value(61, 6, v), 73);
  EXPECT_EQ(v, kUntouched);
  HeightGrid bad = smooth_grid();
  bad.x_step = 0;
  bad.write(dir.file("bad.bin"));
  use_grid(dir.file("bad.bin"));
  EXPECT_EQ(geoid_value(61, 6, v), 73);
  EXPECT_EQ(v, kUntouched);

  HeightGrid holes = smooth_grid();
  holes.value = [](int r, int s) {
    if (r == 3 && s == 4) return kND;
    if (r == 4 && s == 8) return -9999.0f;  // a node holding the read-failure marker
    return static_cast<float>(10 * r + s);
  };
  holes.write(dir.file("holes.bin"));
  use_grid(dir.file("holes.bin"));
  struct Case {
    const char* what;
    double lat, lon;
    std::int32_t error;
    double value;
  };
  const Case cases[] = {
      {"outside the grid", 59.9, 6, 71, 9999},
      {"not a number", std::nan(""), 6, 71, 9999},
      {"interior of a cell with a no-data node", 61.25, 5.625, 71, 9999},
      {"on the node with data next to it", 61, 5.5, 0, 10 * 3 + 3},
      {"on the edge between two nodes with data", 61.25, 5.5, 0, 10 * 2.5 + 3},
      {"on the no-data node", 61, 5.75, 71, 9999},
      {"on a node holding -9999: a read failure by its value", 60.5, 6.75, 70, -9999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geoid_value(c.lat, c.lon, v), c.error) << c.what;
    EXPECT_NEAR(v, c.value, 1e-12) << c.what;
  }

  // A file shorter than its header promises: -9999 and 70 where records are
  // missing, values where they are not.
  HeightGrid short_file = smooth_grid();
  short_file.records = 4;  // header and rows 1..3
  short_file.write(dir.file("short.bin"));
  use_grid(dir.file("short.bin"));
  EXPECT_EQ(geoid_value(60.25, 6, v), 70);
  EXPECT_EQ(v, -9999);
  EXPECT_EQ(geoid_value(61.25, 6, v), 0);
  EXPECT_NEAR(v, smooth_value(61.25, 6), 1e-12);
}

TEST(GeoidValue, BothByteOrdersInSuccessiveLookups) {
  TempDir dir;
  HeightGrid big = smooth_grid();
  big.big_endian = true;
  big.write(dir.file("big.bin"));
  smooth_grid().write(dir.file("little.bin"));
  for (const char* file : {"big.bin", "little.bin", "big.bin", "little.bin"}) {
    use_grid(dir.file(file));
    double v = 0;
    EXPECT_EQ(geoid_value(61.3, 6.1, v), 0) << file;
    EXPECT_NEAR(v, smooth_value(61.3, 6.1), 1e-12) << file;
  }
}

TEST(GeoidValue, AFileReplacedBetweenLookupsTakesEffect) {
  TempDir dir;
  const std::string path = dir.file("grid.bin");
  use_grid(path);
  double v = 0;
  EXPECT_EQ(geoid_value(61, 6, v), 73);
  smooth_grid().write(path);
  EXPECT_EQ(geoid_value(61, 6, v), 0);
  EXPECT_NEAR(v, smooth_value(61, 6), 1e-12);
  HeightGrid other = smooth_grid();
  other.value = [](int, int) { return 2.5f; };
  other.write(path);
  EXPECT_EQ(geoid_value(61, 6, v), 0);
  EXPECT_EQ(v, 2.5);
}

// The lookup keeps the grid file in memory while its identity holds: after
// every kind of change of the file between two lookups, the next lookup
// gives the code and value of a lookup that opens and reads the file, and an
// unchanged file (its modification time set back, so that it is not recent)
// is read once for many lookups.  After every change the modification time
// is set back to the same instant, as cp -p or rsync -t restore it: the
// identity must hold what such a rewrite cannot restore.
TEST(GeoidValue, TheHeldGridFollowsEveryChangeOfTheFile) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string path = dir.file("grid.bin");
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto set_back = [&] {
    std::error_code ec;
    fs::last_write_time(path, an_hour_ago, ec);
  };
  HeightGrid other = smooth_grid();
  other.value = [](int r, int s) { return static_cast<float>(100 + 3 * r - s); };
  HeightGrid big = other;
  big.big_endian = true;
  HeightGrid shorter = smooth_grid();
  shorter.records = 4;
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"rewritten in place, same size, its old modification time restored",
       [&] {
         // Within the second of the change the held identity saw, so that
         // only the nanoseconds of the change time tell the two apart.
         while (std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1) >
                std::chrono::milliseconds(800))
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         set_back();
         double v = 0;
         geoid_value(61, 6, v);
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         other.write(path);
       }},
      {"replaced by another file (rename)",
       [&] {
         smooth_grid().write(path + ".new");
         fs::rename(path + ".new", path);
       }},
      {"rewritten big-endian", [&] { big.write(path); }},
      {"cut short: records missing", [&] { shorter.write(path); }},
      {"cut within the header", [&] { fs::resize_file(path, 40); }},
      {"removed", [&] { fs::remove(path); }},
      {"a directory in its place", [&] { fs::create_directory(path); }},
      {"the directory removed, the grid back", [&] {
         fs::remove(path);
         smooth_grid().write(path);
       }},
      {"mode 000 (unreadable, except to root)",
       [&] { fs::permissions(path, fs::perms::none); }},
      {"mode back to readable", [&] { fs::permissions(path, fs::perms::owner_read); }},
  };
  const double points[][2] = {{61, 6}, {61.3, 6.1}, {60.25, 6}, {59, 6}};
  smooth_grid().write(path);
  set_back();
  use_grid(path);
  for (const Case& c : cases) {
    // The file's change time moves on with the coarse clock of the file
    // system: a change is made one tick or more after the last one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change();
    set_back();
    HeightGridCache& held = module_state().height_grid;
    const std::uint64_t loads = held.loads;
    for (int round = 0; round < 3; ++round) {
      for (const auto& p : points) {
        double v = 1.5, plain_v = 1.5;
        const std::int32_t code = geoid_value(p[0], p[1], v);
        held.plain = true;
        const std::int32_t plain_code = geoid_value(p[0], p[1], plain_v);
        held.plain = false;
        EXPECT_EQ(code, plain_code) << c.what << " at " << p[0] << " " << p[1];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(plain_v))
            << c.what << " at " << p[0] << " " << p[1];
      }
    }
    // One read of the file for all twelve lookups (none when it is gone).
    EXPECT_LE(held.loads - loads, 1u) << c.what;
  }
}

// A UTM grid whose node values are a linear function of northing and
// easting, so the bilinear value at a point reproduces that function of the
// point's UTM coordinates.
double linear_in_utm(double north, double east) {
  return (north - 6500000) / 1000 + (east - 500000) / 2000;
}

HeightGrid utm_grid(std::int32_t ellipsoid, std::int32_t zone) {
  HeightGrid g;
  g.projected = 1;
  g.ellipsoid = ellipsoid;
  g.zone = zone;
  g.x_min = 6500000, g.x_max = 6800000, g.x_step = 10000, g.nrows = 31;
  g.y_min = 300000, g.y_max = 700000, g.y_step = 10000, g.ncols = 41;
  g.value = [](int r, int s) {
    return static_cast<float>(linear_in_utm(6800000 - (r - 1) * 10000.0, 300000 + (s - 1) * 10000.0));
  };
  return g;
}

TEST(GeoidValue, GridsInUtm) {
  struct Case {
    std::int32_t ellipsoid, zone;
    double a, f, central_meridian;
  };
  const Case cases[] = {
      {1, 32, 6378137, 0.0033528106643315515, 9},    // WGS 84
      {2, 31, 6378388, 0.003367003367003367, 3},     // International 1924
      {3, 33, 6378206.4, 0.0033900753040885176, 15}, // Clarke 1866
  };
  constexpr double kDeg = kGeoidRadPerDeg * 180 / 3.14159265358979323846;  // as the lookup
  TempDir dir;
  for (const Case& c : cases) {
    utm_grid(c.ellipsoid, c.zone).write(dir.file("utm.bin"));
    use_grid(dir.file("utm.bin"));
    const GeographicLib::TransverseMercator tm(c.a, c.f, 0.9996);
    for (const double dlat : {0.0, 0.7, 1.9})
      for (const double dlon : {-2.5, -0.3, 0.0, 1.2, 2.8}) {
        const double lat = 59 + dlat, lon = c.central_meridian + dlon;
        double x = 0, y = 0;
        tm.Forward(c.central_meridian, lat * kDeg, lon * kDeg, x, y);
        double v = 0;
        ASSERT_EQ(geoid_value(lat, lon, v), 0) << c.ellipsoid << " " << lat << " " << lon;
        EXPECT_NEAR(v, linear_in_utm(y, x + 500000), 1e-8) << c.ellipsoid << " " << lat << " " << lon;
      }
    double v = 0;
    EXPECT_EQ(geoid_value(50, c.central_meridian, v), 71);  // south of the grid
    EXPECT_EQ(v, 9999);
  }

  // Beyond the reach of the projection: outside even a grid of any size.
  HeightGrid huge = utm_grid(1, 32);
  huge.x_min = -1e10, huge.x_max = 1e10, huge.x_step = 1e9, huge.nrows = 21;
  huge.y_min = -1e10, huge.y_max = 1e10, huge.y_step = 1e9, huge.ncols = 21;
  huge.write(dir.file("huge.bin"));
  use_grid(dir.file("huge.bin"));
  double v = 0;
  EXPECT_EQ(geoid_value(0, 9 + 80, v), 71);
  EXPECT_EQ(v, 9999);
  EXPECT_EQ(geoid_value(0, 9 + 20, v), 0);
}

TEST(Gdec, RadiansBySinglePrecisionFactorAndTheLastValue) {
  TempDir dir;
  // Node value = latitude: the value shows the latitude looked up.
  HeightGrid g = HeightGrid::geographic(57, 0, 0.25, 0.25, 5, 5);
  g.value = [](int r, int) { return static_cast<float>(58 - (r - 1) * 0.25); };
  g.write(dir.file("lat.bin"));

  use_grid(dir.file("lat.bin"));
  module_state().height_model_file[0] = '\0';  // no usable name yet
  GdecResult r = gdec_lookup(1.0, 0.01);
  EXPECT_EQ(r.error, 73);
  EXPECT_EQ(r.value, 0.0);  // no value returned before

  use_grid(dir.file("lat.bin"));
  r = gdec_lookup(1.0, 0.01);
  EXPECT_EQ(r.error, 0);
  EXPECT_NEAR(r.value, 57.295780181884766, 1e-12);  // 57.29578f, not 180/pi
  const double first = r.value;

  module_state().height_model_file[0] = '#';  // names a missing file
  r = gdec_lookup(0.5, 0.01);
  EXPECT_EQ(r.error, 73);
  EXPECT_EQ(r.value, first);

  use_grid(dir.file("lat.bin"));
  r = gdec_lookup(0.5, 0.01);  // 28.6 degrees: outside
  EXPECT_EQ(r.error, 71);
  EXPECT_EQ(r.value, 9999);
  module_state().height_model_file[0] = '#';
  r = gdec_lookup(1.0, 0.01);
  EXPECT_EQ(r.error, 73);
  EXPECT_EQ(r.value, 9999);
}

// The EGM96 15' grid, read here independently of the converter.
struct Egm96 {
  double lat0, lon0, dlat, dlon;
  int rows, cols;
  std::vector<float> values;  // from the southern row, west to east

  static bool load(Egm96& g) {
    std::ifstream in(fylktest::kEgm96Gtx, std::ios::binary);
    if (!in) return false;
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    auto u = [&](std::size_t at, int n) {
      std::uint64_t v = 0;
      for (int k = 0; k < n; ++k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
      return v;
    };
    g.lat0 = std::bit_cast<double>(u(0, 8));
    g.lon0 = std::bit_cast<double>(u(8, 8));
    g.dlat = std::bit_cast<double>(u(16, 8));
    g.dlon = std::bit_cast<double>(u(24, 8));
    g.rows = static_cast<int>(u(32, 4));
    g.cols = static_cast<int>(u(36, 4));
    g.values.resize(static_cast<std::size_t>(g.rows) * g.cols);
    if (b.size() != 40 + g.values.size() * 4) return false;
    for (std::size_t k = 0; k < g.values.size(); ++k)
      g.values[k] = std::bit_cast<float>(static_cast<std::uint32_t>(u(40 + 4 * k, 4)));
    return true;
  }
  double node(double lat, double lon) const {
    const auto i = static_cast<std::size_t>(std::lround((lat - lat0) / dlat));
    const auto j = static_cast<std::size_t>(std::lround((lon - lon0) / dlon));
    return values[i * static_cast<std::size_t>(cols) + j];
  }
};

TEST(ShippedGrid, AgreesWithEgm96AtNodesExactlyAndBetweenToTheBilinearMean) {
  Egm96 egm;
  ASSERT_TRUE(Egm96::load(egm)) << fylktest::kEgm96Gtx << " (Debian proj-data) cannot be read";
  ASSERT_EQ(egm.dlat, 0.25);
  ASSERT_EQ(egm.dlon, 0.25);
  use_grid(fylktest::shipped_grid());

  for (double lat = 57; lat <= 64; lat += 0.25)
    for (double lon = 3; lon <= 13; lon += 0.25) {
      double v = 0;
      ASSERT_EQ(geoid_value(lat, lon, v), 0) << lat << " " << lon;
      EXPECT_EQ(v, egm.node(lat, lon)) << lat << " " << lon;
    }

  // Between the nodes: the bilinear mean of the four EGM96 nodes around.
  const double fractions[][2] = {{0.5, 0.5}, {0.1, 0.9}, {0.73, 0.21}, {0.999, 0.001}};
  for (double south = 57; south < 64; south += 1.75)
    for (double west = 3; west < 13; west += 2.25)
      for (const auto& f : fractions) {
        const double lat = south + f[0] * 0.25, lon = west + f[1] * 0.25;
        const double sw = egm.node(south, west), se = egm.node(south, west + 0.25);
        const double nw = egm.node(south + 0.25, west), ne = egm.node(south + 0.25, west + 0.25);
        const double t = 1 - f[0], u = f[1];
        const double mean = ((1 - u) * nw + u * ne) * (1 - t) + t * ((1 - u) * sw + u * se);
        double v = 0;
        ASSERT_EQ(geoid_value(lat, lon, v), 0) << lat << " " << lon;
        EXPECT_NEAR(v, mean, 1e-9) << lat << " " << lon;
      }

  double v = 0;
  EXPECT_EQ(geoid_value(56.9, 8, v), 71);
  EXPECT_EQ(geoid_value(60, 13.1, v), 71);
}

}  // namespace
}  // namespace fylk
