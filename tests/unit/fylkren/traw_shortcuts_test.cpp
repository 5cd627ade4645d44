// fylkren's county formula against the plain way of computing it, bit for
// bit: the sector told from the quadrant against the sector of the azimuth;
// and whole sequences of calls, with the working table built once per change
// of the extra points, the start row from the latitude index and the rows
// that no sector would keep passed over, against the same calls computed
// plainly (ModuleState::county_cache.plain), across changes of the extra
// points.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "../county_formula_sequences.hpp"
#include "azim.hpp"
#include "module_state.hpp"
#include "tm_project.hpp"
#include "traw.hpp"

namespace fylk {
namespace {

// The sector from the quadrant, wherever it is told, is the sector of the
// azimuth: on random directions, on directions near the axes and the
// diagonals (down to one unit in the last place), and on exact axes.
TEST(RenovatedTrawShortcuts, SectorFromTheQuadrantIsTheSectorOfTheAzimuth) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> lat(57.8, 60.0), lon(4.2, 7.5), unit(-1.0, 1.0);
  std::uniform_real_distribution<double> exponent(-17.0, 0.0);
  long told = 0, untold = 0;
  for (int i = 0; i < 2000000; ++i) {
    const double y = lat(rng), x = lon(rng);
    double lat2 = y + 0.3 * unit(rng), lon2 = x + 0.6 * unit(rng);
    switch (i % 6) {
      case 1: lat2 = y + std::pow(10.0, exponent(rng)) * unit(rng); break;   // near east-west
      case 2: lon2 = x + std::pow(10.0, exponent(rng)) * unit(rng); break;   // near north-south
      case 3: lat2 = y; break;                                               // dn = 0
      case 4: lon2 = x; break;                                               // de = 0
      case 5: {  // near a diagonal of azim's scaled plane
        const double a = y - 60, k = 0.5 - (0.01516 + 6.4e-05 * a) * a;
        lon2 = x + (lat2 - y) / k * (unit(rng) > 0 ? 1 : -1) * (1 + 1e-15 * unit(rng));
        break;
      }
      default: break;
    }
    const double a = y - 60, k = 0.5 - (0.01516 + 6.4e-05 * a) * a;
    const double dy = lat2 - y;
    const int quadrant = sector_by_quadrant(dy == 0 ? 1e-6 : dy, (lon2 - x) * k);
    if (quadrant < 0) {
      ++untold;
      continue;
    }
    ++told;
    ASSERT_EQ(quadrant, sector_of(azim(y, x, lat2, lon2)))
        << "y " << y << " x " << x << " lat2 " << lat2 << " lon2 " << lon2;
  }
  EXPECT_GT(told, 1800000);
  EXPECT_GT(untold, 0);
  EXPECT_EQ(sector_by_quadrant(std::nan(""), 1.0), -1);
  EXPECT_EQ(sector_by_quadrant(1.0, INFINITY), -1);
}

// The azimuth formed both of azim's ways is azim's, bit for bit: at random, on the
// axes and the diagonals of azim's scaled plane, at the point itself and
// where the differences are not numbers.
TEST(RenovatedTrawShortcuts, AzimuthFromBothWaysIsAzimBitForBit) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> lat(57.8, 60.0), lon(4.2, 7.5), unit(-1.0, 1.0);
  const auto same = [](double y, double x, double lat2, double lon2) {
    const double a = y - 60, k = 0.5 - (0.01516 + 6.4e-05 * a) * a;
    const double plain = azim(y, x, lat2, lon2);
    const double fast = azim_both_ways(y, x, k, lat2, lon2);
    if (std::isnan(plain)) return std::isnan(fast);
    return std::bit_cast<std::uint64_t>(plain) == std::bit_cast<std::uint64_t>(fast);
  };
  for (int i = 0; i < 1000000; ++i) {
    const double y = lat(rng), x = lon(rng);
    const double a = y - 60, k = 0.5 - (0.01516 + 6.4e-05 * a) * a;
    const double dn = 0.3 * unit(rng);
    double lat2 = y + dn, lon2 = x + 0.6 * unit(rng);
    switch (i % 5) {
      case 1: lat2 = y; break;
      case 2: lon2 = x; break;
      case 3: lon2 = x + dn / k * (unit(rng) > 0 ? 1 : -1); break;  // a diagonal
      case 4: lat2 = y + 1e-15 * unit(rng); break;
      default: break;
    }
    ASSERT_TRUE(same(y, x, lat2, lon2)) << y << " " << x << " " << lat2 << " " << lon2;
  }
  for (const auto& [lat2, lon2] : std::vector<std::pair<double, double>>{
           {59.0, 6.0}, {std::nan(""), 6.0}, {59.1, std::nan("")}, {INFINITY, 6.1}, {59.1, -INFINITY}})
    EXPECT_TRUE(same(59.0, 6.0, lat2, lon2)) << lat2 << " " << lon2;
}

// sector_of against the plain count of the multiples of 45 (up to 315) that
// the azimuth reaches, on and next to every boundary and at random.
TEST(RenovatedTrawShortcuts, SectorOfAnAzimuthCountsTheMultiplesOf45ItReaches) {
  const auto plain = [](double az) {
    int k = 0;
    while (k < 7 && az >= (k + 1) * 45.0) ++k;
    return k;
  };
  std::vector<double> azimuths = {0.0, -0.0, -1.0, 360.0, 400.0, std::nan(""), INFINITY};
  for (int m = 1; m <= 8; ++m) {
    const double b = m * 45.0;
    azimuths.insert(azimuths.end(), {b, std::nextafter(b, 0.0), std::nextafter(b, 1000.0)});
  }
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> any(0.0, 360.0);
  for (int i = 0; i < 100000; ++i) azimuths.push_back(any(rng));
  for (const double az : azimuths) EXPECT_EQ(sector_of(az), plain(az)) << az;
}


TEST(RenovatedTrawShortcuts, SequencesOfCallsMatchThePlainComputationWithinTolerance) {
  const auto steps = sequences::standard_scenario("fylkren_shortcuts", 40);
  std::size_t calls = 0;
  for (const auto& s : steps) calls += s.calls.size();
  ASSERT_GT(calls, 10000u);
  const auto fast = sequences::scenario(steps, false);
  const CandidateCells cells = module_state().county_cache.candidate_cells;
  const auto plain = sequences::scenario(steps, true);
  sequences::remove_files(steps, "fylkren_shortcuts");
  sequences::report_largest_difference("fylkren_sequences",
                                       sequences::expect_within_tolerance(fast, plain));
  // Bit for bit: the same candidates, sectors and storage numbers give the
  // same sums.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < std::min(fast.size(), plain.size()); ++i)
    differing += fast[i] == plain[i] ? 0 : 1;
  EXPECT_EQ(differing, 0u);
  // The walks and repeats were served by candidate lists.
  EXPECT_GT(cells.built, 100u);
  EXPECT_GT(cells.used, 2000u);
  std::printf("candidate cells: %llu lists built, %llu calls served\n",
              static_cast<unsigned long long>(cells.built), static_cast<unsigned long long>(cells.used));
  // Every code of the formula occurs: coincidence, the classes of both fits,
  // the approximate shift (extra points alone, few of them).
  std::set<std::int32_t> codes;
  for (const auto& r : fast) codes.insert(r.code);
  for (const std::int32_t code : {-1, -2, -6, -11})
    EXPECT_TRUE(codes.count(code)) << code;
  module_state() = ModuleState{};
}

// Extra points (EUREF89 UTM 32, axis 1) at random in the box of lat, lon
// +- half degrees; the file's name.
std::string extra_points_around(const std::string& name, double lat, double lon, double half,
                                int n) {
  const std::string file =
      (std::filesystem::path(FYLK_BINARY_DIR) / "test-files" / name).string();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return file;
  std::fprintf(out, "Test points Sone 32 Akse 1 P,N,E\n");
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const double a = lat + half * unit(rng), b = lon + 2 * half * unit(rng);
    double n_axis = 0, e_axis = 0, n_utm = 0, e_utm = 0;
    tm_project(1, 1, a / sequences::kRho, (b - 6.05625) / sequences::kRho, n_axis, e_axis);
    // Shifts a few decimetres off the built-in points' field.
    tm_project(3, 1, (a + 0.00072 + 3e-6 * unit(rng)) / sequences::kRho,
               (b - 0.0044 + 3e-6 * unit(rng) - 9.0) / sequences::kRho, n_utm, e_utm);
    std::fprintf(out, "E%07d %.4f %.4f %.4f %.4f\n", i, n_utm, e_utm, n_axis, e_axis);
  }
  std::fclose(out);
  return file;
}

// No candidate list outlives the working table it was built for: a walk
// served by lists, then the same walk with extra points among its points
// (added, then alone), then without them again, each call against the plain
// computation of the same state, bit for bit.  The extra points change most
// results and switching them off brings back the first ones, so a stale list
// would show; so would one kept across a reset of the state.
TEST(RenovatedCandidateCells, NoListOutlivesTheTableItWasBuiltFor) {
  std::vector<sequences::Call> walk;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  double a = 59.0, b = 6.0;
  for (int i = 0; i < 400; ++i) {
    a += 1e-4 * unit(rng);
    b += 2e-4 * unit(rng);
    walk.push_back({i % 5 == 4 ? 1 : 0, a / sequences::kRho, b / sequences::kRho});
  }
  const std::string file = extra_points_around("candidate_cells_extra.txt", 59.0, 6.0, 0.02, 40);
  using C = sequences::Step::Change;
  const std::vector<sequences::Step> steps = {{C::None, "", 0, walk},
                                              {C::On, file, kExtraAdded, walk},
                                              {C::On, file, kExtraAlone, walk},
                                              {C::Off, "", 0, walk}};
  const auto fast = sequences::scenario(steps, false);
  const CandidateCells cells = module_state().county_cache.candidate_cells;
  const auto again = sequences::scenario(steps, false);  // from a reset state
  const auto plain = sequences::scenario(steps, true);
  std::remove(file.c_str());
  ASSERT_EQ(fast.size(), 4 * walk.size());
  ASSERT_EQ(plain.size(), fast.size());
  EXPECT_TRUE(fast == plain);
  EXPECT_TRUE(again == plain);
  EXPECT_GT(cells.built, 3u);  // lists for each table
  EXPECT_GT(cells.used, 3 * walk.size());
  std::size_t changed = 0, restored = 0;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    changed += fast[walk.size() + i] == fast[i] ? 0 : 1;
    restored += fast[3 * walk.size() + i] == fast[i] ? 1 : 0;
  }
  EXPECT_GT(changed, walk.size() * 9 / 10);
  EXPECT_EQ(restored, walk.size());
  module_state() = ModuleState{};
}

}  // namespace
}  // namespace fylk
