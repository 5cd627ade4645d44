// fylkold's county formula: reproduction of the common points, the selection
// of the 20 nearest, the round trip, the area test and what it leaves alone,
// the working table's life, and the collocation's own routines.
#include "traw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

constexpr double kRho = 57.2957795131;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Geo {
  double lat, lon;  // degrees
};

std::string name_of(const PointName& n) { return std::string(n.data(), n.size()); }

class Collocation : public testing::Test {
 protected:
  void SetUp() override {
    module_state() = ModuleState{};
    names.fill('#');
  }

  // traw on degrees; out is written only by traw.
  std::int32_t run(std::int32_t direction, Geo in, Geo& out) {
    double lat = out.lat / kRho, lon = out.lon / kRho;
    const std::int32_t code = traw(direction, in.lat / kRho, in.lon / kRho, lat, lon, pass);
    out = {lat * kRho, lon * kRho};
    return code;
  }

  std::vector<std::string> used_names() const {
    std::vector<std::string> v;
    for (std::int32_t j = 0; j < std::clamp(count, 0, 20); ++j)
      v.emplace_back(names.data() + 8 * j, 8);
    return v;
  }

  static void set_extra(const std::vector<std::pair<std::string, std::array<double, 4>>>& rows,
                        std::int16_t mode) {
    auto& e = module_state().extra_points;
    e.count = static_cast<std::int32_t>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      e.name[i].fill(' ');
      std::memcpy(e.name[i].data(), rows[i].first.data(), std::min<std::size_t>(8, rows[i].first.size()));
      e.lat[i] = rows[i].second[0];
      e.lon[i] = rows[i].second[1];
      e.dlat[i] = rows[i].second[2];
      e.dlon[i] = rows[i].second[3];
    }
    module_state().extra_mode = mode;
  }

  std::int32_t status = -7;
  std::int32_t count = -7;
  double pass1 = 11.0, pass2 = 12.0;
  char pass3[8] = {'p', 'a', 's', 's', '3', ' ', ' ', ' '};
  std::array<char, 160> names{};
  PassThrough pass{&status, &pass1, &pass2, pass3, &count, names.data()};
};

TEST_F(Collocation, ReproducesEveryCommonPointInBothDirections) {
  // No noise term: the collocation passes through its data.  Rounding only
  // (measured 1.4e-14 degrees).
  const BuiltinTable& t = builtin_common_points();
  for (std::int32_t i = 0; i < t.count; ++i) {
    const Geo mrb{t.lat[i], t.lon[i]};
    const Geo euref{t.lat[i] + t.dlat[i], t.lon[i] + t.dlon[i]};
    Geo out{};
    count = -7;
    ASSERT_EQ(run(0, mrb, out), 0) << i;
    EXPECT_NEAR(out.lat, euref.lat, 1e-13) << i;
    EXPECT_NEAR(out.lon, euref.lon, 1e-13) << i;
    EXPECT_EQ(count, 20);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(used_names()[0], name_of(t.name[i])) << "the point itself is nearest";
    ASSERT_EQ(run(1, euref, out), 0) << i;
    EXPECT_NEAR(out.lat, mrb.lat, 1e-13) << i;
    EXPECT_NEAR(out.lon, mrb.lon, 1e-13) << i;
    EXPECT_EQ(used_names()[0], name_of(t.name[i]));
  }
  EXPECT_EQ(pass1, 11.0);  // not used by this formula
  EXPECT_EQ(pass2, 12.0);
  EXPECT_EQ(module_state().extra_mode, kTablePrepared);
  EXPECT_EQ(module_state().common_points.count, 798);
}

TEST_F(Collocation, UsesTheTwentyNearestNearestFirst) {
  // Forward, the band of each pass covers the whole circle, so the points
  // used are the 20 nearest of the table.  (59.93, 6.3) lies north of the
  // last row: the circle grows over several passes.
  const BuiltinTable& t = builtin_common_points();
  const Geo points[] = {{59.0, 6.0},  {58.3, 6.4},   {59.93, 6.3}, {59.7, 7.3},
                        {58.9, 5.73}, {59.45, 4.9},  {58.6, 4.9},  {59.2, 6.77}};
  for (const Geo& p : points) {
    const double cos_lat = std::cos(p.lat / kRho);
    std::vector<std::pair<double, std::string>> by_distance;
    for (std::int32_t i = 0; i < t.count; ++i) {
      const double dx = (t.lon[i] - p.lon) * cos_lat, dy = t.lat[i] - p.lat;
      by_distance.push_back({dx * dx + dy * dy, name_of(t.name[i])});
    }
    std::sort(by_distance.begin(), by_distance.end());
    std::vector<std::string> expected;
    for (int j = 0; j < 20; ++j) expected.push_back(by_distance[j].second);
    Geo out{};
    ASSERT_EQ(run(0, p, out), 0) << p.lat << " " << p.lon;
    EXPECT_EQ(used_names(), expected) << p.lat << " " << p.lon;
  }
}

TEST_F(Collocation, ForwardThenBackwardReturnsToTheStart) {
  // Where both directions use the same 20 points, the round trip comes back
  // within 1e-9 degree (a tenth of a millimetre) wherever a common point lies
  // within 0.3 degree (all the land; measured 9.3e-10, 2.7e-10 within 0.05
  // degree), and within 2.5e-9 in the far corners of the area, at sea half a
  // degree from the nearest point (measured 2.33e-9): the weighted trend of
  // one direction is not the exact inverse of the other's, and the
  // difference grows as the trend extrapolates.  Where the two
  // searches differ in their 20th point (the 20th and 21st are nearly
  // equidistant and the shifts tip the balance), the result jumps by that
  // point's share: measured up to 1.5e-7 degree (17 mm) on a 0.01-degree grid.
  const BuiltinTable& t = builtin_common_points();
  int same = 0, different = 0;
  for (double lat = 57.76; lat < 60.0; lat += 0.02) {
    for (double lon = 4.16; lon < 7.53; lon += 0.02) {
      const Geo start{lat, lon};
      Geo there{}, back{};
      if (run(0, start, there) != 0) continue;
      const auto forward_names = used_names();
      if (run(1, there, back) != 0) continue;  // the backward test point left the area
      const double cos_lat = std::cos(lat / kRho);
      const double error = std::hypot(back.lat - lat, (back.lon - lon) * cos_lat);
      double nearest = kInf;
      for (std::int32_t i = 0; i < t.count; ++i)
        nearest = std::min(nearest, std::hypot(t.lat[i] - lat, (t.lon[i] - lon) * cos_lat));
      if (used_names() == forward_names) {
        ++same;
        EXPECT_LT(error, nearest < 0.3 ? 1e-9 : 2.5e-9) << lat << " " << lon;
      } else {
        ++different;
        EXPECT_LT(error, 2e-7) << lat << " " << lon;
      }
    }
  }
  EXPECT_GT(same, 8000);
  EXPECT_LT(different, same / 100);
}

TEST_F(Collocation, OutsideTheAreaNothingIsWritten) {
  // The backward test point is the input carried back by the linear shift
  // (about +0.0043 degrees in longitude): just inside the east edge, an
  // EUREF89 input lies outside for the backward direction.
  const double east_edge_at_59_5 =
      6.5406f + (59.5 - 57.8045f) * (7.5287f - 6.5406f) / (59.8194f - 57.8045f);
  struct Case {
    std::int32_t direction;
    Geo in;
    const char* what;
  };
  const Case cases[] = {
      {0, {61.0, 6.0}, "north of the county"},
      {1, {61.0, 6.0}, "north of the county"},
      {0, {59.0, 4.0}, "west of the box"},
      {0, {57.7577, 5.4}, "inside the box, south of the polygon"},
      {1, {59.5, east_edge_at_59_5 - 0.002}, "EUREF89 input inside, test point outside"},
      {0, {kNaN, 6.0}, "NaN"},
      {1, {59.0, kNaN}, "NaN"},
      {0, {kInf, 6.0}, "infinite"},
      {1, {59.0, -kInf}, "infinite"},
  };
  for (const auto& c : cases) {
    Geo out{123.0, 456.0};
    EXPECT_EQ(run(c.direction, c.in, out), 19) << c.what;
    EXPECT_EQ(out.lat, 123.0);
    EXPECT_EQ(out.lon, 456.0);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(names[0], '#');
    EXPECT_EQ(module_state().extra_mode, kTablePrepared);
  }
  Geo out{};
  EXPECT_EQ(run(0, {59.5, east_edge_at_59_5 - 0.002}, out), 0) << "forward, the same point is in";
}

TEST_F(Collocation, PointJustOutsideNearCommonPointsIsOutside) {
  // An extra point just inside the north edge, the test point just outside
  // it and 0.002 degrees away.
  const double lon = 6.8;
  const double edge = 59.8194f + (lon - 7.5287f) * (59.9862f - 59.8194f) / (6.1801f - 7.5287f);
  set_extra({{"EDGE", {edge - 0.001, lon, 0.00068, -0.0045}}}, kExtraAdded);
  Geo out{1.0, 2.0};
  EXPECT_EQ(run(0, {edge + 0.001, lon}, out), 19);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(out.lat, 1.0);
  ASSERT_EQ(run(0, {edge - 0.001, lon}, out), 0);
  EXPECT_EQ(used_names()[0], "EDGE    ");
  EXPECT_EQ(module_state().common_points.count, 799);
}

TEST_F(Collocation, EmptyWorkingTableIsAFailureNotANumber) {
  set_extra({}, kExtraAlone);
  for (int call = 0; call < 2; ++call) {
    Geo out{1.0, 2.0};
    EXPECT_EQ(run(0, {59.0, 6.0}, out), 20);
    EXPECT_EQ(run(1, {59.0, 6.0}, out), 20);
    EXPECT_EQ(out.lat, 1.0);
    EXPECT_EQ(out.lon, 2.0);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(module_state().extra_mode, kTablePrepared);
  }
  // Outside the area the answer stays 19.
  Geo out{};
  EXPECT_EQ(run(0, {61.0, 6.0}, out), 19);
  // Extra points whose positions are not numbers are no usable points.
  set_extra({{"NAN1", {kNaN, 6.0, 0.0007, -0.0043}}, {"NAN2", {59.0, kNaN, 0.0007, -0.0043}}},
            kExtraAlone);
  EXPECT_EQ(run(0, {59.0, 6.0}, out), 20);
  // Switching the extra points off brings the built-in table back.
  module_state().extra_mode = kExtraOff;
  EXPECT_EQ(run(0, {59.0, 6.0}, out), 0);
  EXPECT_EQ(count, 20);
}

TEST_F(Collocation, FewExtraPointsAloneAreAllUsed) {
  set_extra({{"E1", {59.00, 6.00, 0.000720, -0.004380}},
             {"E2", {59.05, 6.10, 0.000715, -0.004388}},
             {"E3", {58.95, 6.05, 0.000725, -0.004383}},
             {"E4", {59.02, 5.90, 0.000719, -0.004372}},
             {"E5", {59.30, 6.40, 0.000697, -0.004430}},
             {"NAN", {kNaN, 6.0, 0.0007, -0.0043}}},
            kExtraAlone);
  Geo out{};
  ASSERT_EQ(run(0, {59.05, 6.10}, out), 0);
  EXPECT_EQ(count, 5) << "the point without a position is never inside a circle";
  EXPECT_EQ(used_names()[0], "E2      ");
  EXPECT_EQ(names[5 * 8], '#') << "names beyond count are left alone";
  EXPECT_NEAR(out.lat, 59.05 + 0.000715, 1e-13);
  EXPECT_NEAR(out.lon, 6.10 - 0.004388, 1e-13);

  // One point: the similarity has nothing to scale or turn, the result is
  // the point's own shift.
  module_state() = ModuleState{};
  set_extra({{"ONE", {59.0, 6.0, 0.00072, -0.00438}}}, kExtraAlone);
  ASSERT_EQ(run(0, {59.2, 6.3}, out), 0);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(out.lat, 59.2 + 0.00072, 1e-12);
  EXPECT_NEAR(out.lon, 6.3 - 0.00438, 1e-12);
  ASSERT_EQ(run(1, {59.2, 6.3}, out), 0);
  EXPECT_NEAR(out.lat, 59.2 - 0.00072, 1e-12);
  EXPECT_NEAR(out.lon, 6.3 + 0.00438, 1e-12);
}

TEST_F(Collocation, CoincidentSelectedPointsDropOutOfTheMatrix) {
  // A and its copy share a latitude with B between them, so the duplicate
  // removal (adjacent rows only) keeps both; the collocation matrix is then
  // singular and the copy drops out.
  std::vector<std::pair<std::string, std::array<double, 4>>> rows = {
      {"A", {59.0, 6.0, 0.000720, -0.004380}},
      {"B", {59.0, 6.05, 0.000721, -0.004384}},
      {"ACOPY", {59.0, 6.0, 0.000720, -0.004380}}};
  for (int i = 0; i < 25; ++i)
    rows.push_back({"R" + std::to_string(i),
                    {59.001 + 0.004 * i, 5.95 + 0.007 * (i % 7), 0.00072 - 1e-7 * i,
                     -0.00438 - 1e-7 * (i % 5)}});
  set_extra(rows, kExtraAlone);
  Geo out{};
  ASSERT_EQ(run(0, {59.0, 6.0}, out), 0);
  EXPECT_EQ(module_state().common_points.count, 28);
  const auto used = used_names();
  EXPECT_NE(std::find(used.begin(), used.end(), "ACOPY   "), used.end());
  EXPECT_NEAR(out.lat, 59.0 + 0.000720, 1e-12);
  EXPECT_NEAR(out.lon, 6.0 - 0.004380, 1e-12);
  ASSERT_EQ(run(0, {59.01, 6.02}, out), 0);
  EXPECT_TRUE(std::isfinite(out.lat) && std::isfinite(out.lon));
  EXPECT_NEAR(out.lat, 59.01 + 0.00072, 2e-6);
}

TEST_F(Collocation, PreparedTableServesUntilTheExtraPointsChange) {
  set_extra({{"EXTRA", {59.0, 6.6, 0.000750, -0.004400}}}, kExtraAdded);
  Geo out{};
  ASSERT_EQ(run(0, {59.0, 6.6}, out), 0);
  EXPECT_EQ(module_state().common_points.count, 799);
  EXPECT_EQ(module_state().extra_mode, kTablePrepared);
  module_state().extra_points.count = 0;  // the store is not consulted again
  ASSERT_EQ(run(0, {59.0, 6.6}, out), 0);
  EXPECT_EQ(used_names()[0], "EXTRA   ");
  EXPECT_NEAR(out.lat, 59.0 + 0.000750, 1e-13);
  module_state().extra_mode = kExtraOff;  // as EkstrapktOff leaves it
  ASSERT_EQ(run(0, {59.0, 6.6}, out), 0);
  EXPECT_EQ(module_state().common_points.count, 798);
  EXPECT_NE(used_names()[0], "EXTRA   ");
}

TEST_F(Collocation, BackwardBandIsTakenOnTheMrbLatitudes) {
  // 21 extra points with one shift; the EUREF89 input P.  P1 and P2 lie
  // south of P, their EUREF89 positions inside the first circle (r = 0.09)
  // but their MRB 1948 latitudes below its band: only P2, the row just
  // below the band, is scanned.  With P2, 18 near points and Z the first
  // pass holds 20 points, so P1 is never used although Z is farther.
  const double dlat = 0.0007, dlon = -0.0043;
  const Geo p{59.0, 6.0};
  const double cos_lat = std::cos(p.lat / kRho);
  auto mrb_of = [&](double elat, double elon) {
    return std::array<double, 4>{elat - dlat, elon - dlon, dlat, dlon};
  };
  std::vector<std::pair<std::string, std::array<double, 4>>> rows = {
      {"P1", mrb_of(p.lat - 0.0895, p.lon)},
      {"P2", mrb_of(p.lat - 0.0894, p.lon + 0.001 / cos_lat)},
      {"Z", mrb_of(p.lat + 0.08995, p.lon)}};
  for (int k = 0; k < 18; ++k) {
    const double d = 0.01 + 0.004 * k, theta = (-70.0 + 8.0 * k) / kRho;
    rows.push_back({"Q" + std::to_string(k),
                    mrb_of(p.lat + d * std::cos(theta), p.lon + d * std::sin(theta) / cos_lat)});
  }
  set_extra(rows, kExtraAlone);
  Geo out{};
  ASSERT_EQ(run(1, p, out), 0);
  const auto used = used_names();
  ASSERT_EQ(used.size(), 20u);
  EXPECT_EQ(std::count(used.begin(), used.end(), "P1      "), 0);
  EXPECT_EQ(std::count(used.begin(), used.end(), "P2      "), 1);
  EXPECT_EQ(used.back(), "Z       ") << "the farthest point used, nearest first";
  EXPECT_NEAR(out.lat, p.lat - dlat, 1e-12);  // one shift everywhere
  EXPECT_NEAR(out.lon, p.lon - dlon, 1e-12);
}

// ---- The collocation's routines ------------------------------------------

TEST(CountyCovariance, ScaleAndFirstZero) {
  EXPECT_EQ(county_covariance(0.0), 0.00039);
  EXPECT_NEAR(county_covariance(0.069), 0.0, 1e-13);
  EXPECT_GT(county_covariance(0.068), 0.0);
  EXPECT_LT(county_covariance(0.070), 0.0);
  EXPECT_NEAR(county_covariance(0.03), 0.00039 * std::exp(-0.683) * std::cos(0.683), 1e-7);
}

TEST(PackedMatrix, RowWisePackedIndex) {
  // (j, k), k >= j, 1-based at (j - 1)(2n - j)/2 + k.
  for (std::size_t n : {1u, 2u, 7u, 20u}) {
    std::size_t next = 0;
    for (std::size_t j = 1; j <= n; ++j)
      for (std::size_t k = j; k <= n; ++k) {
        EXPECT_EQ(PackedMatrix::index(n, j - 1, k - 1) + 1, (j - 1) * (2 * n - j) / 2 + k);
        EXPECT_EQ(PackedMatrix::index(n, j - 1, k - 1), next++);
        EXPECT_EQ(PackedMatrix::index(n, k - 1, j - 1), PackedMatrix::index(n, j - 1, k - 1));
      }
    EXPECT_EQ(next, n * (n + 1) / 2);
    // Each element has a place of its own, read the same from both sides.
    PackedMatrix m(n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = j; k < n; ++k) m.upper(j, k) = static_cast<double>(100 * j + k);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k)
        EXPECT_EQ(m(j, k), static_cast<double>(100 * std::min(j, k) + std::max(j, k)));
  }
}

std::vector<PlanePosition> random_positions(std::mt19937& rng, std::size_t n, double spread) {
  std::uniform_real_distribution<double> u(-spread, spread);
  std::vector<PlanePosition> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back({59.0 + u(rng), 3.1 + u(rng)});
  return v;
}

TEST(InvertPacked, InverseOfCovarianceMatrices) {
  std::mt19937 rng(3);
  for (std::size_t n : {1u, 2u, 5u, 12u, 20u}) {
    for (double spread : {0.02, 0.06, 0.15}) {
      const auto pos = random_positions(rng, n, spread);
      std::array<double, 20> c{};
      PackedMatrix m(n), inv(n);
      county_covariances({59.0, 3.1}, pos, c, m);
      inv = m;
      invert_packed(inv);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
          double s = 0.0;
          for (std::size_t k = 0; k < n; ++k) s += m(i, k) * inv(k, j);
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-8) << n << " " << spread << " " << i << j;
        }
    }
  }
}

TEST(InvertPacked, RepeatedRowDropsOut) {
  // Position 2 repeats position 0: its row and column of the inverse are 0,
  // the rest is the inverse of the matrix without it.
  std::mt19937 rng(5);
  auto pos = random_positions(rng, 6, 0.05);
  pos[2] = pos[0];
  std::vector<PlanePosition> reduced = pos;
  reduced.erase(reduced.begin() + 2);
  std::array<double, 20> c{};
  PackedMatrix m(6), r(5);
  county_covariances({59.0, 3.1}, pos, c, m);
  county_covariances({59.0, 3.1}, reduced, c, r);
  invert_packed(m);
  invert_packed(r);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(m(2, i), 0.0);
    for (std::size_t j = 0; j < 6; ++j) {
      if (i == 2 || j == 2) continue;
      const std::size_t ri = i > 2 ? i - 1 : i, rj = j > 2 ? j - 1 : j;
      EXPECT_NEAR(m(i, j), r(ri, rj), 1e-9 * std::fabs(r(ri, ri))) << i << " " << j;
    }
  }
}

TEST(SimilarityTrend, ExactSimilarityHasNoResiduals) {
  // target = scale * rotation * source + shift, in the (lat, scaled lon)
  // plane: a = s cos(w), b = s sin(w) as the trend writes it.
  std::mt19937 rng(11);
  const auto source = random_positions(rng, 8, 0.05);
  const double a = 1.0000021, b = -0.0000034, t_lat = 0.00072, t_lon = -0.0022;
  std::vector<PlanePosition> target;
  for (const auto& s : source)
    target.push_back({a * s.lat + b * s.lon + t_lat, a * s.lon - b * s.lat + t_lon});
  std::array<double, 20> c{};
  PackedMatrix m(8);
  county_covariances({59.0, 3.1}, source, c, m);
  invert_packed(m);
  const PlanePosition p{59.013, 3.092};
  const Trend trend = similarity_trend(m, source, target, p);
  EXPECT_NEAR(trend.lat, a * p.lat + b * p.lon + t_lat, 1e-12);
  EXPECT_NEAR(trend.lon, a * p.lon - b * p.lat + t_lon, 1e-12);
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_NEAR(trend.res_lat[j], 0.0, 1e-12);
    EXPECT_NEAR(trend.res_lon[j], 0.0, 1e-12);
  }
}

TEST(SimilarityTrend, OnePointGivesItsShift) {
  const std::vector<PlanePosition> source{{59.0, 3.1}}, target{{59.0007, 3.0978}};
  std::array<double, 20> c{};
  PackedMatrix m(1);
  county_covariances({59.1, 3.2}, source, c, m);
  invert_packed(m);
  const Trend trend = similarity_trend(m, source, target, {59.1, 3.2});
  EXPECT_NEAR(trend.lat, 59.1007, 1e-12);
  EXPECT_NEAR(trend.lon, 3.1978, 1e-12);
  EXPECT_EQ(trend.res_lat[0], 0.0);
}

}  // namespace
}  // namespace fylk
