// The working table: the modes, the exchange sort (including its order of
// equal latitudes), fylkold's duplicate removal and fylkren's lack of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common_points.hpp"
#include "county_formula.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

struct Row {
  std::string name;
  double lat, lon, dlat, dlon;
  bool operator==(const Row&) const = default;
};

PointName to_name(const std::string& s) {
  PointName n;
  n.fill(' ');
  std::memcpy(n.data(), s.data(), std::min(s.size(), n.size()));
  return n;
}

std::string from_name(const PointName& n) {
  std::string s(n.data(), n.size());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class Preparation : public testing::Test {
 protected:
  void SetUp() override { module_state() = ModuleState{}; }

  static void set_extra(const std::vector<Row>& rows, std::int16_t mode) {
    auto& e = module_state().extra_points;
    e.count = static_cast<std::int32_t>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      e.name[i] = to_name(rows[i].name);
      e.lat[i] = rows[i].lat;
      e.lon[i] = rows[i].lon;
      e.dlat[i] = rows[i].dlat;
      e.dlon[i] = rows[i].dlon;
    }
    module_state().extra_mode = mode;
  }

  static std::vector<Row> working() {
    const auto& t = module_state().common_points;
    std::vector<Row> rows;
    for (std::int32_t i = 0; i < t.count; ++i)
      rows.push_back({from_name(t.name[i]), t.lat[i], t.lon[i], t.dlat[i], t.dlon[i]});
    return rows;
  }

  static std::vector<Row> builtin() {
    const BuiltinTable& t = builtin_common_points();
    std::vector<Row> rows;
    for (std::int32_t i = 0; i < t.count; ++i)
      rows.push_back({t.name ? from_name(t.name[i]) : std::string(), t.lat[i], t.lon[i],
                      t.dlat[i], t.dlon[i]});
    return rows;
  }

  // The exchange sort as the design writes it, on whole rows.
  static std::vector<Row> exchange_sorted(std::vector<Row> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t k = i; k < rows.size(); ++k)
        if (rows[k].lat < rows[i].lat) std::swap(rows[i], rows[k]);
    return rows;
  }
};

TEST_F(Preparation, ModeZeroIsTheBuiltinTableInStoredOrder) {
  for (auto variant : {TableVariant::Old, TableVariant::Renovated}) {
    module_state() = ModuleState{};
    set_extra({{"X1", 59.0, 6.0, 0.0007, -0.0043}}, kExtraOff);  // stored, not used
    prepare_common_points(variant);
    EXPECT_EQ(working(), builtin());
    EXPECT_EQ(module_state().extra_mode, kExtraOff);
  }
}

TEST_F(Preparation, ExtraPointsAddedAreSortedWithTheBuiltinRowsByLatitude) {
  const std::vector<Row> extra = {{"X1", 59.5, 6.0, 0.0007, -0.0043},
                                  {"X2", 58.3, 6.1, 0.0008, -0.0042},
                                  {"X3", 59.1, 5.9, 0.0007, -0.0043}};
  set_extra(extra, kExtraAdded);
  prepare_common_points(TableVariant::Old);
  EXPECT_EQ(module_state().extra_mode, kExtraOff) << "mode 0 for the rest of the call";
  std::vector<Row> all = builtin();
  all.insert(all.end(), extra.begin(), extra.end());
  EXPECT_EQ(working(), exchange_sorted(all));
  // The stored order is by lat + dlat; sorted by lat, the built-in rows that
  // were out of latitude order change places.
  const auto stored = builtin();
  int out_of_order = 0;
  for (std::size_t i = 0; i + 1 < stored.size(); ++i) out_of_order += stored[i + 1].lat < stored[i].lat;
  EXPECT_EQ(out_of_order, 6);
  const auto rows = working();
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_LE(rows[i].lat, rows[i + 1].lat) << i;
}

TEST_F(Preparation, ExtraPointsAloneReplaceTheBuiltinTable) {
  const std::vector<Row> extra = {{"X1", 59.5, 6.0, 0.0007, -0.0043},
                                  {"X2", 58.3, 6.1, 0.0008, -0.0042}};
  for (auto variant : {TableVariant::Old, TableVariant::Renovated}) {
    module_state() = ModuleState{};
    set_extra(extra, kExtraAlone);
    prepare_common_points(variant);
    EXPECT_EQ(working(), (std::vector<Row>{extra[1], extra[0]}));
    EXPECT_EQ(module_state().extra_mode, kExtraOff);
  }
  module_state() = ModuleState{};
  set_extra({}, kExtraAlone);
  prepare_common_points(TableVariant::Old);
  EXPECT_EQ(module_state().common_points.count, 0);
}

TEST_F(Preparation, PreparedTableIsKeptByFylkoldOnly) {
  set_extra({{"X1", 59.5, 6.0, 0.0007, -0.0043}}, kExtraAdded);
  prepare_common_points(TableVariant::Old);
  const auto prepared = working();
  ASSERT_EQ(prepared.size(), 799u);
  module_state().extra_points.count = 0;  // not consulted in mode 10
  module_state().extra_mode = kTablePrepared;
  prepare_common_points(TableVariant::Old);
  EXPECT_EQ(working(), prepared);
  EXPECT_EQ(module_state().extra_mode, kTablePrepared);
  // fylkren knows no prepared table: mode 10 is not one of its modes and
  // gives the built-in table.
  prepare_common_points(TableVariant::Renovated);
  EXPECT_EQ(working(), builtin());
}

TEST_F(Preparation, UnknownModesGiveTheBuiltinTable) {
  for (std::int16_t mode : {3, -1, 11, 32767}) {
    for (auto variant : {TableVariant::Old, TableVariant::Renovated}) {
      module_state() = ModuleState{};
      set_extra({{"X1", 59.5, 6.0, 0.0007, -0.0043}}, mode);
      prepare_common_points(variant);
      EXPECT_EQ(working(), builtin()) << "mode " << mode;
    }
  }
}

TEST_F(Preparation, DuplicateRemovalKeepsTheEarlierRowAndMovesOn) {
  const double lim = 1.8e-7;
  struct Case {
    std::vector<Row> extra;          // mode 2
    std::vector<std::string> kept;   // fylkold; fylkren keeps all
    const char* what;
  };
  const Case cases[] = {
      {{{"B", 59.0 + 1e-7, 6.0 + 1e-7, 0, 0}, {"A", 59.0, 6.0, 0, 0}}, {"A"},
       "within the limit in both: the earlier (lower) row stays"},
      {{{"A", 59.0, 6.0, 0, 0}, {"B", 59.0 + 0.5 * lim, 6.0, 0, 0},
        {"C", 59.0 + 0.9 * lim, 6.0, 0, 0}},
       {"A", "C"},
       "C moved up next to A but is compared with its own successor only"},
      {{{"A", 59.0, 6.0, 0, 0}, {"B", 59.0 + 1e-8, 6.0 + 2e-7, 0, 0}}, {"A", "B"},
       "lon apart by more than the limit"},
      {{{"A", 59.0, 6.0, 0, 0}, {"B", 59.0 + 2e-7, 6.0, 0, 0}}, {"A", "B"},
       "lat apart by more than the limit"},
      {{{"A", 59.0, 6.0, 0, 0}, {"B", 59.0, 6.0, 1e-3, 1e-3}, {"C", 59.0, 6.0, 2e-3, 0}},
       {"A", "C"},
       "three at one place: the first stays, the third follows a removal"},
  };
  for (const auto& c : cases) {
    for (auto variant : {TableVariant::Old, TableVariant::Renovated}) {
      module_state() = ModuleState{};
      set_extra(c.extra, kExtraAlone);
      prepare_common_points(variant);
      std::vector<std::string> names;
      for (const auto& r : working()) names.push_back(r.name.substr(0, 1));
      if (variant == TableVariant::Old) {
        EXPECT_EQ(names, c.kept) << c.what;
      } else {
        EXPECT_EQ(names.size(), c.extra.size()) << c.what;
      }
    }
  }
}

TEST_F(Preparation, ExtraPointOnABuiltinPointIsRemovedByFylkold) {
  const auto b = builtin();
  const Row& p = b[400];
  set_extra({{"COPY", p.lat + 1e-8, p.lon - 1e-8, p.dlat, p.dlon}}, kExtraAdded);
  prepare_common_points(TableVariant::Old);
  const auto rows = working();
  ASSERT_EQ(rows.size(), 798u);
  for (const auto& r : rows) EXPECT_NE(r.name, "COPY");

  module_state() = ModuleState{};
  set_extra({{"COPY", p.lat + 1e-8, p.lon - 1e-8, p.dlat, p.dlon}}, kExtraAdded);
  prepare_common_points(TableVariant::Renovated);
  EXPECT_EQ(module_state().common_points.count, 799);
}

TEST_F(Preparation, EqualLatitudesTakeTheExchangeSortsOrder) {
  // Rows with equal latitudes in a scrambled order, a NaN latitude and
  // random distinct ones: the working table is the exchange sort's result
  // row for row.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 4);
  std::uniform_real_distribution<double> uniform(58.3, 59.8);
  std::vector<Row> ties, distinct;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "T" + std::to_string(i);
    ties.push_back({name, 59.0 + 0.01 * pick(rng), 5.0 + 0.01 * i, 0.0007, -0.0043});
    distinct.push_back({name, uniform(rng), 5.0 + 0.01 * i, 0.0007, -0.0043});
  }
  std::vector<Row> with_nan = distinct;
  with_nan[17].lat = std::numeric_limits<double>::quiet_NaN();
  for (const auto* extra : {&ties, &distinct, &with_nan}) {
    module_state() = ModuleState{};
    set_extra(*extra, kExtraAlone);
    prepare_common_points(TableVariant::Renovated);
    const auto rows = working();
    const auto expected = exchange_sorted(*extra);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].name, expected[i].name) << i;
      EXPECT_TRUE(rows[i].lat == expected[i].lat ||
                  (std::isnan(rows[i].lat) && std::isnan(expected[i].lat)))
          << i;
    }
  }
}

TEST_F(Preparation, ExtraCountIsTakenWithinTheStore) {
  set_extra({{"X1", 59.5, 6.0, 0.0007, -0.0043}}, kExtraAlone);
  module_state().extra_points.count = 5000;
  prepare_common_points(TableVariant::Renovated);
  EXPECT_EQ(module_state().common_points.count, 2500);

  set_extra({}, kExtraAdded);
  module_state().extra_points.count = -5;
  prepare_common_points(TableVariant::Old);
  EXPECT_EQ(module_state().common_points.count, 798);
}

}  // namespace
}  // namespace fylk
