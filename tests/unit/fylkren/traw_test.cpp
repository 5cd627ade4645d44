// fylkren's county formula: the sector search, the coincidence rule, the
// fallback shift, the coverage test, the sector selection and thinning, the
// weighted and the all-candidates plane fit and their quality classes, on
// hand-built configurations of extra points alone; the rebuild-per-call state
// rule; and forward-backward on the built-in table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "common_points.hpp"
#include "county_formula.hpp"
#include "grid_constants.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

constexpr double kRho = 57.2957795131;

// The centre of the configurations, inside the county.
constexpr double kLat0 = 59.0, kLon0 = 6.0;
const double kCos0 = std::cos(kLat0 / kRho);

// A shift field that is linear in latitude and longitude (degrees).
struct LinearShift {
  double lat0, lat_per_lat, lat_per_lon;
  double lon0, lon_per_lat, lon_per_lon;
  double dlat(double lat, double lon) const {
    return lat0 + lat_per_lat * (lat - kLat0) + lat_per_lon * (lon - kLon0);
  }
  double dlon(double lat, double lon) const {
    return lon0 + lon_per_lat * (lat - kLat0) + lon_per_lon * (lon - kLon0);
  }
};

// The county's linear approximate shift (radians), with its stored constants.
std::array<double, 2> approximate_shift(double lat_rad, double lon_rad) {
  const double dphi = lat_rad - 1.030250072479248, dlam = lon_rad - 0.10342448949813843;
  return {1.2744560081046075e-05 - 0.00010155930067412555 * dphi + 2.9442220693454146e-05 * dlam,
          -7.57546367822215e-05 - 0.00010754950199043378 * dphi - 8.381594670936465e-05 * dlam};
}

// A plane of the county's size: the approximate shift at the centre, off by
// 2e-6 degree (0.2 m) and with gradients off by 2e-5.
const LinearShift kPlaneA = [] {
  const auto s = approximate_shift(kLat0 / kRho, kLon0 / kRho);
  return LinearShift{s[0] * kRho + 2e-6,  -0.00010155930067412555 + 2e-5,
                     2.9442220693454146e-05 - 2e-5, s[1] * kRho - 2e-6,
                     -0.00010754950199043378 - 2e-5, -8.381594670936465e-05 + 2e-5};
}();

struct Output {
  std::int32_t code;
  double lat, lon;  // degrees
};

// A common point at bearing az (degrees from north) and plane distance d
// (degrees) from the centre.
struct Spot {
  double az, d;
};

class RenovatedTraw : public testing::Test {
 protected:
  void SetUp() override { module_state() = ModuleState{}; }

  static void add(double lat, double lon, double dlat, double dlon) {
    auto& x = module_state().extra_points;
    const auto k = static_cast<std::size_t>(x.count++);
    x.lat[k] = lat;
    x.lon[k] = lon;
    x.dlat[k] = dlat;
    x.dlon[k] = dlon;
  }

  // Adds a point at the spot with the shift of field plus an offset in dlat.
  static void add(Spot s, const LinearShift& field, double extra_dlat = 0) {
    const double lat = kLat0 + s.d * std::cos(s.az / kRho);
    const double lon = kLon0 + s.d * std::sin(s.az / kRho) / kCos0;
    add(lat, lon, field.dlat(lat, lon) + extra_dlat, field.dlon(lat, lon));
  }

  static void alone() { module_state().extra_mode = kExtraAlone; }

  // traw at (lat, lon) in degrees.
  Output run(std::int32_t direction, double lat, double lon) {
    double lat_out = -1, lon_out = -1;
    pass_ = PassThrough{&status_, &pass1_, &pass2_, pass3_, &count_, names_};
    const std::int32_t code = traw(direction, lat / kRho, lon / kRho, lat_out, lon_out, pass_);
    return {code, lat_out * kRho, lon_out * kRho};
  }

  // The shift field's value at the centre, forward.
  static void expect_field_at_centre(const Output& out, const LinearShift& field) {
    EXPECT_NEAR(out.lat, kLat0 + field.dlat(kLat0, kLon0), 1e-12);
    EXPECT_NEAR(out.lon, kLon0 + field.dlon(kLat0, kLon0), 1e-12);
  }

  std::int32_t status_ = 7, count_ = 7;
  double pass1_ = 7, pass2_ = 7;
  char pass3_[8] = {'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p'};
  char names_[160] = {};
  PassThrough pass_{};
};

TEST_F(RenovatedTraw, FourNearestAroundThePointGiveTheirPlane) {
  // The four nearest surround the point; a fifth point farther off lies far
  // from their plane and must not enter the fit.
  for (const Spot s : {Spot{20, 0.010}, Spot{110, 0.013}, Spot{200, 0.011}, Spot{290, 0.016}})
    add(s, kPlaneA);
  add(Spot{60, 0.05}, kPlaneA, 5e-5);
  alone();
  const Output out = run(0, kLat0, kLon0);
  EXPECT_EQ(out.code, -1);
  expect_field_at_centre(out, kPlaneA);
  // The pass-through values are cleared, the names left alone.
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(pass1_, 0.0);
  EXPECT_EQ(pass2_, 0.0);
  EXPECT_EQ(std::memcmp(pass3_, "pppppppp", 8), 0);
  EXPECT_EQ(names_[0], '\0');
}

TEST_F(RenovatedTraw, QualityClassesFollowTheVariance) {
  // Four points at equal distance on a square around the point (weights 0.1
  // each, W = 0.4, q = 1/W at its centre) with dlat alternating +e, -e: the
  // plane is flat, the residual sum 0.4 e^2, one degree of freedom, so
  // var = 0.4 e^2 * 2.5 * 6.2e10 = e^2 * 6.2e10.
  struct Case {
    double var;
    std::int32_t code;
  };
  const Case cases[] = {{5e-5, -1},  {0.0002, -2}, {0.001, -3}, {0.005, -4},
                        {0.02, -5},  {0.2, -6},    {5, -7},     {0.000099, -1},
                        {0.000101, -2}, {0.99, -6},  {1.01, -7}};
  const LinearShift flat{7.3e-4, 0, 0, -4.4e-3, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.var);
    module_state() = ModuleState{};
    const double e = std::sqrt(c.var / 6.2e10);
    const double sign[] = {1, -1, 1, -1};
    for (int i = 0; i < 4; ++i) add(Spot{30.0 + 90 * i, 0.02}, flat, sign[i] * e);
    add(Spot{75, 0.08}, flat, 1e-3);  // the fifth, outside the fit
    alone();
    const Output out = run(0, kLat0, kLon0);
    EXPECT_EQ(out.code, c.code);
    expect_field_at_centre(out, flat);
  }
}

TEST_F(RenovatedTraw, WeightsFallFromTenAtThePointToATenthAtTheFarthest) {
  // Two opposite pairs around the point, at 0.01 and 0.02 degree: weights
  // w1 = 1 / (9.9 / 4 + 0.1) and w2 = 0.1.  dlat is +e on the near pair and
  // -e on the far pair: the plane stays flat and takes the weighted mean,
  // e (w1 - w2) / (w1 + w2), at the point (unit weights would give 0); the
  // residual sum is 8 w1 w2 e^2 / (w1 + w2), q = 1 / W, so
  // var = 4 w1 w2 e^2 / (w1 + w2)^2 * 6.2e10.
  const double w1 = 1 / (9.9 / 4 + 0.1), w2 = 0.1;
  const LinearShift flat{7.3e-4, 0, 0, -4.4e-3, 0, 0};
  const double e = 6e-8;
  add(Spot{30, 0.01}, flat, e);
  add(Spot{210, 0.01}, flat, e);
  add(Spot{120, 0.02}, flat, -e);
  add(Spot{300, 0.02}, flat, -e);
  add(Spot{75, 0.05}, flat, 1e-3);
  alone();
  const Output out = run(0, kLat0, kLon0);
  const double var = 4 * w1 * w2 * e * e / ((w1 + w2) * (w1 + w2)) * 6.2e10;
  ASSERT_GT(var, 0.0001);  // class -2
  ASSERT_LT(var, 0.0004);
  EXPECT_EQ(out.code, -2);
  EXPECT_NEAR(out.lat, kLat0 + flat.lat0 + e * (w1 - w2) / (w1 + w2), 1e-13);
  EXPECT_NEAR(out.lon, kLon0 + flat.lon0, 1e-12);
}

TEST_F(RenovatedTraw, CoincidentPointGivesItsOwnShift) {
  // Within sqrt(2e-7) degree of a common point the result is the input plus
  // that point's shift; of two such points the first in the scan (the lower
  // latitude) counts.
  for (const Spot s : {Spot{20, 0.010}, Spot{110, 0.013}, Spot{200, 0.011}, Spot{290, 0.016}})
    add(s, kPlaneA);
  const double lat = kLat0 + 0.0002, lon = kLon0 + 0.0001;
  add(lat, lon, 8.0e-4, -4.5e-3);
  add(lat + 0.0003, lon, 9.0e-4, -4.6e-3);  // d = 0.0004: also within the limit
  alone();
  const Output out = run(0, lat + 0.0001, lon);
  EXPECT_EQ(out.code, -1);
  EXPECT_NEAR(out.lat, lat + 0.0001 + 8.0e-4, 1e-12);
  EXPECT_NEAR(out.lon, lon - 4.5e-3, 1e-12);
  // Just beyond the limit (south of both) the fit takes over.
  const double south = lat - std::sqrt(2e-7) - 1e-6;
  const Output fit = run(0, south, lon);
  EXPECT_GT(std::fabs(fit.lat - (south + 8.0e-4)), 1e-6);
}

TEST_F(RenovatedTraw, FewerThanFiveCandidatesGiveTheApproximateShift) {
  // Four points only (and none near a second one: the windows grow to
  // 0.3375 degree): the linear shift of the county, class -6.  The shift is
  // evaluated at the input in both directions.
  for (const Spot s : {Spot{20, 0.010}, Spot{110, 0.013}, Spot{200, 0.011}, Spot{290, 0.016}})
    add(s, kPlaneA);
  alone();
  // A fifth point 0.33 degree north is found by the last window (0.3375),
  // one 0.34 degree north by none.
  for (const double north : {0.197, 0.33, 0.34}) {
    SCOPED_TRACE(north);
    auto& x = module_state().extra_points;
    x.count = 4;
    add(Spot{10, north / std::cos(10 / kRho)}, kPlaneA);
    const Output out = run(0, kLat0, kLon0);
    EXPECT_EQ(out.code, north < 0.3375 ? -1 : -6);
    if (north < 0.3375) expect_field_at_centre(out, kPlaneA);
  }
  module_state().extra_points.count = 4;
  const auto approximate = [](double lat, double lon) {
    return approximate_shift(lat / kRho, lon / kRho);
  };
  const Output fwd = run(0, kLat0, kLon0);
  EXPECT_EQ(fwd.code, -6);
  const auto s = approximate(kLat0, kLon0);
  EXPECT_NEAR(fwd.lat, (kLat0 / kRho + s[0]) * kRho, 1e-12);
  EXPECT_NEAR(fwd.lon, (kLon0 / kRho + s[1]) * kRho, 1e-12);

  const Output back = run(1, fwd.lat, fwd.lon);
  EXPECT_EQ(back.code, -6);
  const auto t = approximate(fwd.lat, fwd.lon);
  EXPECT_NEAR(back.lat, (fwd.lat / kRho - t[0]) * kRho, 1e-12);
  EXPECT_NEAR(back.lon, (fwd.lon / kRho - t[1]) * kRho, 1e-12);
}

TEST_F(RenovatedTraw, StartRowNeedsTheLongitudeWindowTheScanDoesNot) {
  // A fifth point 0.41 degree east (0.8 degree of longitude, beyond every
  // window's 0.65): south of the four near points it lies before the start
  // row and is never scanned (four candidates: -6); north of them it is
  // scanned like any row of the band (five candidates: the fit, -1).
  for (const double north : {-0.05, 0.05}) {
    SCOPED_TRACE(north);
    module_state() = ModuleState{};
    for (const Spot s : {Spot{20, 0.010}, Spot{110, 0.013}, Spot{200, 0.011}, Spot{290, 0.016}})
      add(s, kPlaneA);
    const double lat = kLat0 + north, lon = kLon0 + 0.8;
    add(lat, lon, kPlaneA.dlat(lat, lon), kPlaneA.dlon(lat, lon));
    alone();
    EXPECT_EQ(run(0, kLat0, kLon0).code, north < 0 ? -6 : -1);
  }
}

TEST_F(RenovatedTraw, SectorsHoldTwoAndTheOverflowTwoMore) {
  // Five points in one 45-degree sector: the sector keeps the two nearest,
  // the overflow sector the next two, the fifth is dropped: four candidates,
  // the approximate shift.
  for (const Spot s : {Spot{10, 0.010}, Spot{20, 0.012}, Spot{30, 0.014}, Spot{40, 0.016},
                       Spot{25, 0.018}})
    add(s, kPlaneA);
  alone();
  EXPECT_EQ(run(0, kLat0, kLon0).code, -6);

  // With the fifth in the next sector instead there are five candidates, all
  // on one side: the sector selection leaves a gap, and all five (the
  // overflow ones included) are fitted with unit weights.
  module_state() = ModuleState{};
  for (const Spot s : {Spot{10, 0.010}, Spot{20, 0.012}, Spot{30, 0.014}, Spot{40, 0.016},
                       Spot{60, 0.018}})
    add(s, kPlaneA);
  alone();
  const Output out = run(0, kLat0, kLon0);
  EXPECT_EQ(out.code, -11);
  expect_field_at_centre(out, kPlaneA);
}

TEST_F(RenovatedTraw, OneSidedPointsUseTheAllCandidatesFit) {
  // Every point lies north of the point (azimuths 300..60): the four nearest
  // and the sector heads both leave a gap over 185 degrees.  A plane field is
  // reproduced (-11); noise on a point far off in the fit lowers the class
  // but keeps the offset of 10.
  const Spot spots[] = {{330, 0.010}, {20, 0.012}, {50, 0.015}, {310, 0.020},
                        {5, 0.030},   {40, 0.035}, {350, 0.04}};
  for (const Spot s : spots) add(s, kPlaneA);
  alone();
  const Output out = run(0, kLat0, kLon0);
  EXPECT_EQ(out.code, -11);
  expect_field_at_centre(out, kPlaneA);

  module_state() = ModuleState{};
  for (std::size_t i = 0; i < std::size(spots); ++i) add(spots[i], kPlaneA, i == 6 ? 2e-6 : 0.0);
  alone();
  const std::int32_t code = run(0, kLat0, kLon0).code;
  EXPECT_LE(code, -12);
  EXPECT_GE(code, -17);
}

TEST_F(RenovatedTraw, SectorSelectionChoosesTheFourOfTheFit) {
  // In each configuration the four nearest leave a gap, and the sector
  // selection must end with exactly the points that carry plane A (the
  // others lie off it): the result is plane A at the point, class -1.
  // Sectors are named 1..8 by azimuth, heads are their nearest points, RD
  // the distance rank among the points kept.
  struct Config {
    const char* what;
    std::vector<Spot> on_plane, off_plane;
  };
  const Config configs[] = {
      // Heads 10, 60, 100, 220, 290, 350; sector 5 (220) closes a gap of 190
      // between 100 and 290 and is essential, although its own second point
      // (210) is its azimuth neighbour.  Thinning drops 290 (RD 8), then 100
      // (RD 5), never 220 (RD 6); 10 and 350 are kept by the neighbour rule.
      {"thinning", {{10, 0.010}, {350, 0.012}, {60, 0.013}, {220, 0.06}},
       {{30, 0.011}, {100, 0.05}, {290, 0.07}, {210, 0.065}}},
      // Heads 10, 185, 240, 280, 330: sector 1 (10, RD 5) closes the gap
      // across north (185 - 330 + 360 = 215) and is essential; 330 (RD 4)
      // is kept by the neighbour rule (|10 - 280| > 185, no correction
      // across north); 280 (RD 3) is dropped.
      {"essential across north", {{10, 0.03}, {185, 0.010}, {240, 0.011}, {330, 0.013}},
       {{280, 0.012}}},
      // Sector 1 receives 40 (0.035), 35 (0.04), then the nearer 5 (0.034):
      // the newcomer becomes the head, 40 the second, 35 is lost.  The
      // selection then keeps 5, 185, 240, 330 as above.
      {"newcomer heads a full sector", {{5, 0.034}, {185, 0.010}, {240, 0.011}, {330, 0.013}},
       {{40, 0.035}, {35, 0.04}, {280, 0.012}}},
  };
  for (const auto& c : configs) {
    SCOPED_TRACE(c.what);
    module_state() = ModuleState{};
    for (const Spot s : c.on_plane) add(s, kPlaneA);
    for (const Spot s : c.off_plane) add(s, kPlaneA, 4e-5);
    alone();
    const Output out = run(0, kLat0, kLon0);
    EXPECT_EQ(out.code, -1);
    expect_field_at_centre(out, kPlaneA);
  }
}

TEST_F(RenovatedTraw, AllCandidatesVarianceUsesTheMethodsPointFactor) {
  // Six points north of the point, on a 3 x 2 grid (rows 2a = 0.016 apart,
  // columns 2b = 0.02 apart) centred D = 0.03 north: the fit runs on all six
  // with unit weights, Sxx = 6 b^2, Syy = 4 a^2, Sxy = 0.  dlat residuals
  // e (+1 -2 +1 | -1 +2 -1) are orthogonal to the plane: v = 12 e^2, df = 3.
  // The point factor pairs y0^2 with Syy: q = D^2 Syy / det + 1/6 =
  // D^2 / (6 b^2) + 1/6 = 5/3, so var = 4 e^2 * 5/3 * 6.2e10.  (The
  // textbook pairing y0^2 Sxx would give about 2.2 times more, q = 1/W
  // alone 10 times less.)
  const double a = 0.008, b = 0.01, d = 0.03;
  const LinearShift flat{7.3e-4, 0, 0, -4.4e-3, 0, 0};
  struct Case {
    double var;
    std::int32_t code;
  };
  for (const Case c : {Case{0.0003, -12}, Case{0.002, -13}, Case{0.03, -15}}) {
    SCOPED_TRACE(c.var);
    module_state() = ModuleState{};
    const double e = std::sqrt(c.var / (4 * 5.0 / 3 * 6.2e10));
    const double pattern[2][3] = {{1, -2, 1}, {-1, 2, -1}};
    for (int col = 0; col < 2; ++col)
      for (int row = 0; row < 3; ++row) {
        const double lat = kLat0 + d + a * (row - 1);
        const double lon = kLon0 + b * (2 * col - 1) / kCos0;
        add(lat, lon, flat.dlat(lat, lon) + e * pattern[col][row], flat.dlon(lat, lon));
      }
    alone();
    const Output out = run(0, kLat0, kLon0);
    EXPECT_EQ(out.code, c.code);
    expect_field_at_centre(out, flat);
  }
}

TEST_F(RenovatedTraw, PointsOnOneLineGiveTheApproximateShift) {
  // The four nearest lie on the meridian through the point (two of them at
  // the same azimuth): no plane is determined, so no fit is delivered; the
  // approximate shift comes with class -6.  A hundredth of the spread off
  // the line is a sound fit again.
  for (const double off : {0.0, 3e-4}) {
    SCOPED_TRACE(off);
    module_state() = ModuleState{};
    for (const double d : {0.010, 0.015, -0.011, -0.016}) {
      const double lat = kLat0 + d, lon = kLon0 + (d == 0.015 ? off / kCos0 : 0.0);
      add(lat, lon, kPlaneA.dlat(lat, lon), kPlaneA.dlon(lat, lon));
    }
    add(Spot{90, 0.08}, kPlaneA, 1e-4);
    alone();
    const Output out = run(0, kLat0, kLon0);
    ASSERT_TRUE(std::isfinite(out.lat) && std::isfinite(out.lon));
    if (off == 0) {
      EXPECT_EQ(out.code, -6);
    } else {
      EXPECT_GE(out.code, -5);
      expect_field_at_centre(out, kPlaneA);
    }
  }
}

TEST_F(RenovatedTraw, NoCommonPointsAndOutsideTheCounty) {
  // Extra points alone with none stored: 20, outputs untouched.
  alone();
  double lat_out = 1, lon_out = 2;
  std::int32_t status = 7, count = 7;
  double p1 = 7, p2 = 7;
  char p3[8] = {}, names[160] = {};
  PassThrough pass{&status, &p1, &p2, p3, &count, names};
  EXPECT_EQ(traw(0, kLat0 / kRho, kLon0 / kRho, lat_out, lon_out, pass), 20);
  EXPECT_EQ(lat_out, 1);
  EXPECT_EQ(lon_out, 2);
  EXPECT_EQ(module_state().extra_mode, kExtraAlone);

  // Outside the county (and for input that is not a number): 19, untouched.
  for (const double lat : {61.0, std::nan("")}) {
    module_state() = ModuleState{};
    EXPECT_EQ(traw(0, lat / kRho, kLon0 / kRho, lat_out, lon_out, pass), 19);
    EXPECT_EQ(traw(1, lat / kRho, kLon0 / kRho, lat_out, lon_out, pass), 19);
    EXPECT_EQ(lat_out, 1);
    EXPECT_EQ(lon_out, 2);
  }
}

TEST_F(RenovatedTraw, ExtraPointsStayInForceForEveryCall) {
  // The working table is rebuilt at every call; the mode and the count come
  // back as they were, so the second call sees the same points.
  for (const Spot s : {Spot{20, 0.010}, Spot{110, 0.013}, Spot{200, 0.011}, Spot{290, 0.016},
                       Spot{60, 0.05}})
    add(s, kPlaneA);
  for (const std::int16_t mode : {kExtraAlone, kExtraAdded}) {
    module_state().extra_mode = mode;
    const Output first = run(0, kLat0, kLon0);
    EXPECT_EQ(module_state().extra_mode, mode);
    EXPECT_EQ(module_state().extra_points.count, 5);
    const Output second = run(0, kLat0, kLon0);
    EXPECT_EQ(second.code, first.code);
    EXPECT_EQ(second.lat, first.lat);
    EXPECT_EQ(second.lon, first.lon);
  }
}

TEST_F(RenovatedTraw, BackwardInvertsForwardOnAHandBuiltTable) {
  // A sheared grid of points 0.02 degree apart carrying plane A plus a gentle
  // curvature (1e-5 per square degree, 4e-9 degree over a grid cell, so that
  // the choice of points matters a little): backward at the forward result
  // returns the start to 1e-8 degree.  The backward search runs at the
  // estimated MRB 1948 position, here within about 3e-6 degree of the start.
  const auto curved = [](double lat, double lon, bool for_lat) {
    const double a = lat - kLat0, b = (lon - kLon0) * kCos0;
    return (for_lat ? kPlaneA.dlat(lat, lon) : kPlaneA.dlon(lat, lon)) + 1e-5 * (a * a - a * b);
  };
  for (int i = -5; i <= 5; ++i)
    for (int j = -5; j <= 5; ++j) {
      const double lat = kLat0 + 0.021 * i + 0.003 * j;
      const double lon = kLon0 + (0.019 * j - 0.002 * i) / kCos0;
      add(lat, lon, curved(lat, lon, true), curved(lat, lon, false));
    }
  alone();
  int checked = 0;
  for (int k = 0; k < 60; ++k) {
    const double lat = kLat0 - 0.06 + 0.002 * k, lon = kLon0 + (0.07 - 0.0023 * k) / kCos0;
    const Output fwd = run(0, lat, lon);
    ASSERT_LE(fwd.code, -1);
    const Output back = run(1, fwd.lat, fwd.lon);
    ASSERT_LE(back.code, -1);
    if (fwd.code < -5 || back.code < -5) continue;
    ++checked;
    EXPECT_NEAR(back.lat, lat, 1e-8) << k;
    EXPECT_NEAR(back.lon, lon, 1e-8) << k;
  }
  EXPECT_GT(checked, 50);
}

TEST(RenovatedTrawBuiltIn, SouthEdgeOfTheCountyGetsTheApproximateShift) {
  // 57.85 N, 5.5 E lies in the county area but more than 0.3375 degree south
  // of the southernmost built-in point (58.29 N): no window holds five
  // points, so the county's linear shift is applied, class -6.
  module_state() = ModuleState{};
  std::int32_t status = 0, count = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[8] = {}, names[160] = {};
  PassThrough pass{&status, &pass1, &pass2, pass3, &count, names};
  const double lat = 57.85 / kRho, lon = 5.5 / kRho;
  double lat_out = 0, lon_out = 0;
  EXPECT_EQ(traw(0, lat, lon, lat_out, lon_out, pass), -6);
  const auto s = approximate_shift(lat, lon);
  EXPECT_EQ(lat_out, lat + s[0]);
  EXPECT_EQ(lon_out, lon + s[1]);
}

TEST(RenovatedTrawBuiltIn, BackwardInvertsForwardOverTheCounty) {
  // A grid over the county on the built-in points.  Wherever both legs give
  // class -1..-5 the start comes back to 1e-8 degree, except where the
  // backward search, run at the estimated MRB 1948 position (centimetres to
  // decimetres off the start on this table), chooses other common points
  // than the forward one: the plane jumps there, and the method's
  // arithmetic cannot reach 1e-8 on such a boundary.  Measured on this grid:
  // median 1.2e-10, 99th percentile 3.7e-10, and one point in about 13000 at
  // 6.4e-8 degree (58.977 N, 5.7065 E: the estimate lies 10 cm east of the
  // start, across the boundary between classes -2 and -3).  The test holds
  // every point to 1e-7 and allows boundary points beyond 1e-8 only as
  // rarely as that.
  module_state() = ModuleState{};
  std::int32_t status = 0, count = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[8] = {}, names[160] = {};
  PassThrough pass{&status, &pass1, &pass2, pass3, &count, names};
  int checked = 0, beyond = 0, inside = 0;
  for (double lat = 57.8; lat <= 60.0; lat += 0.0107)
    for (double lon = 4.2; lon <= 7.5; lon += 0.0131) {
      double e_lat = 0, e_lon = 0, m_lat = 0, m_lon = 0;
      const std::int32_t f = traw(0, lat / kRho, lon / kRho, e_lat, e_lon, pass);
      if (f == 19) continue;
      ++inside;
      ASSERT_LE(f, -1);
      const std::int32_t b = traw(1, e_lat, e_lon, m_lat, m_lon, pass);
      ASSERT_LE(b, 0);
      if (f < -5 || b < -5) continue;
      ++checked;
      const double error = std::max(std::fabs(m_lat * kRho - lat), std::fabs(m_lon * kRho - lon));
      EXPECT_LT(error, 1e-7) << lat << " " << lon;
      if (error > 1e-8) ++beyond;
    }
  EXPECT_GT(inside, 30000);
  EXPECT_GT(checked, 12000);
  EXPECT_LE(beyond, checked / 5000);
}

}  // namespace
}  // namespace fylk

