// The two deliverables share everything but the county formula: on every
// road that does not pass through it (ED50 <-> MRB 1948 by the national
// formula, the local plane system, axis and zone changes, geographic <->
// UTM, geocentric with the height model) they give the same codes, zones
// and coordinates, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

constexpr double kSec = 3600.0;

struct Out {
  double n = 0, e = 0, h = 0;
  std::int16_t zone = 0, error = -999;
};

Out geo(const LoadedLibrary& lib, std::int16_t ft, std::int16_t fz, double n, double e, double h,
        std::int16_t tt, std::int16_t tz) {
  Out o;
  o.zone = tz;
  lib->GeoTrans(&ft, &fz, &n, &e, &h, &tt, &o.zone, &o.n, &o.e, &o.h, &o.error);
  return o;
}

Out tavi(const LoadedLibrary& lib, std::int16_t from, double n, double e, double h, std::int16_t to) {
  Out o;
  lib->TaviTrans(&from, &n, &e, &h, &to, &o.n, &o.e, &o.h, &o.error);
  return o;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const Out& a, const Out& b, const std::string& what) {
  EXPECT_EQ(a.error, b.error) << what;
  EXPECT_EQ(a.zone, b.zone) << what;
  EXPECT_TRUE(same_bits(a.n, b.n)) << what << ": " << a.n << " / " << b.n;
  EXPECT_TRUE(same_bits(a.e, b.e)) << what << ": " << a.e << " / " << b.e;
  EXPECT_TRUE(same_bits(a.h, b.h)) << what << ": " << a.h << " / " << b.h;
}

void use_shipped_grid(const LoadedLibrary& lib) {
  const std::string grid = source_dir() + "/data/LUVREF96.BIN";
  const auto length = static_cast<std::int16_t>(grid.size());
  std::int16_t error = -1;
  lib->InitLuTrans(grid.c_str(), &length, &error);
  ASSERT_EQ(error, 0) << grid;
}

struct System {
  std::int16_t type, zone;
};

TEST(DeliverablesAgree, BitForBitOnEveryRoadWithoutTheCountyFormula) {
  LoadedLibrary old_lib(Basis::Old), ren_lib(Basis::Renovated);
  use_shipped_grid(old_lib);
  use_shipped_grid(ren_lib);
  // Places over the whole country (EUREF89 or ED50 latitude, longitude in
  // degrees), inside the county and far from it.
  const double places[][2] = {{58.5, 6.0}, {59.1, 5.9}, {59.9, 10.7}, {61.0, 5.2},
                              {63.5, 10.5}, {66.0, 14.0}, {69.6, 19.0}, {70.5, 27.0}};
  // Roads within EUREF89, within ED50, ED50 <-> MRB 1948 and within MRB 1948
  // and the local plane system; sources are given in the system named first.
  const System roads[][2] = {
      {{6, 0}, {7, 0}},  {{6, 0}, {7, 33}}, {{6, 0}, {8, 0}},  {{8, 0}, {7, 0}},
      {{8, 0}, {6, 0}},  {{7, 32}, {7, 0}}, {{7, 32}, {8, 0}}, {{7, 33}, {7, 32}},
      {{2, 0}, {3, 0}},  {{3, 32}, {3, 0}}, {{3, 32}, {3, 33}}, {{2, 0}, {4, 0}},
      {{2, 0}, {5, 0}},  {{3, 32}, {4, 0}}, {{3, 32}, {4, 1}}, {{3, 33}, {5, 0}},
      {{4, 0}, {3, 0}},  {{4, 0}, {2, 0}},  {{4, 0}, {3, 34}}, {{5, 0}, {2, 0}},
      {{5, 0}, {4, 0}},  {{4, 0}, {4, 0}},  {{4, 0}, {5, 0}},  {{4, 1}, {4, 2}},
      {{4, 1}, {10, 0}}, {{10, 1}, {4, 1}}, {{10, 1}, {10, 2}}, {{10, 2}, {4, 0}},
      {{10, 1}, {3, 0}}, {{2, 0}, {10, 0}}};
  int compared = 0, delivered = 0;
  for (const auto& place : places) {
    for (const auto& road : roads) {
      const System from = road[0], to = road[1];
      // The source position: the place carried into the source system by
      // fylkold from EUREF89 or ED50 geographic coordinates.
      const bool ed50_side = from.type == 2 || from.type == 3 || from.type == 4 ||
                             from.type == 5 || from.type == 10;
      const std::int16_t base = ed50_side ? 2 : 6;
      double n = place[0] * kSec, e = place[1] * kSec, h = 100;
      if (from.type != base) {
        // The local plane system lies near the county; it is reached from MRB 1948 axis 1.
        const Out src = from.type == 10
                            ? geo(old_lib, 4, 1, 110000, -3000, h, 10, from.zone)
                            : geo(old_lib, base, 0, n, e, h, from.type,
                                  from.type == 4 && from.zone == 0 ? 0 : from.zone);
        if (src.error > 0) continue;
        n = src.n;
        e = src.e;
        h = src.h;
      }
      const std::int16_t from_zone =
          from.type == 4 && from.zone == 0
              ? geo(old_lib, base, 0, place[0] * kSec, place[1] * kSec, 0, 4, 0).zone
              : from.zone;
      const std::string what = std::to_string(from.type) + ":" + std::to_string(from_zone) +
                               " -> " + std::to_string(to.type) + ":" + std::to_string(to.zone) +
                               " at " + std::to_string(place[0]) + " " + std::to_string(place[1]);
      const Out a = geo(old_lib, from.type, from_zone, n, e, h, to.type, to.zone);
      const Out b = geo(ren_lib, from.type, from_zone, n, e, h, to.type, to.zone);
      expect_same(a, b, what);
      ++compared;
      delivered += a.error <= 0 ? 1 : 0;
    }
  }
  // The Tavi codes of the local plane system and their neighbours.
  const std::int16_t pairs[][2] = {{53, 1}, {53, 54}, {54, 53}, {54, 1}, {1, 53}, {31, 53},
                                   {53, 32}, {50, 54}, {54, 9},  {2, 53}, {32, 1}, {1, 2}};
  for (const auto& p : pairs) {
    const Out src = tavi(old_lib, 1, 110000, -3000, 50, p[0]);
    const double n = p[0] == 1 ? 110000 : src.n, e = p[0] == 1 ? -3000 : src.e;
    const std::string what = std::to_string(p[0]) + " -> " + std::to_string(p[1]);
    ASSERT_LE(src.error, 0) << what;
    expect_same(tavi(old_lib, p[0], n, e, 50, p[1]), tavi(ren_lib, p[0], n, e, 50, p[1]), what);
  }
  // Most of the roads deliver: the comparison is not one of failures alone.
  EXPECT_GT(delivered, compared * 3 / 4) << delivered << " of " << compared;
}

}  // namespace
}  // namespace fylktest
