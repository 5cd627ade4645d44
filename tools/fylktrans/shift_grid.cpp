// Layout, sampling and edge fill of the county's shift grid; see
// shift_grid.hpp.
#include "shift_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace fylktrans {
namespace {

// The driver's unit factors (the interface's, not the exact values): seconds
// of arc to radians on input, radians to seconds on output, and the Oslo
// meridian that it adds to type-5 longitudes.
constexpr double kInSecondToRadian = 4.848136811097625e-06;
constexpr double kOutRadianToSecond = 206264.806247;
constexpr double kOsloMeridian = 0.187150201332923;
// Used only to express the finished shift in seconds. It differs from the driver's output factor
// in the last digits, so the two must not be merged.
constexpr double kRadianToSecond = 648000.0 / std::numbers::pi;

// Tolerance, in cells, for a limit that falls on a grid line.
constexpr double kOnLine = 1e-9;

// The polygon's longitude extent within latitudes [lo, hi]: its vertices in
// the strip and its edges' crossings of the two parallels.
bool strip_extent(const Polygon& p, double lo, double hi, double* west, double* east) {
  double w = std::numeric_limits<double>::infinity(), e = -w;
  auto take = [&](double lon) {
    w = std::min(w, lon);
    e = std::max(e, lon);
  };
  // Edges run from vertex k to k + 1, so the closing edge counts only if the polygon repeats its
  // first vertex at the end.
  for (std::size_t k = 0; k + 1 < p.lat.size(); ++k) {
    const double la = p.lat[k], lb = p.lat[k + 1], oa = p.lon[k], ob = p.lon[k + 1];
    if (la >= lo && la <= hi) take(oa);
    for (const double parallel : {lo, hi}) {
      // The strict sign test means that la and lb differ, so the division is never by zero; an end
      // lying on the parallel is left to the vertex test. An edge from latitude 59, longitude 8 to
      // latitude 60, longitude 9 crosses 59.25 at 8 + 1 * 0.25 / 1 = 8.25.
      if ((la - parallel) * (lb - parallel) < 0)
        take(oa + (ob - oa) * (parallel - la) / (lb - la));
    }
  }
  *west = w;
  *east = e;
  // With nothing taken, w is still plus infinity and e minus infinity, so an untouched strip
  // returns false.
  return w <= e;
}

// Fills the nodes without a value (valid == 0) by linear extrapolation.
bool fill_edges(SubGrid& g, std::vector<unsigned char>& valid) {
  const std::int32_t rows = g.rows, cols = g.cols;
  auto at = [&](std::int32_t i, std::int32_t j) { return std::size_t(i) * cols + j; };
  bool progress = true;
  std::vector<std::size_t> todo;
  std::vector<float> new_lat, new_lon;
  // Each pass fills the nodes that border on valued ones, so values spread one node further per
  // pass until a pass finds nothing to fill. One valued node is enough to reach the whole band;
  // the result is false only when there was none to start from.
  while (progress) {
    progress = false;
    todo.clear();
    new_lat.clear();
    new_lon.clear();
    for (std::int32_t i = 0; i < rows; ++i) {
      for (std::int32_t j = 0; j < cols; ++j) {
        if (valid[at(i, j)]) continue;
        double sum_lat = 0, sum_lon = 0, copy_lat = 0, copy_lon = 0;
        int lines = 0, copies = 0;
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : steps) {
          const std::int32_t i1 = i + d[0], j1 = j + d[1], i2 = i + 2 * d[0], j2 = j + 2 * d[1];
          if (i1 < 0 || i1 >= rows || j1 < 0 || j1 >= cols || !valid[at(i1, j1)]) continue;
          const std::size_t k1 = at(i1, j1);
          if (i2 >= 0 && i2 < rows && j2 >= 0 && j2 < cols && valid[at(i2, j2)]) {
            const std::size_t k2 = at(i2, j2);
            // Continues the line through the two nearest nodes: 3.0 next to the gap and 2.0 beyond
            // it give 2 * 3.0 - 2.0 = 4.0. Directions with only one valued node are copied, and
            // count only if no direction has two.
            sum_lat += 2.0 * g.dlat[k1] - g.dlat[k2];
            sum_lon += 2.0 * g.dlon[k1] - g.dlon[k2];
            ++lines;
          } else {
            copy_lat += g.dlat[k1];
            copy_lon += g.dlon[k1];
            ++copies;
          }
        }
        if (lines > 0) {
          new_lat.push_back(static_cast<float>(sum_lat / lines));
          new_lon.push_back(static_cast<float>(sum_lon / lines));
        } else if (copies > 0) {
          new_lat.push_back(static_cast<float>(copy_lat / copies));
          new_lon.push_back(static_cast<float>(copy_lon / copies));
        } else {
          continue;
        }
        todo.push_back(at(i, j));
      }
    }
    // The new values are stored after the scan, so a pass reads only values from earlier passes
    // and the result does not depend on the scan order.
    for (std::size_t k = 0; k < todo.size(); ++k) {
      g.dlat[todo[k]] = new_lat[k];
      g.dlon[todo[k]] = new_lon[k];
      valid[todo[k]] = 1;
      progress = true;
    }
  }
  return std::all_of(valid.begin(), valid.end(), [](unsigned char v) { return v != 0; });
}

}  // namespace

// Adjoining bands both hold the row on their common border, so its nodes count once for each band.
std::int64_t ShiftGrid::nodes() const {
  std::int64_t n = 0;
  for (const auto& p : parts) n += p.nodes();
  return n;
}

std::vector<SubGrid> layout_bands(const Polygon& county, double spacing, std::int64_t max_nodes) {
  if (!std::isfinite(spacing) || !(spacing > 0) || spacing > kMaxSpacing)
    throw std::invalid_argument("the spacing must be a number of degrees above 0 and at most " +
                                std::to_string(kMaxSpacing).substr(0, 4));
  const auto [lat_lo, lat_hi] = std::minmax_element(county.lat.begin(), county.lat.end());
  const auto [lon_lo, lon_hi] = std::minmax_element(county.lon.begin(), county.lon.end());
  // Sizes in double first: a tiny spacing must not overflow an integer.
  const double first_row = std::floor(*lat_lo / spacing + kOnLine);
  const double last_row = std::ceil(*lat_hi / spacing - kOnLine);
  const double width = std::ceil(*lon_hi / spacing - kOnLine) - std::floor(*lon_lo / spacing + kOnLine) + 1;
  const double rows_all = last_row - first_row + 1;
  // A rough bound on the full rectangle, which must hold before the casts to integers below. It
  // allows four times the limit because bands cut to the polygon can need far fewer nodes; the
  // exact total is tested at the end. The negated form also refuses a NaN.
  if (!(rows_all * width <= static_cast<double>(max_nodes) * 4)) {
    throw std::invalid_argument("too fine: the grid would need about " +
                                std::to_string(static_cast<long double>(rows_all * width)) +
                                " nodes");
  }
  const auto cell_rows = static_cast<std::int64_t>(last_row - first_row);
  // Rounded up so that at most kBands bands result, the last perhaps lower. With kBands at 4, for
  // instance, 10 cell rows give bands of 3, 3, 3 and 1.
  const std::int64_t per_band = std::max<std::int64_t>(1, (cell_rows + kBands - 1) / kBands);
  std::vector<SubGrid> parts;
  std::int64_t total = 0;
  for (std::int64_t r = 0; r < cell_rows; r += per_band) {
    const std::int64_t band_rows = std::min(per_band, cell_rows - r);
    const double lo = (first_row + static_cast<double>(r)) * spacing;
    const double hi = (first_row + static_cast<double>(r + band_rows)) * spacing;
    double west = 0, east = 0;
    if (!strip_extent(county, lo, hi, &west, &east)) continue;
    SubGrid g;
    g.row0 = static_cast<std::int64_t>(first_row) + r;
    g.col0 = static_cast<std::int64_t>(std::floor(west / spacing + kOnLine));
    const auto col1 = static_cast<std::int64_t>(std::ceil(east / spacing - kOnLine));
    // A band of n cell rows has n + 1 node rows, and its top row is the bottom row of the next
    // band. The column count is at least 2, so even a very narrow strip has a cell to interpolate
    // in.
    g.rows = static_cast<std::int32_t>(band_rows + 1);
    g.cols = static_cast<std::int32_t>(std::max<std::int64_t>(col1 - g.col0, 1) + 1);
    total += g.nodes();
    parts.push_back(std::move(g));
  }
  if (total > max_nodes)
    throw std::invalid_argument("too fine: the grid would need " + std::to_string(total) +
                                " nodes");
  return parts;
}

ShiftGrid sample_shift_grid(double spacing, std::vector<SubGrid> parts, PointBatch& batch) {
  ShiftGrid grid;
  grid.spacing = spacing;
  const double step = spacing * std::numbers::pi / 180.0;
  std::vector<Triple> in, out;
  std::vector<std::int16_t> codes;
  // Band by band, so the work arrays stay a band's size.
  for (SubGrid& g : parts) {
    const auto n = static_cast<std::size_t>(g.nodes());
    in.clear();
    for (std::int32_t i = 0; i < g.rows; ++i) {
      const double lat = static_cast<double>(g.row0 + i) * step;
      for (std::int32_t j = 0; j < g.cols; ++j) {
        const double lon = static_cast<double>(g.col0 + j) * step;
        // Undoes in advance what the driver does to its input. Latitude 59.30 degrees goes in as
        // about 213480 seconds, and longitude 10.00 as about -2602.5, being west of the Oslo
        // meridian at about 10.7229 degrees.
        in.push_back({lat / kInSecondToRadian, (lon - kOsloMeridian) / kInSecondToRadian, 0.0});
      }
    }
    out.resize(n);
    codes.resize(n);
    batch.convert(Road{5, 0, 6, 0}, in, out, codes);

    g.dlat.assign(n, 0.0f);
    g.dlon.assign(n, 0.0f);
    std::vector<unsigned char> valid(n, 0);
    std::size_t good = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // Only codes above 0 mark a failed node; it is tallied by code and left for fill_edges,
      // while zero and negative codes count as values.
      if (codes[k] > 0) {
        ++grid.fill_codes[codes[k]];
        continue;
      }
      // Recomputed from the values passed in, with the driver's own factors, so that rounding and
      // the inexact unit factor do not leak into the small difference. The output longitude gets
      // no meridian added.
      const double lat = in[k].n * kInSecondToRadian;
      const double lon = in[k].e * kInSecondToRadian + kOsloMeridian;
      const double lat_out = out[k].n / kOutRadianToSecond;
      const double lon_out = out[k].e / kOutRadianToSecond;
      g.dlat[k] = static_cast<float>((lat_out - lat) * kRadianToSecond);
      g.dlon[k] = static_cast<float>((lon_out - lon) * kRadianToSecond);
      valid[k] = 1;
      ++good;
    }
    // fill_edges needs at least one sampled node, so a band without any stops the whole grid.
    if (good == 0 || !fill_edges(g, valid))
      throw std::runtime_error("a band of the grid holds no node inside the county area; "
                               "choose a finer spacing");
    grid.sampled += static_cast<std::int64_t>(good);
    grid.filled += static_cast<std::int64_t>(n - good);
  }
  // Moved only after the loop, which fills the bands in place through references into parts.
  grid.parts = std::move(parts);
  return grid;
}

}  // namespace fylktrans
