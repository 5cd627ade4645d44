// Range check of the chain, the local plane similarity and the axis and zone
// finding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "finnakse.hpp"
#include "helmre.hpp"
#include "styr.hpp"

namespace fylk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CheckInputRange, BoundsOfEverySystemType) {
  struct Case {
    std::int32_t type, zone;
    double n, e, h;
    std::int32_t code;
  };
  const Case cases[] = {
      {1, 0, 6400000, -6400000, -6400000, 0},   // types 1 and 8: a cube, no height rule
      {8, 0, 0, 0, -6400000, 0},
      {8, 0, 0, 0, -6400000.001, 19},
      {2, 0, 1.56, 3.142, 25000, 0},             // bounds inclusive
      {6, 0, -1.56, -3.142, -500, 0},
      {2, 0, 1.5600001, 0, 0, 19},
      {6, 0, 1.0, 3.1421, 0, 19},
      {2, 0, 1.0, 0.1, 25000.001, 19},
      {3, 32, 0, 4500000, 0, 0},                 // w = 4000000 at n = 0
      {3, 32, 0, 4500000.001, 0, 19},
      {7, 32, 0, -3500000, 0, 0},
      {3, 32, 10000000, 500000, 0, 0},           // |n'| = 1e7: only e = 500000
      {3, 32, 10000000, 500000.001, 0, 19},
      {7, 33, 16000000, 1500000, 0, 0},          // southern form: n' = 6000000, w = 2560000
      {7, 33, 16000000, 3060000.001, 0, 19},
      {3, 32, 20000000.001, 500000, 0, 19},
      {4, 0, 300000, 0, 0, 19},                  // axis 0 and 9 are no axes
      {4, 9, 1200000, 0, 0, 19},
      {4, 1, -30000, 410000, 0, 0},
      {4, 1, 816000.001, 0, 0, 19},
      {4, 8, 1114000, -740000, 0, 0},
      {4, 8, 1113999.999, 0, 0, 19},
      {5, 0, 1.0, 0.58, 10000, 0},               // type 5 has its own height limit
      {5, 0, 1.25, 0.07, 10000.001, 19},
      {5, 0, 0.99, 0.1, 0, 19},
      {9, 0, 0, 0, 0, 19},
      {0, 0, 0, 0, 0, 19},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_input_range(c.type, c.zone, c.n, c.e, c.h), c.code)
        << "type " << c.type << " zone " << c.zone << " (" << c.n << ", " << c.e << ", " << c.h
        << ")";
}

TEST(CheckInputRange, NonFiniteValuesNeverPass) {
  for (std::int32_t type = 1; type <= 8; ++type) {
    const std::int32_t zone = type == 4 ? 1 : 32;
    const double n = type == 4 ? 300000 : (type == 2 || type == 5 || type == 6) ? 1.1 : 0;
    const double e = type == 3 || type == 7 ? 500000 : (type == 2 || type == 5 || type == 6) ? 0.1 : 0;
    ASSERT_EQ(check_input_range(type, zone, n, e, 0), 0) << type;
    for (double bad : {kNaN, kInf, -kInf}) {
      EXPECT_EQ(check_input_range(type, zone, bad, e, 0), 19) << type;
      EXPECT_EQ(check_input_range(type, zone, n, bad, 0), 19) << type;
      EXPECT_EQ(check_input_range(type, zone, n, e, bad), 19) << type;
    }
  }
}

// The window growth of the similarity fit step by step, as a reference for
// the fit's shortcut over windows that cannot hold four points.
PlanePoint stepwise_reference(double x, double y, std::int16_t direction);

TEST(Helmre, FarPositionsGetTheResultOfTheStepwiseWindowGrowth) {
  // Positions within the first window and up to 2000 km away, both ways.
  const double positions[][2] = {{500000000, 50000000},    {466705373, -48153626},
                                 {300000000, -200000000},  {900000000, 600000000},
                                 {-1500000000, 200000000}, {520000000, 2000000000}};
  for (const auto& p : positions) {
    for (std::int16_t direction : {1, 2}) {
      const PlanePoint got = helmre(p[0], p[1], direction);
      const PlanePoint want = stepwise_reference(p[0], p[1], direction);
      EXPECT_EQ(got.x, want.x) << p[0] << " " << p[1] << " dir " << direction;
      EXPECT_EQ(got.y, want.y) << p[0] << " " << p[1] << " dir " << direction;
    }
  }
}

TEST(Helmre, FitReproducesTheMeansAndIsNotAnInterpolation) {
  // Points 27 and 29..33 are identical in both systems, but the fit over a
  // window holding other points does not return a stored point exactly.
  const PlanePoint p1 = helmre(466705373, -48153626, 2);
  EXPECT_NE(p1.x, 466701635);
  EXPECT_NEAR(p1.x, 466701635, 5000);  // within 5 m of the stored axis-1 value
  EXPECT_NEAR(p1.y, -48153700, 5000);

  // Direction 1 then 2 returns the start (same selection on both ways here).
  const PlanePoint there = helmre(520000000, 100000000, 1);
  const PlanePoint back = helmre(there.x, there.y, 2);
  EXPECT_NEAR(back.x, 520000000, 1.0);
  EXPECT_NEAR(back.y, 100000000, 1.0);
}

TEST(Helmre, NonFiniteOrAbsurdPositionsGiveNaN) {
  for (const auto& p : {PlanePoint{kNaN, 0}, PlanePoint{0, kInf}, PlanePoint{-kInf, 0},
                        PlanePoint{1e300, 0}, PlanePoint{0, -2e15}}) {
    const PlanePoint got = helmre(p.x, p.y, 2);
    EXPECT_TRUE(std::isnan(got.x) && std::isnan(got.y)) << p.x << " " << p.y;
  }
  // The largest accepted position still converts to a finite value.
  const PlanePoint far = helmre(1e15, -1e15, 1);
  EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.y));
}

TEST(FinnAkse, LimitsBelongToTheWesternAxis) {
  const double limit12 = -0.06108652427792549;
  struct Case {
    double lon;
    std::int32_t axis_in, axis_out;
  };
  const Case cases[] = {
      {limit12, 0, 1},
      {std::nextafter(limit12, 1.0), 0, 2},
      {-1.0, 0, 1},            // west of every axis
      {1.0, 0, 8},             // east of every axis
      {kNaN, 0, 1},            // a NaN falls into axis 1
      {0.0, 0, 3},
      {0.28361600637435913, 0, 7},
      {std::nextafter(0.28361600637435913, 1.0), 0, 8},
      {-0.07, -1, 2},          // axis 1: the neighbour is 2 on either side
      {-0.09, -1, 2},
      {0.5, -1, 7},            // axis 8: the neighbour is 7
      {0.0, -5, 2},            // on the central meridian of axis 3: west
      {1e-9, -5, 4},
      {0.0, 6, 6},             // a positive axis is kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(finn_akse(c.lon, c.axis_in), c.axis_out) << c.lon << " " << c.axis_in;
}

TEST(FinnSone, ZoneBordersBelongToTheWesternZone) {
  const double deg = M_PI / 180;
  struct Case {
    double lon;
    std::int32_t zone_in, zone_out;
  };
  const Case cases[] = {
      {M_PI / 15, 0, 32},           // 12 deg: still zone 32
      {12.000001 * deg, 0, 33},
      {3 * deg, 0, 32},             // zone 31 and west are clamped to 32
      {-5 * deg, 0, 32},
      {40 * deg, 0, 36},
      {10 * deg, -1, 33},           // zone 32: the neighbour is 33
      {8 * deg, -1, 33},
      {34 * deg, -1, 35},           // zone 36: the neighbour is 35
      {16 * deg, -1, 34},           // east of 15 deg in zone 33
      {14 * deg, -1, 32},
      {14 * deg, 35, 35},
      {kNaN, 0, 32},
      {1e300, 0, 36},
  };
  for (const auto& c : cases)
    EXPECT_EQ(finn_sone(c.lon, c.zone_in), c.zone_out) << c.lon / deg << " " << c.zone_in;
}

TEST(CountyAxis, ChoosesBetweenTheCountysTwoAxes) {
  const double deg = M_PI / 180;
  EXPECT_EQ(county_axis(-5 * deg, 0), 1);
  EXPECT_EQ(county_axis(-5 * deg, -1), 2);
  EXPECT_EQ(county_axis(-3 * deg, 0), 2);
  EXPECT_EQ(county_axis(-3 * deg, -1), 1);
  EXPECT_EQ(county_axis(-3 * deg, 1), 1);
  EXPECT_EQ(county_axis(-0.06108652427792549, 0), 1);
}

// The design's window growth, literally: 30 km and then 10 km steps.
PlanePoint stepwise_reference(double x, double y, std::int16_t direction) {
  // A literal transcription of the window growth and the fit, on its own
  // copy of the 33 common points.
  static const double table[33][4] = {
      {466705373, -48153626, 466701635, -48153700}, {484660169, -25619241, 484657067, -25619586},
      {498350010, -3458791, 498347474, -3459146},   {471838719, 4726523, 471836094, 4726808},
      {449321576, -13927099, 449318468, -13926568}, {449295913, 5071197, 449293253, 5072047},
      {520916965, 13390228, 520914861, 13389624},   {524120583, 42141581, 524118993, 42141111},
      {487828471, 37410295, 487826492, 37410489},   {464746571, 29448110, 464744408, 29448730},
      {435278484, 16890717, 435276138, 16891952},   {443875283, 48844547, 443873627, 48845619},
      {571354902, 88714688, 571354572, 88714168},   {551888156, 60312996, 551887189, 60312292},
      {550714163, 95268005, 550713559, 95267763},   {528844270, 80116663, 528843268, 80116459},
      {489693098, 110950938, 489692335, 110951059}, {499568900, 93167340, 499567847, 93167513},
      {500105319, 60935807, 500103816, 60935888},   {466617103, 63989979, 466615506, 63990436},
      {467267515, 87638902, 467266438, 87639655},   {440471798, 81475316, 440470584, 81476422},
      {578931143, 111528479, 578931141, 111528477}, {543692833, 154938297, 543692833, 154938295},
      {501655898, 138111263, 501655545, 138111306}, {520774114, 111203295, 520773466, 111203357},
      {449030950, 133028745, 449030950, 133028745}, {510266670, 188564428, 510266669, 188564428},
      {485335788, 166711601, 485335788, 166711601}, {619487012, 135784619, 619487012, 135784619},
      {580054736, 155714299, 580054736, 155714299}, {556910957, 197298358, 556910957, 197298358},
      {598515480, 106123281, 598515480, 106123281}};
  double w = 30000000;
  double xs[33], ys[33], xt[33], yt[33];
  int n = 0;
  for (;;) {
    n = 0;
    for (const auto& p : table) {
      if (p[0] - (x - w) >= 0 && p[0] - (x + w) <= 0 && p[1] - (y - w) >= 0 &&
          p[1] - (y + w) <= 0) {
        const bool to_axis = direction == 2;
        xs[n] = to_axis ? p[0] : p[2];
        ys[n] = to_axis ? p[1] : p[3];
        xt[n] = to_axis ? p[2] : p[0];
        yt[n] = to_axis ? p[3] : p[1];
        ++n;
      }
    }
    if (n >= 4) break;
    w += 10000000;
  }
  double mxs = 0, mys = 0, mxt = 0, myt = 0;
  for (int i = 0; i < n; ++i) mxs += xs[i], mys += ys[i], mxt += xt[i], myt += yt[i];
  mxs /= n, mys /= n, mxt /= n, myt /= n;
  double s1 = 0, s2 = 0, s3 = 0;
  for (int i = 0; i < n; ++i) {
    const double dxs = xs[i] - mxs, dys = ys[i] - mys, dxt = xt[i] - mxt, dyt = yt[i] - myt;
    s1 += dxs * dxt + dys * dyt;
    s2 += dxs * dyt - dys * dxt;
    s3 += dxs * dxs + dys * dys;
  }
  const double a = s1 / s3, b = s2 / s3;
  const double tx = mxt - a * mxs + b * mys, ty = myt - b * mxs - a * mys;
  return {a * x - b * y + tx, b * x + a * y + ty};
}

}  // namespace
}  // namespace fylk
