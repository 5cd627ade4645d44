// fylkold's collocations kept per set of common points and node of cos_lat,
// and its search certificates: a call gives the bits of the same call in a
// freshly loaded state with the same extra points, whatever the calls and
// changes of the extra points before it (no stale collocation or
// certificate after EkstrapktOn, EkstrapktOff, a change of the store or a
// reset of the state); and the expansion about the node stays within 1e-12
// degree of the plain computation where it reaches farthest, at the borders
// between the nodes' cells.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "../county_formula_sequences.hpp"
#include "common_points.hpp"
#include "county_cache.hpp"
#include "county_formula.hpp"
#include "iniekstr.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

using sequences::Call;
using sequences::Record;

// The extra points of a step: none, or a file in a mode.
struct ExtraPoints {
  std::string file;
  std::int16_t mode = 0;
};

void apply(const ExtraPoints& x) {
  if (x.file.empty())
    ekstrapkt_off();
  else
    ekstrapkt_on(x.file.data(), static_cast<std::int16_t>(x.file.size()), x.mode);
}

std::vector<Record> fresh(const ExtraPoints& x, const std::vector<Call>& calls) {
  module_state() = ModuleState{};
  apply(x);
  std::vector<Record> r;
  sequences::run(calls, r);
  return r;
}

TEST(OlderTrawHistory, EveryCallGivesTheBitsOfAFreshStateAfterAnyChangeOfTheExtraPoints) {
  const std::string a = sequences::write_extra_points("fylkold_history_a.txt", 600, 41);
  const std::string b = sequences::write_extra_points("fylkold_history_b.txt", 120, 42);
  // The same points at every step (walks, parallels, repeats, spread), so
  // that the collocations and certificates of one table meet the calls of
  // the next.
  std::vector<Call> calls = sequences::points(43, 120, 4, 60);
  // Each step begins where the one before ended, where a stale certificate
  // would be taken.
  calls.insert(calls.begin(), calls.back());
  const struct Step {
    const char* what;
    ExtraPoints extra;
    bool reset;     // the state reset before the change
    bool poke;      // the store written directly afterwards (one point moved)
  } steps[] = {
      {"built-in points", {}, false, false},
      {"extra points added", {a, kExtraAdded}, false, false},
      {"the same file again", {a, kExtraAdded}, false, false},
      {"another file alone", {b, kExtraAlone}, false, false},
      {"one stored point moved by 1e-4 degree", {b, kExtraAlone}, false, true},
      {"extra points off", {}, false, false},
      {"a reset, then extra points added", {a, kExtraAdded}, true, false},
      {"a reset, then none", {}, true, false},
  };
  module_state() = ModuleState{};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.reset) module_state() = ModuleState{};
    apply(s.extra);
    const auto poke = [] {
      auto& x = module_state().extra_points;
      x.lat[3] += 1e-4;
      module_state().extra_mode = kExtraAlone;
      ++module_state().extra_points_version;
    };
    if (s.poke) poke();
    // Twice: the second run meets its own collocations and certificates.
    std::vector<Record> ongoing, again;
    sequences::run(calls, ongoing);
    sequences::run(calls, again);
    const ModuleState kept = module_state();

    module_state() = ModuleState{};
    apply(s.extra);
    if (s.poke) poke();
    std::vector<Record> expected;
    sequences::run(calls, expected);
    ASSERT_EQ(ongoing.size(), expected.size());
    std::size_t differing = 0, first = ongoing.size();
    for (std::size_t i = 0; i < ongoing.size(); ++i)
      if (!(ongoing[i] == expected[i]) || !(again[i] == expected[i])) {
        ++differing;
        first = std::min(first, i);
      }
    EXPECT_EQ(differing, 0u) << "first at call " << first;
    module_state() = kept;
  }
  EXPECT_GT(module_state().county_cache.node_collocations.hits, 0u);
  std::remove(a.c_str());
  std::remove(b.c_str());
  module_state() = ModuleState{};
}

// Points whose cos_lat lies half a node spacing (less a little) from a
// node, on either side, over the county: there the expansion about the node
// reaches farthest.  Against the plain computation with the built-in points
// and with 2500 extra points, both directions.
TEST(OlderTrawHistory, TheExpansionAtTheBordersOfTheNodesCellsStaysWithin1e12Degree) {
  const std::string full = sequences::write_extra_points("fylkold_history_full.txt", 2500, 44, false);
  std::vector<Call> calls;
  for (double k = std::cos(59.9 / sequences::kRho); k < std::cos(57.8 / sequences::kRho);
       k += 7 * kCosLatNodeSpacing) {
    const double node = std::nearbyint(k / kCosLatNodeSpacing);
    for (const double side : {-0.4999, 0.4999}) {
      const double lat = std::acos((node + side) * kCosLatNodeSpacing);
      for (double lon = 4.3; lon < 7.5; lon += 0.0731) {
        if (!sequences::inside(lat * sequences::kRho, lon)) continue;
        calls.push_back({0, lat, lon / sequences::kRho});
        calls.push_back({1, lat + 0.00072 / sequences::kRho, (lon - 0.0044) / sequences::kRho});
      }
    }
  }
  ASSERT_GT(calls.size(), 2000u);
  for (const ExtraPoints& x : {ExtraPoints{}, ExtraPoints{full, kExtraAdded}}) {
    SCOPED_TRACE(x.file.empty() ? "built-in points" : "2500 extra points");
    const std::vector<Record> fast = fresh(x, calls);
    module_state() = ModuleState{};
    module_state().county_cache.plain = true;
    apply(x);
    std::vector<Record> plain;
    sequences::run(calls, plain);
    double largest = 0.0;
    std::size_t delivered = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      ASSERT_EQ(fast[i].code, plain[i].code) << i;
      ASSERT_EQ(fast[i].names, plain[i].names) << i;
      if (plain[i].code != 0) continue;
      ++delivered;
      for (const auto& [u, v] : {std::pair{fast[i].lat_out, plain[i].lat_out},
                                 std::pair{fast[i].lon_out, plain[i].lon_out}})
        largest = std::max(largest, std::abs(std::bit_cast<double>(u) - std::bit_cast<double>(v)) *
                                        sequences::kRho);
    }
    EXPECT_GT(delivered, calls.size() / 2);
    EXPECT_LT(largest, 1e-12);
    sequences::report_largest_difference(
        x.file.empty() ? "fylkold_node_borders" : "fylkold_node_borders_2500", largest);
  }
  std::remove(full.c_str());
  module_state() = ModuleState{};
}

}  // namespace
}  // namespace fylk
