// The result table of the chain: the position reached in every system type
// that a road passes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "module_state.hpp"
#include "styr.hpp"

namespace fylk {
namespace {

constexpr double kDeg = M_PI / 180;

struct Road {
  std::int32_t from_type, from_zone;
  Position in;
  std::int32_t to_type, to_zone;
};

struct RoadResult {
  std::int32_t error;
  std::int32_t to_zone;
  Position out;
  ChainResults results;
};

RoadResult run(const Road& r) {
  std::int32_t status = 0, count = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[8], names[160];
  PassThrough pass{&status, &pass1, &pass2, pass3, &count, names};
  RoadResult result{};
  result.to_zone = r.to_zone;
  result.error = styr(r.from_type, r.to_type, r.from_zone, result.to_zone, r.in, result.out, pass);
  result.results = last_chain_results();
  return result;
}

class ChainResultsTest : public testing::Test {
 protected:
  void SetUp() override { module_state() = ModuleState{}; }
};

TEST_F(ChainResultsTest, Ed50ToEuref89RecordsEveryTypeOnTheWay) {
  const RoadResult r = run({2, 0, {59.0 * kDeg, 5.7 * kDeg, 10}, 6, 0});
  ASSERT_EQ(r.error, 0);
  const auto& s = r.results.slot;
  EXPECT_EQ(s[2][0], 59.0 * kDeg);             // the input
  EXPECT_EQ(s[3][2], 32);                      // ED50 UTM zone 32
  EXPECT_NEAR(s[3][0], 6540000, 20000);
  EXPECT_GE(s[4][2], 1);                       // the axis of the national formula
  EXPECT_LE(s[4][2], 3);
  EXPECT_NEAR(s[5][0], 59.0 * kDeg, 1e-4);     // MRB 1948 geographic
  EXPECT_EQ(s[6][0], r.out.n);                 // EUREF89 geographic is the result
  EXPECT_EQ(s[6][1], r.out.e);
  EXPECT_EQ(r.out.h, 10);
}

TEST_F(ChainResultsTest, GeocentricSlotsHoldZAndTheHeightModelValue) {
  // No height-model file: the lookup fails (273) and N counts as 0.
  const RoadResult down = run({6, 0, {59.0 * kDeg, 5.7 * kDeg, 10}, 8, 0});
  EXPECT_EQ(down.error, 273);
  EXPECT_EQ(down.results.slot[8][0], down.out.n);
  EXPECT_EQ(down.results.slot[8][2], down.out.h);  // Z
  const RoadResult up = run({8, 0, down.out, 6, 0});
  EXPECT_EQ(up.error, 273);
  EXPECT_EQ(up.results.slot[8][2], down.out.h);     // the input's Z
  EXPECT_EQ(up.results.slot[6][2], 0.0);            // N
  EXPECT_NEAR(up.out.h, 10, 1e-6);
}

TEST_F(ChainResultsTest, ALinkFailingAfterAFailedLookupKeepsItsCode) {
  // No height-model file: every lookup fails with 73.  A road that fails
  // after the lookup reports its own failure, not 273 (which would tell the
  // host that the outputs hold a result computed with N = 0).
  struct Case {
    Road road;
    std::int32_t error;
  };
  const Case cases[] = {
      {{8, 0, {6378137, 0, 0}, 4, 0}, 19},   // 0 N 0 E: outside the county area
      {{8, 0, {6378137, 0, 0}, 2, 0}, 90},   // road to ED50 outside the county
      {{8, 0, {3270000, 344000, 5440000}, 7, 61}, 77},  // no UTM zone 61
  };
  for (const Case& c : cases) {
    const RoadResult r = run(c.road);
    EXPECT_EQ(r.error, c.error) << c.road.from_type << " -> " << c.road.to_type;
  }
  // The same roads inside the county deliver, and then report the lookup.
  EXPECT_EQ(run({8, 0, {3270000, 344000, 5440000}, 4, 0}).error, 273);
}

TEST_F(ChainResultsTest, ZoneAndAxisChangesFillSlotNine) {
  // 200 km west of zone 32's central meridian at about 66.7 N lies in zone 31
  // (north of the widened zone 32).
  const RoadResult utm = run({7, 32, {7400000, 300000, 0}, 7, 0});
  ASSERT_EQ(utm.error, 0);
  EXPECT_EQ(utm.to_zone, 31);
  EXPECT_EQ(utm.results.slot[9][0], utm.out.n);
  EXPECT_EQ(utm.results.slot[9][2], 31);

  const RoadResult axis = run({4, 1, {100000, 150000, 0}, 4, 0});
  ASSERT_EQ(axis.error, 0);
  EXPECT_EQ(axis.to_zone, 2);
  EXPECT_EQ(axis.results.slot[9][0], axis.out.n);
  EXPECT_EQ(axis.results.slot[9][2], 2);
}

}  // namespace
}  // namespace fylk
