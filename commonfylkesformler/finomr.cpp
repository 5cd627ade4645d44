// The county area test: is a point inside the county polygon?
//
// Method.  The polygon has six edges (seven vertices, the last equal to the
// first).  A bounding box rejects far points first; then a ray is cast
// westwards from the point and the edges that strictly straddle the point's
// latitude and pass west of it are counted: an odd count means inside.  An
// edge whose end lies exactly on the point's latitude does not count, so a
// point on the latitude of a vertex sees neither edge that meets there.
//
// Values.  The vertices and the box bounds are the single-precision values of
// their four-decimal figures, widened to double (57.7580 is held as
// 57.757999420166016); the comparisons use those widened values.  The
// conversion from radians uses 57.29577951, the factor of this test.  The box
// reaches a little below the lowest vertex (57.7574 against 57.7580).
//
// The test keeps no state and has no failure: every input gives +1 or -1; a
// NaN or infinite coordinate lies outside.
#include <array>
#include <cstdint>

#include "county_formula.hpp"
#include "export.hpp"

namespace fylk {

namespace {

constexpr double kDegPerRadAreaTest = 57.29577951;

struct Vertex {
  double lat;
  double lon;
};

constexpr double widen(float value) { return static_cast<double>(value); }

constexpr std::array<Vertex, 7> kCountyPolygon{{
    {widen(57.7580f), widen(5.4014f)},
    {widen(57.8045f), widen(6.5406f)},
    {widen(59.8194f), widen(7.5287f)},
    {widen(59.9862f), widen(6.1801f)},
    {widen(59.4181f), widen(4.1569f)},
    {widen(58.0154f), widen(4.4139f)},
    {widen(57.7580f), widen(5.4014f)},
}};

constexpr double kBoxLonMin = widen(4.1569f);
constexpr double kBoxLonMax = widen(7.5287f);
constexpr double kBoxLatMax = widen(59.9862f);
constexpr double kBoxLatMin = widen(57.7574f);

// The answer starts outside (-1) and changes sign at every edge that passes
// west of the point, so an odd number of crossings gives +1, inside.
constexpr std::int32_t kOutside = -1;

// finomr2 answers with the polygon instead of a test below this latitude.
constexpr double kPolygonRequestLat = 0.001;

}  // namespace

std::int32_t finomr(double lat, double lon) {
  const double la = lat * kDegPerRadAreaTest;
  const double lo = lon * kDegPerRadAreaTest;
  // Written as "not inside the box" so that a NaN coordinate is outside.
  if (!(lo >= kBoxLonMin && lo <= kBoxLonMax && la <= kBoxLatMax && la >= kBoxLatMin))
    return kOutside;

  std::int32_t inside = kOutside;
  double a = la - kCountyPolygon[0].lat;
  for (std::size_t i = 0; i + 1 < kCountyPolygon.size(); ++i) {
    const Vertex& from = kCountyPolygon[i];
    const Vertex& to = kCountyPolygon[i + 1];
    const double b = la - to.lat;
    if ((a < 0.0 || b < 0.0) && (a > 0.0 || b > 0.0)) {
      const double d = from.lat - to.lat;
      if (d != 0.0) {
        const double e = lo - from.lon + (to.lon - from.lon) * a / d;
        if (e > 0.0) inside = -inside;
      }
    }
    a = b;
  }
  return inside;
}

}  // namespace fylk

FYLK_EXPORT void finomr(const double* lat, const double* lon, int32_t* inside) {
  *inside = fylk::finomr(*lat, *lon);
}
FYLK_EXPORT_ALIAS(finomr);

FYLK_EXPORT void finomr2(const double* lat, const double* lon, int32_t* inside, double* poly_lat,
                         double* poly_lon, int32_t* nvert) {
  if (*lat < fylk::kPolygonRequestLat) {
    for (std::size_t i = 0; i < fylk::kCountyPolygon.size(); ++i) {
      poly_lat[i] = fylk::kCountyPolygon[i].lat;
      poly_lon[i] = fylk::kCountyPolygon[i].lon;
    }
    *nvert = static_cast<int32_t>(fylk::kCountyPolygon.size());
    return;
  }
  *inside = fylk::finomr(*lat, *lon);
}
FYLK_EXPORT_ALIAS(finomr2);
