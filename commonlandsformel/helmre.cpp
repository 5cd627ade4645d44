// helmre: four-parameter Helmert (plane similarity) transformation between
// the local plane system of the county and MRB 1948 axis 1.
//
// Method: at every call the similarity x' = a x - b y + tx, y' = b x + a y + ty
// is fitted by least squares on the common points that lie in a square window
// around the position (half-width 30 km, grown by 10 km until it holds at
// least 4 points), the window always tested on the local coordinates.  The 33
// common points are held in millimetres; so are the arguments.
//
// Far from the points the window would grow step by step without end for a
// non-finite position and for a very long time for an absurd one.  The
// windows that cannot hold four points are therefore skipped in one jump
// (the window sequence and thus the result stay those of the step-by-step
// growth), growth stops once every point lies in the window, and positions
// that are not finite or lie beyond 1e15 mm give NaN.
#include "helmre.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace fylk {
namespace {

struct LocalCommonPoint {
  double local_x, local_y;  // local plane system, axis-1 form (mm)
  double axis_x, axis_y;    // MRB 1948 axis 1 (mm)
};

// Points 27 and 29 to 33 have identical coordinates in both systems.
constexpr std::array<LocalCommonPoint, 33> kLocalCommonPoints{{
    {466705373, -48153626, 466701635, -48153700},
    {484660169, -25619241, 484657067, -25619586},
    {498350010, -3458791, 498347474, -3459146},
    {471838719, 4726523, 471836094, 4726808},
    {449321576, -13927099, 449318468, -13926568},
    {449295913, 5071197, 449293253, 5072047},
    {520916965, 13390228, 520914861, 13389624},
    {524120583, 42141581, 524118993, 42141111},
    {487828471, 37410295, 487826492, 37410489},
    {464746571, 29448110, 464744408, 29448730},
    {435278484, 16890717, 435276138, 16891952},
    {443875283, 48844547, 443873627, 48845619},
    {571354902, 88714688, 571354572, 88714168},
    {551888156, 60312996, 551887189, 60312292},
    {550714163, 95268005, 550713559, 95267763},
    {528844270, 80116663, 528843268, 80116459},
    {489693098, 110950938, 489692335, 110951059},
    {499568900, 93167340, 499567847, 93167513},
    {500105319, 60935807, 500103816, 60935888},
    {466617103, 63989979, 466615506, 63990436},
    {467267515, 87638902, 467266438, 87639655},
    {440471798, 81475316, 440470584, 81476422},
    {578931143, 111528479, 578931141, 111528477},
    {543692833, 154938297, 543692833, 154938295},
    {501655898, 138111263, 501655545, 138111306},
    {520774114, 111203295, 520773466, 111203357},
    {449030950, 133028745, 449030950, 133028745},
    {510266670, 188564428, 510266669, 188564428},
    {485335788, 166711601, 485335788, 166711601},
    {619487012, 135784619, 619487012, 135784619},
    {580054736, 155714299, 580054736, 155714299},
    {556910957, 197298358, 556910957, 197298358},
    {598515480, 106123281, 598515480, 106123281},
}};

constexpr double kFirstHalfWidth = 30000000.0;  // 30 km
constexpr double kHalfWidthStep = 10000000.0;   // 10 km
constexpr int kMinPoints = 4;
constexpr double kLargestPosition = 1e15;       // mm

struct Selection {
  int count = 0;
  std::array<double, 33> xs{}, ys{}, xt{}, yt{};
};

Selection select_points(double x, double y, double w, std::int16_t direction) {
  Selection sel;
  for (const auto& p : kLocalCommonPoints) {
    if (p.local_x - (x - w) >= 0 && p.local_x - (x + w) <= 0 && p.local_y - (y - w) >= 0 &&
        p.local_y - (y + w) <= 0) {
      const bool to_axis = direction == 2;
      sel.xs[sel.count] = to_axis ? p.local_x : p.axis_x;
      sel.ys[sel.count] = to_axis ? p.local_y : p.axis_y;
      sel.xt[sel.count] = to_axis ? p.axis_x : p.local_x;
      sel.yt[sel.count] = to_axis ? p.axis_y : p.local_y;
      ++sel.count;
    }
  }
  return sel;
}

// The window half-width from which the step-by-step growth is resumed: the
// largest window of the sequence 30 km + k 10 km that lies at least two steps
// inside the distance of the fourth-nearest point, so that it cannot hold
// four points.
double resume_half_width(double x, double y) {
  std::array<double, 33> dist{};
  for (std::size_t i = 0; i < kLocalCommonPoints.size(); ++i) {
    const auto& p = kLocalCommonPoints[i];
    dist[i] = std::max(std::fabs(p.local_x - x), std::fabs(p.local_y - y));
  }
  std::nth_element(dist.begin(), dist.begin() + (kMinPoints - 1), dist.end());
  const double steps = std::floor((dist[kMinPoints - 1] - kFirstHalfWidth) / kHalfWidthStep) - 2;
  return steps > 0 ? kFirstHalfWidth + steps * kHalfWidthStep : kFirstHalfWidth;
}

double largest_distance(double x, double y) {
  double d = 0;
  for (const auto& p : kLocalCommonPoints)
    d = std::max({d, std::fabs(p.local_x - x), std::fabs(p.local_y - y)});
  return d;
}

}  // namespace

PlanePoint helmre(double x, double y, std::int16_t direction) {
  if (!(std::fabs(x) <= kLargestPosition && std::fabs(y) <= kLargestPosition)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }

  double w = resume_half_width(x, y);
  const double all_inside = largest_distance(x, y);
  Selection sel = select_points(x, y, w, direction);
  while (sel.count < kMinPoints) {
    if (w > all_inside) {
      // Every point lies in the window; take them all.
      sel = select_points(x, y, std::numeric_limits<double>::infinity(), direction);
      break;
    }
    w += kHalfWidthStep;
    sel = select_points(x, y, w, direction);
  }

  const int n = sel.count;
  double sxs = 0, sys = 0, sxt = 0, syt = 0;
  for (int i = 0; i < n; ++i) {
    sxs += sel.xs[i];
    sys += sel.ys[i];
    sxt += sel.xt[i];
    syt += sel.yt[i];
  }
  const double mxs = sxs / n, mys = sys / n, mxt = sxt / n, myt = syt / n;

  double s1 = 0, s2 = 0, s3 = 0;
  for (int i = 0; i < n; ++i) {
    const double dxs = sel.xs[i] - mxs, dys = sel.ys[i] - mys;
    const double dxt = sel.xt[i] - mxt, dyt = sel.yt[i] - myt;
    s1 += dxs * dxt + dys * dyt;
    s2 += dxs * dyt - dys * dxt;
    s3 += dxs * dxs + dys * dys;
  }
  const double a = s1 / s3;
  const double b = s2 / s3;
  const double tx = mxt - a * mxs + b * mys;
  const double ty = myt - b * mxs - a * mys;
  return {a * x - b * y + tx, b * x + a * y + ty};
}

}  // namespace fylk

namespace fylk {
namespace {
constexpr double kMillimetresPerMetre = 1000.0;
}  // namespace

PlanePoint local_to_national(double n, double e) {
  const PlanePoint p = helmre(n * kMillimetresPerMetre, e * kMillimetresPerMetre, 2);
  return {p.x / kMillimetresPerMetre, p.y / kMillimetresPerMetre};
}

PlanePoint national_to_local(double n, double e) {
  const PlanePoint p = helmre(n * kMillimetresPerMetre, e * kMillimetresPerMetre, 1);
  return {p.x / kMillimetresPerMetre, p.y / kMillimetresPerMetre};
}

bool to_local_plane(Position& p) {
  const PlanePoint local = national_to_local(p.n, p.e);
  if (!std::isfinite(local.x) || !std::isfinite(local.y) || !std::isfinite(p.h)) return false;
  p.n = local.x;
  p.e = local.y;
  return true;
}

}  // namespace fylk
