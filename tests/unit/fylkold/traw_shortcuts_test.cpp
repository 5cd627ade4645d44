// fylkold's county formula against the plain way of computing it, bit for
// bit: the matrix inversion, whose sums are formed side by side, against the
// plain formulas term by term; the covariance matrix with its diagonal set to
// C(0); and whole sequences of calls, with the band search by bisection and
// the reuse of the last collocation, against the same calls computed plainly
// (ModuleState::county_cache.plain), across changes of the extra points.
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
#include "traw.hpp"

namespace fylk {
namespace {

constexpr double kPivotThreshold = 1e-20;
constexpr double kPivotRelative = 1e-14;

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

// The inversion as the plain formulas write it: each sum formed on its own,
// from 0.0 (or from the element) in ascending order of its index.
void plain_invert_packed(PackedMatrix& m) {
  const std::size_t n = m.order();
  std::array<bool, PackedMatrix::kMaxOrder> singular{};
  for (std::size_t i = 0; i < n; ++i) {
    const double diagonal = m.upper(i, i);
    for (std::size_t j = i; j < n; ++j) {
      double s = m.upper(i, j);
      for (std::size_t k = 0; k < i; ++k) s -= m.upper(k, i) * m.upper(k, j);
      if (j == i) {
        if (!(s > kPivotThreshold && s > kPivotRelative * diagonal)) {
          singular[i] = true;
          for (std::size_t k = i; k < n; ++k) m.upper(i, k) = 0.0;
          break;
        }
        m.upper(i, i) = std::sqrt(s);
      } else {
        m.upper(i, j) = s / m.upper(i, i);
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!singular[i]) m.upper(i, i) = 1.0 / m.upper(i, i);
  for (std::size_t i = 0; i < n; ++i) {
    if (singular[i]) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (singular[j]) {
        m.upper(i, j) = 0.0;
        continue;
      }
      double s = 0.0;
      for (std::size_t k = i; k < j; ++k) s += m.upper(i, k) * m.upper(k, j);
      m.upper(i, j) = -s * m.upper(j, j);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) {
      double s = 0.0;
      for (std::size_t k = j; k < n; ++k) s += m.upper(i, k) * m.upper(j, k);
      m.upper(i, j) = s;
    }
  }
}

bool same_bits(const PackedMatrix& a, const PackedMatrix& b) {
  return a.order() == b.order() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The built-in points nearest to random positions, as the collocation
// takes them (longitudes times cos_lat), in sets of 1 to 20, some with a
// point repeated (a singular matrix) or two points 1e-9 degree apart.
TEST(OlderTrawShortcuts, InversionAndCovariancesMatchThePlainFormulasBitForBit) {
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
    plain_invert_packed(plain);
    ASSERT_TRUE(same_bits(m, plain)) << "trial " << trial << ", n " << n;
  }
  EXPECT_GT(singular_sets, 400);
}

// Random symmetric positive definite matrices of a wide range of
// conditions, and matrices with dependent rows and zeros on the diagonal.
TEST(OlderTrawShortcuts, InversionOfGeneralMatricesMatchesThePlainFormulas) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t n = 1 + static_cast<std::size_t>(rng() % 20);
    const std::size_t rank = trial % 3 == 0 ? 1 + rng() % n : n + 3;
    std::vector<std::vector<double>> a(rank, std::vector<double>(n));
    for (auto& row : a)
      for (double& v : row) v = g(rng) * std::pow(10.0, static_cast<double>(trial % 7) - 3.0);
    PackedMatrix m(n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = j; k < n; ++k) {
        double s = 0;
        for (std::size_t r = 0; r < rank; ++r) s += a[r][j] * a[r][k];
        m.upper(j, k) = s;
      }
    if (trial % 11 == 5) m.upper(n / 2, n / 2) = 0.0;
    PackedMatrix plain = m;
    invert_packed(m);
    plain_invert_packed(plain);
    ASSERT_TRUE(same_bits(m, plain)) << "trial " << trial << ", n " << n << ", rank " << rank;
  }
}

std::uint64_t reuses_of_both() {
  const auto& c = module_state().county_cache.collocation;
  return c[0].reuses + c[1].reuses;
}

std::vector<sequences::Step> scenario_steps() {
  using sequences::Step;
  const std::string file1 = sequences::write_extra_points("fylkold_shortcuts_1.txt", 700, 21, false);
  const std::string file2 = sequences::write_extra_points("fylkold_shortcuts_2.txt", 150, 22);
  const std::string full = sequences::write_extra_points("fylkold_shortcuts_3.txt", 2500, 23, false);
  std::vector<Step> steps;
  steps.push_back({Step::Change::None, "", 0, sequences::points(1, 600, 12, 60)});
  steps.push_back({Step::Change::On, file1, kExtraAdded, sequences::points(2, 400, 8, 60)});
  steps.push_back({Step::Change::On, file2, kExtraAlone, sequences::points(3, 300, 6, 40)});
  steps.push_back({Step::Change::Off, "", 0, sequences::points(4, 200, 4, 40)});
  steps.push_back({Step::Change::On, file1, kExtraAdded, sequences::points(5, 200, 4, 40)});
  steps.push_back({Step::Change::On, "no_such_file.txt", kExtraAdded, sequences::points(6, 100, 2, 30)});
  steps.push_back({Step::Change::On, full, kExtraAdded, sequences::points(7, 150, 3, 40)});
  steps.push_back({Step::Change::On, file2, 7, sequences::points(8, 100, 2, 30)});
  steps.push_back({Step::Change::On, file1, kExtraOff, sequences::points(9, 100, 2, 30)});
  steps.push_back({Step::Change::On, file2, kExtraAlone, sequences::points(10, 100, 2, 30)});
  return steps;
}

TEST(OlderTrawShortcuts, SequencesOfCallsMatchThePlainComputationBitForBit) {
  const std::vector<sequences::Step> steps = scenario_steps();
  std::size_t calls = 0;
  for (const auto& s : steps) calls += s.calls.size();
  ASSERT_GT(calls, 10000u);
  const auto fast = sequences::scenario(steps, false);
  const std::uint64_t reuses = reuses_of_both();
  const auto plain = sequences::scenario(steps, true);
  EXPECT_EQ(reuses_of_both(), 0u);
  sequences::expect_same(fast, plain);
  // The rows on one parallel and the repeated points reuse the collocation
  // (about 850 calls), so the comparison covers that path too.
  EXPECT_GT(reuses, 500u);
  module_state() = ModuleState{};
}

// The collocation serves again only for the table it was computed on: every
// rebuild of the working table (after EkstrapktOn or EkstrapktOff, even one
// that gives the same table) makes the next call collocate anew.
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
  call();
  call();
  EXPECT_EQ(reuses(), 1u);
  ekstrapkt_off();  // the same built-in table, built again
  call();
  EXPECT_EQ(reuses(), 1u);
  call();
  EXPECT_EQ(reuses(), 2u);
  ekstrapkt_on(file.data(), static_cast<std::int16_t>(file.size()), kExtraAdded);
  call();
  EXPECT_EQ(reuses(), 2u);
  call();
  EXPECT_EQ(reuses(), 3u);
  module_state() = ModuleState{};
}

}  // namespace
}  // namespace fylk
