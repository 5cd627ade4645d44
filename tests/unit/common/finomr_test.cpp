// The county area test: the polygon's edges, the bounding box, the vertex
// latitudes that no edge counts, and the polygon answer of finomr2.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "county_formula.hpp"
#include "fylk.h"

namespace fylk {
namespace {

constexpr double kFactor = 57.29577951;  // the area test's degrees per radian
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The polygon as its single-precision figures (the test's own copy).
struct Vertex {
  double lat, lon;
};
const Vertex kPolygon[7] = {
    {57.7580f, 5.4014f}, {57.8045f, 6.5406f}, {59.8194f, 7.5287f}, {59.9862f, 6.1801f},
    {59.4181f, 4.1569f}, {58.0154f, 4.4139f}, {57.7580f, 5.4014f},
};

// A radian value whose product with the area test's factor is exactly deg.
double radians_exactly(double deg) {
  double x = deg / kFactor;
  for (int step = 0; step < 64; ++step) {
    if (x * kFactor == deg) return x;
    x = std::nextafter(x, x * kFactor < deg ? kInf : -kInf);
  }
  ADD_FAILURE() << "no radian value gives " << deg;
  return x;
}

std::int32_t area(double lat_deg, double lon_deg) {
  return finomr(lat_deg / kFactor, lon_deg / kFactor);
}

TEST(AreaTest, EveryEdgeSeparatesInsideFromOutside) {
  // Just inside and just outside the middle of each edge (1e-5 degrees along
  // the normal; the polygon runs counterclockwise in (lon, lat), so inside
  // lies to the left of each edge).
  for (int i = 0; i < 6; ++i) {
    const Vertex a = kPolygon[i], b = kPolygon[i + 1];
    const double mlat = (a.lat + b.lat) / 2, mlon = (a.lon + b.lon) / 2;
    const double dlat = b.lat - a.lat, dlon = b.lon - a.lon;
    const double len = std::hypot(dlat, dlon);
    const double nlat = dlon / len * 1e-5, nlon = -dlat / len * 1e-5;  // to the left
    EXPECT_EQ(area(mlat + nlat, mlon + nlon), 1) << "edge " << i + 1;
    EXPECT_EQ(area(mlat - nlat, mlon - nlon), -1) << "edge " << i + 1;
  }
}

TEST(AreaTest, BoxVerticesAndNonNumbers) {
  struct Case {
    double lat, lon;  // radians
    std::int32_t inside;
    const char* what;
  };
  const Case cases[] = {
      {59.0 / kFactor, 6.0 / kFactor, 1, "middle of the county"},
      {58.27 / kFactor, 6.42 / kFactor, 1, "the southernmost common point"},
      {60.5 / kFactor, 6.0 / kFactor, -1, "north of the box"},
      {59.0 / kFactor, 4.0 / kFactor, -1, "west of the box"},
      {59.0 / kFactor, 7.6 / kFactor, -1, "east of the box"},
      // Inside the box (its southern bound 57.7574 lies below the lowest
      // vertex) but south of every edge.
      {57.7577 / kFactor, 5.4 / kFactor, -1, "between box bound and lowest vertex"},
      // On the latitude of vertex 4: the two edges meeting there have an end
      // on the point's latitude and do not count; no other edge reaches it.
      {radians_exactly(59.98619842529297), 6.1801 / kFactor, -1, "vertex 4 latitude, at it"},
      {radians_exactly(59.98619842529297), 6.0 / kFactor, -1, "vertex 4 latitude, west"},
      // A hair south of vertex 4, the point is inside.
      {radians_exactly(59.98619842529297) - 1e-9, 6.1801 / kFactor, 1, "below vertex 4"},
      // The box bounds themselves pass (only beyond them fails); the polygon
      // then decides.
      {radians_exactly(59.41809844970703), radians_exactly(4.156899929046631), -1,
       "vertex 5 itself"},
      {radians_exactly(59.41809844970703), radians_exactly(4.156899929046631) + 1e-6, -1,
       "vertex 5 latitude, east of it"},
      {kNaN, 0.1, -1, "NaN latitude"},
      {1.03, kNaN, -1, "NaN longitude"},
      {kInf, 0.1, -1, "infinite latitude"},
      {1.03, -kInf, -1, "infinite longitude"},
  };
  for (const auto& c : cases) EXPECT_EQ(finomr(c.lat, c.lon), c.inside) << c.what;
}

TEST(AreaTest, ExportsAnswerLikeTheInternalTest) {
  const double lats[] = {58.5, 59.0, 59.95, 57.76, kNaN};
  const double lons[] = {4.2, 5.5, 6.5, 7.5, kNaN};
  for (double la : lats) {
    for (double lo : lons) {
      const double lat = la / kFactor, lon = lo / kFactor;
      std::int32_t inside = 7;
      ::finomr(&lat, &lon, &inside);
      EXPECT_EQ(inside, finomr(lat, lon)) << la << " " << lo;
      double poly_lat[7] = {1, 1, 1, 1, 1, 1, 1}, poly_lon[7] = {2, 2, 2, 2, 2, 2, 2};
      std::int32_t nvert = 3, inside2 = 7;
      ::finomr2(&lat, &lon, &inside2, poly_lat, poly_lon, &nvert);
      EXPECT_EQ(inside2, inside);
      EXPECT_EQ(nvert, 3);  // a point test leaves the polygon outputs alone
      EXPECT_EQ(poly_lat[0], 1.0);
      EXPECT_EQ(poly_lon[6], 2.0);
    }
  }
}

TEST(AreaTest, Finomr2AnswersWithThePolygonBelowOneMilliradian) {
  for (double lat : {0.0, -1.0, 0.000999, -kInf}) {
    const double lon = 0.1;
    double poly_lat[7] = {}, poly_lon[7] = {};
    std::int32_t nvert = 0, inside = 42;
    ::finomr2(&lat, &lon, &inside, poly_lat, poly_lon, &nvert);
    EXPECT_EQ(nvert, 7);
    EXPECT_EQ(inside, 42) << "inside is not written";
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(poly_lat[i], kPolygon[i].lat) << i;
      EXPECT_EQ(poly_lon[i], kPolygon[i].lon) << i;
    }
  }
  EXPECT_EQ(kPolygon[0].lat, 57.757999420166016);  // the widened single-precision value
  EXPECT_EQ(kPolygon[3].lat, 59.98619842529297);

  const double lat = 0.001, lon = 0.1;  // from 0.001 on, a point is tested
  double poly_lat[7] = {}, poly_lon[7] = {};
  std::int32_t nvert = 0, inside = 42;
  ::finomr2(&lat, &lon, &inside, poly_lat, poly_lon, &nvert);
  EXPECT_EQ(inside, -1);
  EXPECT_EQ(nvert, 0);
}

}  // namespace
}  // namespace fylk
