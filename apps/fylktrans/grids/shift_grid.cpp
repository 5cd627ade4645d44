// Layout, sampling and edge fill of the county's shift grid; see
// shift_grid.hpp.
#include "shift_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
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
  for (std::size_t k = 0; k + 1 < p.lat.size(); ++k) {
    const double la = p.lat[k], lb = p.lat[k + 1], oa = p.lon[k], ob = p.lon[k + 1];
    if (la >= lo && la <= hi) take(oa);
    for (const double parallel : {lo, hi}) {
      if ((la - parallel) * (lb - parallel) < 0)
        take(oa + (ob - oa) * (parallel - la) / (lb - la));
    }
  }
  *west = w;
  *east = e;
  return w <= e;
}

// The nodes of all bands, once each: node row k holds columns
// first[k] .. first[k] + values[k].size() - 1.
struct NodeRows {
  std::vector<std::int64_t> first;
  std::vector<std::vector<float>> dlat, dlon;
  std::vector<std::vector<unsigned char>> valid;

  bool has(std::int64_t k, std::int64_t j) const {
    if (k < 0 || k >= static_cast<std::int64_t>(first.size())) return false;
    const std::int64_t c = j - first[k];
    return c >= 0 && c < static_cast<std::int64_t>(valid[k].size()) && valid[k][c];
  }
  float lat(std::int64_t k, std::int64_t j) const { return dlat[k][j - first[k]]; }
  float lon(std::int64_t k, std::int64_t j) const { return dlon[k][j - first[k]]; }
};

// Fills the nodes without a value by linear extrapolation, pass after pass;
// false when some node cannot be reached.
bool fill_edges(NodeRows& g) {
  struct Update {
    std::int64_t k, j;
    float lat, lon;
  };
  std::vector<Update> updates;
  const std::int64_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (;;) {
    updates.clear();
    bool missing = false;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(g.first.size()); ++k) {
      for (std::size_t c = 0; c < g.valid[k].size(); ++c) {
        if (g.valid[k][c]) continue;
        missing = true;
        const std::int64_t j = g.first[k] + static_cast<std::int64_t>(c);
        double sum_lat = 0, sum_lon = 0, copy_lat = 0, copy_lon = 0;
        int lines = 0, copies = 0;
        for (const auto& d : steps) {
          const std::int64_t k1 = k + d[0], j1 = j + d[1], k2 = k + 2 * d[0], j2 = j + 2 * d[1];
          if (!g.has(k1, j1)) continue;
          if (g.has(k2, j2)) {
            sum_lat += 2.0 * g.lat(k1, j1) - g.lat(k2, j2);
            sum_lon += 2.0 * g.lon(k1, j1) - g.lon(k2, j2);
            ++lines;
          } else {
            copy_lat += g.lat(k1, j1);
            copy_lon += g.lon(k1, j1);
            ++copies;
          }
        }
        if (lines > 0) {
          updates.push_back({k, j, static_cast<float>(sum_lat / lines), static_cast<float>(sum_lon / lines)});
        } else if (copies > 0) {
          updates.push_back({k, j, static_cast<float>(copy_lat / copies), static_cast<float>(copy_lon / copies)});
        }
      }
    }
    if (!missing) return true;
    if (updates.empty()) return false;
    for (const Update& u : updates) {
      const auto c = static_cast<std::size_t>(u.j - g.first[u.k]);
      g.dlat[u.k][c] = u.lat;
      g.dlon[u.k][c] = u.lon;
      g.valid[u.k][c] = 1;
    }
  }
}

// Node rows sampled per batch call, to keep the work arrays small.
constexpr std::int64_t kRowsPerCall = 64;

}  // namespace

std::int64_t ShiftGrid::nodes() const {
  std::int64_t n = 0;
  for (const auto& p : parts) n += p.nodes();
  return n;
}

std::vector<SubGrid> layout_bands(const Polygon& county, double spacing, std::int64_t max_nodes) {
  if (!std::isfinite(spacing) || !(spacing > 0) || spacing > kMaxSpacing)
    throw std::invalid_argument("the spacing must be a number of degrees above 0 and at most " +
                                std::to_string(kMaxSpacing).substr(0, 3));
  const auto [lat_lo, lat_hi] = std::minmax_element(county.lat.begin(), county.lat.end());
  const auto [lon_lo, lon_hi] = std::minmax_element(county.lon.begin(), county.lon.end());
  // Sizes in double first: a tiny spacing must not overflow an integer.
  const double first_row = std::floor(*lat_lo / spacing + kOnLine);
  const double last_row = std::ceil(*lat_hi / spacing - kOnLine);
  const double width =
      std::ceil(*lon_hi / spacing - kOnLine) - std::floor(*lon_lo / spacing + kOnLine) + 1;
  const double estimate = (last_row - first_row + 1) * width;
  if (!(estimate <= static_cast<double>(max_nodes) * 4)) {
    char text[96];
    std::snprintf(text, sizeof text, "too fine: the grid would need about %.2g nodes", estimate);
    throw std::invalid_argument(text);
  }
  // The cells each cell row of the county touches: columns c0..c1.
  const auto cell_rows = static_cast<std::int64_t>(last_row - first_row);
  std::vector<std::int64_t> c0, c1;
  for (std::int64_t r = 0; r < cell_rows; ++r) {
    const double lo = (first_row + static_cast<double>(r)) * spacing;
    double west = 0, east = 0;
    if (!strip_extent(county, lo, lo + spacing, &west, &east)) west = east = (*lon_lo + *lon_hi) / 2;
    c0.push_back(static_cast<std::int64_t>(std::floor(west / spacing + kOnLine)));
    c1.push_back(std::max(c0.back() + 1, static_cast<std::int64_t>(std::ceil(east / spacing - kOnLine))));
  }
  // Rows join a band while no row's touched cells lie more than the margin
  // inside the band's rectangle on either side.
  const auto margin = static_cast<std::int64_t>(std::ceil(std::max(kMarginCells, kMarginDegrees / spacing) - kOnLine));
  std::vector<SubGrid> parts;
  std::int64_t total = 0;
  for (std::int64_t r = 0; r < cell_rows;) {
    std::int64_t min0 = c0[r], max0 = c0[r], min1 = c1[r], max1 = c1[r], end = r + 1;
    while (end < cell_rows) {
      const std::int64_t n0 = std::min(min0, c0[end]), x0 = std::max(max0, c0[end]);
      const std::int64_t n1 = std::min(min1, c1[end]), x1 = std::max(max1, c1[end]);
      if (x0 - n0 > margin || x1 - n1 > margin) break;
      min0 = n0, max0 = x0, min1 = n1, max1 = x1;
      ++end;
    }
    SubGrid g;
    g.row0 = static_cast<std::int64_t>(first_row) + r;
    g.col0 = min0;
    g.rows = static_cast<std::int32_t>(end - r + 1);
    g.cols = static_cast<std::int32_t>(max1 - min0 + 1);
    total += g.nodes();
    if (total > max_nodes)
      throw std::invalid_argument("too fine: the grid would need more than " +
                                  std::to_string(max_nodes) + " nodes");
    parts.push_back(std::move(g));
    r = end;
  }
  return parts;
}

ShiftGrid sample_shift_grid(double spacing, std::vector<SubGrid> parts, PointBatch& batch) {
  ShiftGrid grid;
  grid.spacing = spacing;
  if (parts.empty()) return grid;
  // The union of the bands' columns in every node row.
  const std::int64_t row0 = parts.front().row0;
  const std::int64_t rows = parts.back().row0 + parts.back().rows - row0;
  std::vector<std::int64_t> west(static_cast<std::size_t>(rows), INT64_MAX), east(static_cast<std::size_t>(rows), INT64_MIN);
  for (const SubGrid& g : parts) {
    for (std::int32_t i = 0; i < g.rows; ++i) {
      const auto k = static_cast<std::size_t>(g.row0 + i - row0);
      west[k] = std::min(west[k], g.col0);
      east[k] = std::max(east[k], g.col0 + g.cols - 1);
    }
  }
  NodeRows nodes;
  const double step = spacing * std::numbers::pi / 180.0;
  std::vector<Triple> in, out;
  std::vector<std::int16_t> codes;
  for (std::int64_t k0 = 0; k0 < rows; k0 += kRowsPerCall) {
    const std::int64_t k1 = std::min(rows, k0 + kRowsPerCall);
    in.clear();
    for (std::int64_t k = k0; k < k1; ++k) {
      const double lat = static_cast<double>(row0 + k) * step;
      for (std::int64_t j = west[k]; j <= east[k]; ++j) {
        const double lon = static_cast<double>(j) * step;
        in.push_back({lat / kInSecondToRadian, (lon - kOsloMeridian) / kInSecondToRadian, 0.0});
      }
    }
    out.resize(in.size());
    codes.resize(in.size());
    batch.convert(Road{5, 0, 6, 0}, in, out, codes);
    std::size_t m = 0;
    for (std::int64_t k = k0; k < k1; ++k) {
      const auto n = static_cast<std::size_t>(east[k] - west[k] + 1);
      nodes.first.push_back(west[k]);
      auto& dlat = nodes.dlat.emplace_back(n, 0.0f);
      auto& dlon = nodes.dlon.emplace_back(n, 0.0f);
      auto& valid = nodes.valid.emplace_back(n, 0);
      for (std::size_t c = 0; c < n; ++c, ++m) {
        if (codes[m] > 0) {
          ++grid.fill_codes[codes[m]];
          ++grid.filled;
          continue;
        }
        const double lat = in[m].n * kInSecondToRadian;
        const double lon = in[m].e * kInSecondToRadian + kOsloMeridian;
        dlat[c] = static_cast<float>((out[m].n / kOutRadianToSecond - lat) * kRadianToSecond);
        dlon[c] = static_cast<float>((out[m].e / kOutRadianToSecond - lon) * kRadianToSecond);
        valid[c] = 1;
        ++grid.sampled;
      }
    }
  }
  if (grid.sampled == 0 || !fill_edges(nodes))
    throw std::runtime_error("the grid holds no node inside the county area; choose a finer spacing");
  for (SubGrid& g : parts) {
    g.dlat.resize(static_cast<std::size_t>(g.nodes()));
    g.dlon.resize(static_cast<std::size_t>(g.nodes()));
    for (std::int32_t i = 0; i < g.rows; ++i) {
      const auto k = static_cast<std::size_t>(g.row0 + i - row0);
      const auto from = static_cast<std::ptrdiff_t>(g.col0 - nodes.first[k]);
      std::copy_n(nodes.dlat[k].begin() + from, g.cols, g.dlat.begin() + std::ptrdiff_t{i} * g.cols);
      std::copy_n(nodes.dlon[k].begin() + from, g.cols, g.dlon.begin() + std::ptrdiff_t{i} * g.cols);
    }
  }
  grid.parts = std::move(parts);
  return grid;
}

}  // namespace fylktrans
