// fylkold's county formula against the plain way of computing it, bit for
// bit: the covariance matrix with its diagonal set to C(0) and the trend
// split into its fit and its value at the point, against the plain formulas;
// and whole sequences of calls, with the search through the grid of cells,
// the band search by bisection and the reuse of the last collocation,
// against the same calls computed plainly (ModuleState::county_cache.plain),
// across changes of the extra points; and small stores of extra points alone
// laid out on a lattice of exact binary fractions of a degree, where many
// distances are exactly equal and points lie on the borders of the cells.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../county_formula_sequences.hpp"
#include "common_points.hpp"
#include "county_formula.hpp"
#include "module_state.hpp"
#include "covariance_vector.hpp"
#include "grid_constants.hpp"
#include "nearest_grid.hpp"
#include "traw.hpp"

namespace fylk {
namespace {

double distance(PlanePosition a, PlanePosition b) {
  const double dlat = a.lat - b.lat;
  const double dlon = a.lon - b.lon;
  return std::sqrt(dlat * dlat + dlon * dlon);
}

// The covariances as the plain formulas give them, the diagonal included.
void plain_covariances(PlanePosition p, std::span<const PlanePosition> source,
                       std::span<double> c, PackedMatrix& cov) {
  const std::size_t n = cov.order();
  for (std::size_t j = 0; j < n; ++j) {
    c[j] = county_covariance(distance(p, source[j]));
    for (std::size_t k = j; k < n; ++k)
      cov.upper(j, k) = county_covariance(distance(source[j], source[k]));
  }
}

// The similarity trend as the plain formulas write it, in one piece.
Trend plain_similarity_trend(const PackedMatrix& inverse, std::span<const PlanePosition> source,
                       std::span<const PlanePosition> target, PlanePosition p) {
  const std::size_t n = inverse.order();
  std::array<double, kMaxCollocationPoints> w{};
  double total = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < n; ++k) w[j] += inverse(j, k);
    total += w[j];
  }
  double ms_lat = 0.0, ms_lon = 0.0, mt_lat = 0.0, mt_lon = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    ms_lat += w[j] * source[j].lat;
    ms_lon += w[j] * source[j].lon;
    mt_lat += w[j] * target[j].lat;
    mt_lon += w[j] * target[j].lon;
  }
  ms_lat /= total;
  ms_lon /= total;
  mt_lat /= total;
  mt_lon /= total;

  std::array<double, kMaxCollocationPoints> pc{}, qc{}, ec{}, fc{};
  double spread = 0.0, sum_a = 0.0, sum_b = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    pc[j] = source[j].lat - ms_lat;
    qc[j] = source[j].lon - ms_lon;
    ec[j] = target[j].lat - mt_lat;
    fc[j] = target[j].lon - mt_lon;
    spread += w[j] * (pc[j] * pc[j] + qc[j] * qc[j]);
    sum_a += w[j] * (pc[j] * ec[j] + qc[j] * fc[j]);
    sum_b += w[j] * (qc[j] * ec[j] - pc[j] * fc[j]);
  }
  double a = 1.0;
  double b = 0.0;
  if (spread != 0.0) {
    a = sum_a / spread;
    b = sum_b / spread;
  }

  Trend trend;
  for (std::size_t j = 0; j < n; ++j) {
    trend.res_lat[j] = ec[j] - a * pc[j] - b * qc[j];
    trend.res_lon[j] = fc[j] - a * qc[j] + b * pc[j];
  }
  const double y = p.lat - ms_lat;
  const double x = p.lon - ms_lon;
  trend.lat = a * y + b * x + mt_lat;
  trend.lon = a * x - b * y + mt_lon;
  return trend;
}

bool same_bits(const PackedMatrix& a, const PackedMatrix& b) {
  return a.order() == b.order() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The built-in points nearest to random positions, as the collocation
// takes them (longitudes times cos_lat), in sets of 1 to 20, some with a
// point repeated (a singular matrix) or two points 1e-9 degree apart; the
// targets shifted by about the county's shift.
TEST(OlderTrawShortcuts, CovariancesAndTrendMatchThePlainFormulasBitForBit) {
  const BuiltinTable& t = builtin_common_points();
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> lat(58.4, 59.7), lon(5.2, 6.9);
  int singular_sets = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const double y = lat(rng), x = lon(rng);
    const double cos_lat = std::cos(y / 57.2957795131);
    std::vector<std::pair<double, int>> near;
    for (int i = 0; i < t.count; ++i) {
      const double dx = (t.lon[i] - x) * cos_lat, dy = t.lat[i] - y;
      near.emplace_back(dx * dx + dy * dy, i);
    }
    std::partial_sort(near.begin(), near.begin() + 20, near.end());
    const std::size_t n = 1 + static_cast<std::size_t>(rng() % 20);
    std::vector<PlanePosition> source(n);
    for (std::size_t j = 0; j < n; ++j) {
      const int i = near[j].second;
      source[j] = {t.lat[i], t.lon[i] * cos_lat};
    }
    if (n > 2 && trial % 5 == 0) {
      source[n - 1] = source[rng() % (n - 1)];  // a point taken twice
      ++singular_sets;
    } else if (n > 2 && trial % 5 == 1) {
      source[n - 1] = {source[0].lat + 1e-9, source[0].lon};
    }
    const PlanePosition p{y, x * cos_lat};
    std::array<double, 20> c{}, c_plain{};
    PackedMatrix m(n), plain(n);
    county_covariances(p, source, c, m);
    plain_covariances(p, source, c_plain, plain);
    ASSERT_TRUE(same_bits(m, plain)) << trial;
    ASSERT_EQ(std::memcmp(c.data(), c_plain.data(), sizeof c), 0) << trial;
    invert_packed(m);
    std::vector<PlanePosition> target(n);
    for (std::size_t j = 0; j < n; ++j) target[j] = {source[j].lat + 7e-4, source[j].lon - 2.3e-3};
    const Trend fast = similarity_trend(m, source, target, p);
    const Trend slow = plain_similarity_trend(m, source, target, p);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.lat), std::bit_cast<std::uint64_t>(slow.lat));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.lon), std::bit_cast<std::uint64_t>(slow.lon));
    ASSERT_EQ(std::memcmp(fast.res_lat.data(), slow.res_lat.data(), sizeof fast.res_lat), 0);
    ASSERT_EQ(std::memcmp(fast.res_lon.data(), slow.res_lon.data(), sizeof fast.res_lon), 0);
  }
  EXPECT_GT(singular_sets, 400);
}

// Calls that took a node collocation kept from an earlier call, and calls
// whose nearest points the certificate gave without a search.
std::uint64_t reuses_of_both() { return module_state().county_cache.node_collocations.hits; }
std::uint64_t certified_searches() {
  const auto& c = module_state().county_cache.certificate;
  return c[0].uses + c[1].uses;
}


TEST(OlderTrawShortcuts, SequencesOfCallsMatchThePlainComputationWithinTolerance) {
  const auto steps = sequences::standard_scenario("fylkold_shortcuts", 20);
  std::size_t calls = 0;
  for (const auto& s : steps) calls += s.calls.size();
  ASSERT_GT(calls, 10000u);
  const auto fast = sequences::scenario(steps, false);
  const std::uint64_t reuses = reuses_of_both();
  const std::uint64_t certified = certified_searches();
  // The vector code for the baseline instruction set as well as the best.
  const auto generic = sequences::scenario(steps, false, VectorIsa::generic);
  const auto plain = sequences::scenario(steps, true);
  EXPECT_EQ(reuses_of_both(), 0u);
  sequences::remove_files(steps, "fylkold_shortcuts");
  sequences::report_largest_difference("fylkold_sequences",
                                       sequences::expect_within_tolerance(fast, plain));
  sequences::report_largest_difference("fylkold_sequences_baseline_isa",
                                       sequences::expect_within_tolerance(generic, plain));
  // The walks, the rows on one parallel and the repeated points reuse node
  // collocations and skip searches, so the comparison covers those paths.
  EXPECT_GT(reuses, 5000u);
  EXPECT_GT(certified, 5000u);
  module_state() = ModuleState{};
}

// The vector covariances against county_covariance on both instruction
// sets: at 0, near the zeros of the cosine, over the distances of the
// collocation, beyond the vector code's range of t and on values that are
// not numbers (those two bit for bit, as county_covariance gives them).
TEST(OlderTrawShortcuts, VectorCovariancesAgreeWithTheScalarFunction) {
  std::vector<double> d = {0.0, 1e-300, 1e-12, 1e-7, 0.069, 0.069 * 3, 0.069 * 5, 30.7, 30.8,
                           1e3, 1e200, INFINITY, std::nan("")};
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> any(0.0, 2.0);
  for (int i = 0; i < 20000; ++i) d.push_back(any(rng) * any(rng));
  std::vector<double> d2;
  for (const double v : d) d2.push_back(v * v);
  for (const VectorIsa isa : {VectorIsa::generic, best_vector_isa()}) {
    std::vector<double> c(d2.size(), -1.0);
    county_covariances_of_squares(d2.data(), c.data(), c.size(), isa);
    for (std::size_t i = 0; i < d2.size(); ++i) {
      const double expected = county_covariance(std::sqrt(d2[i]));
      if (!(d[i] * 22.766 <= 700.0)) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c[i]), std::bit_cast<std::uint64_t>(expected))
            << d[i];
        continue;
      }
      // A few units in the last place of C(0).
      EXPECT_NEAR(c[i], expected, 1e-15 * 0.00039) << d[i] << " isa " << static_cast<int>(isa);
    }
  }
}

// Radians whose degrees, as the county formula forms them (times
// kDegPerRad), are exactly deg, where some nearby double gives them.
double radians_of_exactly(double deg) {
  double r = deg / kDegPerRad;
  for (int step = 0; step < 64 && r * kDegPerRad != deg; ++step)
    r = std::nextafter(r, r * kDegPerRad < deg ? INFINITY : -INFINITY);
  return r;
}

// A small store of extra points alone, written into the module state.
struct Store {
  const char* what;
  int lattice;                 // a lattice of lattice x lattice points, 1/64 degree apart
  int random;                  // and points on 1/1024 degree at random in its square
  bool not_numbers;            // every fifth point with one value that is not a number
};

void write_store(const Store& s) {
  auto& x = module_state().extra_points;
  x = {};
  const double lat0 = 58.875, lon0 = 5.8125, step = 1.0 / 64.0;
  const auto put = [&](double lat, double lon) {
    const auto k = static_cast<std::size_t>(x.count++);
    x.lat[k] = lat;
    x.lon[k] = lon;
    x.dlat[k] = 1.0 / 128.0;
    x.dlon[k] = -1.0 / 64.0;
    char name[9];
    std::snprintf(name, sizeof name, "Q%07d", static_cast<int>(k));
    std::memcpy(x.name[k].data(), name, kNameLength);
  };
  for (int i = 0; i < s.lattice; ++i)
    for (int j = 0; j < s.lattice; ++j) put(lat0 + i * step, lon0 + j * step);
  std::mt19937_64 rng(static_cast<std::uint64_t>(s.random));
  for (int i = 0; i < s.random; ++i)
    put(lat0 + static_cast<double>(rng() % 128) / 1024.0,
        lon0 + static_cast<double>(rng() % 128) / 1024.0);
  if (s.not_numbers)
    for (std::int32_t i = 2; i < x.count; i += 5) {
      const auto k = static_cast<std::size_t>(i);
      switch (i % 3) {
        case 0: x.lat[k] = std::nan(""); break;
        case 1: x.lon[k] = std::nan(""); break;
        default: x.dlat[k] = std::nan(""); break;
      }
    }
  module_state().extra_mode = kExtraAlone;
  ++module_state().extra_points_version;
}

// The search through the grid of cells against the plain search on small
// stores: points on the lattice, halfway between, on the borders of the
// grid's cells and beyond the store, in both directions (backward at the
// same places shifted by dlat and dlon, where the EUREF89 positions lie on a
// lattice too).  The same points in the same order, ties included.
TEST(OlderTrawShortcuts, SearchGridMatchesThePlainSearchOnSmallStores) {
  const Store stores[] = {
      {"lattice of 64", 8, 0, false},
      {"lattice of 25", 5, 0, false},
      {"three points", 0, 3, false},
      {"lattice of 64 with points that are not numbers", 8, 0, true},
      {"lattice of 144 and 300 points at random", 12, 300, false},
  };
  for (const Store& store : stores) {
    SCOPED_TRACE(store.what);
    module_state() = ModuleState{};
    write_store(store);
    // The grid of this store, for the places of its cell borders.
    double lat_out = 0, lon_out = 0;
    PassThrough none{};
    traw(0, radians_of_exactly(58.9), radians_of_exactly(5.85), lat_out, lon_out, none);
    std::vector<double> lats, lons;
    for (int i = -2; i <= 26; ++i) {
      lats.push_back(58.875 + i / 128.0);
      lons.push_back(5.8125 + i / 128.0);
    }
    for (const bool backward : {false, true}) {
      const NearestPointGrid& g = current_nearest_grid(backward);
      if (!g.usable) continue;
      for (int k = 0; k <= g.n_lat; ++k) lats.push_back(g.lat0 + k / g.lat_scale);
      for (int k = 0; k <= g.n_lon; ++k) lons.push_back(g.lon0 + k / g.lon_scale);
    }
    std::vector<sequences::Call> calls;
    for (const double a : lats)
      for (const double b : lons)
        if (sequences::inside(a, b)) {
          calls.push_back({0, radians_of_exactly(a), radians_of_exactly(b)});
          calls.push_back(
              {1, radians_of_exactly(a + 1.0 / 128.0), radians_of_exactly(b - 1.0 / 64.0)});
        }
    ASSERT_GT(calls.size(), 1000u);
    std::vector<sequences::Record> fast, plain;
    for (const bool p : {false, true}) {
      module_state() = ModuleState{};
      module_state().county_cache.plain = p;
      write_store(store);
      sequences::run(calls, p ? plain : fast);
    }
    sequences::expect_within_tolerance(fast, plain);
  }
  module_state() = ModuleState{};
}

// Node collocations and certificates serve again only for the table they
// were computed on: every rebuild of the working table (after EkstrapktOn or
// EkstrapktOff, even one that gives the same table) makes the next call
// search and collocate anew.
TEST(OlderTrawShortcuts, NoReuseAcrossARebuildOfTheTable) {
  const std::string file = sequences::write_extra_points("fylkold_shortcuts_few.txt", 30, 31);
  module_state() = ModuleState{};
  const auto reuses = [] { return reuses_of_both(); };
  std::int32_t status = 0, count = 0;
  double p1 = 0, p2 = 0, lat = 0, lon = 0;
  char p3[8] = {}, names[160] = {};
  PassThrough pass{&status, &p1, &p2, p3, &count, names};
  const double y = 58.95 / 57.2957795131, x = 5.9 / 57.2957795131;
  const auto call = [&] { ASSERT_EQ(traw(0, y, x, lat, lon, pass), 0); };
  const auto certified = [] { return certified_searches(); };
  // (A certificate is written by a search near the one before: the first
  // call of all writes none.)
  call();
  call();
  EXPECT_EQ(reuses(), 1u);
  EXPECT_EQ(certified(), 0u);
  ekstrapkt_off();  // the same built-in table, built again
  call();
  EXPECT_EQ(reuses(), 1u);
  EXPECT_EQ(certified(), 0u);
  call();
  EXPECT_EQ(reuses(), 2u);
  EXPECT_EQ(certified(), 1u);
  ekstrapkt_on(file.data(), static_cast<std::int16_t>(file.size()), kExtraAdded);
  call();
  EXPECT_EQ(reuses(), 2u);
  EXPECT_EQ(certified(), 1u);
  call();
  EXPECT_EQ(reuses(), 3u);
  EXPECT_EQ(certified(), 2u);
  std::remove(file.c_str());
  module_state() = ModuleState{};
}

}  // namespace
}  // namespace fylk
