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

// The county formula through GeoTrans in interface units (seconds of arc,
// type-5 longitudes from the Oslo meridian); the driver's own constants undo
// its conversion exactly.
class CountySampler final : public ShiftSampler {
 public:
  CountySampler(PointBatch& batch, bool forward) : batch_(batch), forward_(forward) {}
  void sample(std::span<const double> lat, std::span<const double> lon, std::span<float> dlat,
              std::span<float> dlon, std::span<unsigned char> valid) override {
    const double oslo_in = forward_ ? kOsloMeridian : 0.0, oslo_out = forward_ ? 0.0 : kOsloMeridian;
    in_.resize(lat.size());
    for (std::size_t m = 0; m < lat.size(); ++m)
      in_[m] = {lat[m] / kInSecondToRadian, (lon[m] - oslo_in) / kInSecondToRadian, 0.0};
    out_.resize(in_.size());
    codes_.resize(in_.size());
    batch_.convert(forward_ ? Road{5, 0, 6, 0} : Road{6, 0, 5, 0}, in_, out_, codes_);
    for (std::size_t m = 0; m < lat.size(); ++m) {
      valid[m] = codes_[m] <= 0;
      if (!valid[m]) continue;
      const double la = in_[m].n * kInSecondToRadian;
      const double lo = in_[m].e * kInSecondToRadian + oslo_in;
      dlat[m] = static_cast<float>((out_[m].n / kOutRadianToSecond - la) * kRadianToSecond);
      dlon[m] = static_cast<float>((out_[m].e / kOutRadianToSecond + oslo_out - lo) * kRadianToSecond);
    }
  }

 private:
  PointBatch& batch_;
  bool forward_;
  std::vector<Triple> in_, out_;
  std::vector<std::int16_t> codes_;
};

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
  // The pad beyond the county: every row's cells widened by the pad and
  // by the cells of the rows within the pad above and below it, and pad
  // rows added south and north.
  const auto pad = static_cast<std::int64_t>(std::ceil(std::max(1.0, kPadDegrees / spacing) - kOnLine));
  {
    std::vector<std::int64_t> w(static_cast<std::size_t>(cell_rows + 2 * pad)), e(w.size());
    for (std::int64_t r = 0; r < cell_rows + 2 * pad; ++r) {
      std::int64_t lo = INT64_MAX, hi = INT64_MIN;
      for (std::int64_t q = std::max<std::int64_t>(0, r - 2 * pad); q <= std::min(cell_rows - 1, r); ++q) {
        lo = std::min(lo, c0[static_cast<std::size_t>(q)]);
        hi = std::max(hi, c1[static_cast<std::size_t>(q)]);
      }
      w[static_cast<std::size_t>(r)] = lo - pad;
      e[static_cast<std::size_t>(r)] = hi + pad;
    }
    c0 = std::move(w);
    c1 = std::move(e);
  }
  const double first_padded_row = first_row - static_cast<double>(pad);
  const std::int64_t padded_rows = cell_rows + 2 * pad;
  // Rows join a band while no row's touched cells lie more than the margin
  // inside the band's rectangle on either side.
  const auto margin = static_cast<std::int64_t>(std::ceil(std::max(kMarginCells, kMarginDegrees / spacing) - kOnLine));
  std::vector<SubGrid> parts;
  std::int64_t total = 0;
  for (std::int64_t r = 0; r < padded_rows;) {
    std::int64_t min0 = c0[r], max0 = c0[r], min1 = c1[r], max1 = c1[r], end = r + 1;
    while (end < padded_rows) {
      const std::int64_t n0 = std::min(min0, c0[end]), x0 = std::max(max0, c0[end]);
      const std::int64_t n1 = std::min(min1, c1[end]), x1 = std::max(max1, c1[end]);
      if (x0 - n0 > margin || x1 - n1 > margin) break;
      min0 = n0, max0 = x0, min1 = n1, max1 = x1;
      ++end;
    }
    SubGrid g;
    g.row0 = static_cast<std::int64_t>(first_padded_row) + r;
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

ShiftGrid sample_shift_grid(double spacing, std::vector<SubGrid> parts, ShiftSampler& sampler) {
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
  std::vector<double> lat, lon;
  for (std::int64_t k0 = 0; k0 < rows; k0 += kRowsPerCall) {
    const std::int64_t k1 = std::min(rows, k0 + kRowsPerCall);
    lat.clear();
    lon.clear();
    for (std::int64_t k = k0; k < k1; ++k) {
      for (std::int64_t j = west[k]; j <= east[k]; ++j) {
        lat.push_back(static_cast<double>(row0 + k) * step);
        lon.push_back(static_cast<double>(j) * step);
      }
    }
    std::size_t m = 0;
    for (std::int64_t k = k0; k < k1; ++k) {
      const auto n = static_cast<std::size_t>(east[k] - west[k] + 1);
      nodes.first.push_back(west[k]);
      nodes.dlat.emplace_back(n, 0.0f);
      nodes.dlon.emplace_back(n, 0.0f);
      nodes.valid.emplace_back(n, 0);
    }
    // One call for the rows of this round, into the rows' own arrays.
    std::vector<float> dlat(lat.size()), dlon(lat.size());
    std::vector<unsigned char> valid(lat.size());
    sampler.sample(lat, lon, dlat, dlon, valid);
    for (std::int64_t k = k0; k < k1; ++k) {
      const auto n = static_cast<std::size_t>(east[k] - west[k] + 1);
      for (std::size_t c = 0; c < n; ++c, ++m) {
        if (!valid[m]) {
          ++grid.filled;
          continue;
        }
        nodes.dlat[k][c] = dlat[m];
        nodes.dlon[k][c] = dlon[m];
        nodes.valid[k][c] = 1;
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

double ShiftGrid::spacing_of(int level) const {
  double s = spacing;
  for (int l = 0; l < level; ++l) s /= kRefineFactor;
  return s;
}

std::size_t ShiftGrid::bands() const {
  std::size_t n = 0;
  for (const auto& p : parts) n += p.parent < 0;
  return n;
}

std::unique_ptr<ShiftSampler> county_sampler(PointBatch& batch, bool forward) {
  return std::make_unique<CountySampler>(batch, forward);
}

double shift_mm(double ddlat_seconds, double ddlon_seconds, double lat) {
  constexpr double kMetresPerSecond = 6381000.0 / kRadianToSecond;
  return std::hypot(ddlat_seconds, ddlon_seconds * std::cos(lat)) * kMetresPerSecond * 1000.0;
}

namespace {

// Bilinear interpolation in one sub-grid at (lat, lon) degrees; false when
// the point lies outside it.
bool interpolate_in(const SubGrid& g, double step, double lat, double lon, float* dlat, float* dlon) {
  const double y = lat / step - static_cast<double>(g.row0), x = lon / step - static_cast<double>(g.col0);
  if (!(y >= -kOnLine && x >= -kOnLine && y <= g.rows - 1 + kOnLine && x <= g.cols - 1 + kOnLine))
    return false;
  const auto i = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(y)), 0, g.rows - 2);
  const auto j = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(x)), 0, g.cols - 2);
  const double t = y - static_cast<double>(i), u = x - static_cast<double>(j);
  auto at = [&](const std::vector<float>& v) {
    const std::size_t k = static_cast<std::size_t>(i * g.cols + j);
    const double sw = v[k], se = v[k + 1], nw = v[k + g.cols], ne = v[k + g.cols + 1];
    return static_cast<float>((1 - t) * ((1 - u) * sw + u * se) + t * ((1 - u) * nw + u * ne));
  };
  *dlat = at(g.dlat);
  *dlon = at(g.dlon);
  return true;
}

}  // namespace

bool interpolate_shift(const ShiftGrid& grid, double lat, double lon, float* dlat, float* dlon) {
  // The children of every part, in file order.
  std::ptrdiff_t current = -1;
  for (std::size_t k = 0; k < grid.parts.size(); ++k) {
    const SubGrid& g = grid.parts[k];
    if (g.parent != current) continue;
    if (interpolate_in(g, grid.spacing_of(g.level), lat, lon, dlat, dlon)) current = static_cast<std::ptrdiff_t>(k);
  }
  return current >= 0;
}

std::vector<std::int64_t> refine_shift_grid(ShiftGrid& grid, ShiftSampler& sampler,
                                            double tolerance_mm, int levels) {
  std::vector<std::int64_t> flagged_per_level;
  std::size_t level_begin = 0, level_end = grid.parts.size();
  std::vector<double> lat, lon;
  std::vector<float> dlat, dlon;
  std::vector<unsigned char> valid;
  for (int level = 1; level <= levels; ++level) {
    std::int64_t flagged = 0;
    const double parent_step = grid.spacing_of(level - 1) * std::numbers::pi / 180.0;
    for (std::size_t p = level_begin; p < level_end; ++p) {
      // The centres of the parent's cells.
      const std::int32_t cell_rows = grid.parts[p].rows - 1, cell_cols = grid.parts[p].cols - 1;
      lat.clear();
      lon.clear();
      for (std::int32_t i = 0; i < cell_rows; ++i) {
        for (std::int32_t j = 0; j < cell_cols; ++j) {
          lat.push_back((static_cast<double>(grid.parts[p].row0 + i) + 0.5) * parent_step);
          lon.push_back((static_cast<double>(grid.parts[p].col0 + j) + 0.5) * parent_step);
        }
      }
      dlat.resize(lat.size());
      dlon.resize(lat.size());
      valid.resize(lat.size());
      sampler.sample(lat, lon, dlat, dlon, valid);
      // Flag the cells; collect per block the rectangle of flagged cells.
      const std::int32_t block_rows = (cell_rows + kRefineBlock - 1) / kRefineBlock;
      const std::int32_t block_cols = (cell_cols + kRefineBlock - 1) / kRefineBlock;
      struct Box { std::int32_t i0 = INT32_MAX, i1 = -1, j0 = INT32_MAX, j1 = -1; };
      std::vector<Box> boxes(static_cast<std::size_t>(block_rows) * block_cols);
      {
        const SubGrid& g = grid.parts[p];
        for (std::int32_t i = 0; i < cell_rows; ++i) {
          for (std::int32_t j = 0; j < cell_cols; ++j) {
            const std::size_t m = static_cast<std::size_t>(i) * cell_cols + j;
            if (!valid[m]) continue;
            const std::size_t k = static_cast<std::size_t>(i) * g.cols + j;
            const double mean_lat = (g.dlat[k] + g.dlat[k + 1] + g.dlat[k + g.cols] + g.dlat[k + g.cols + 1]) / 4.0;
            const double mean_lon = (g.dlon[k] + g.dlon[k + 1] + g.dlon[k + g.cols] + g.dlon[k + g.cols + 1]) / 4.0;
            if (shift_mm(mean_lat - dlat[m], mean_lon - dlon[m], lat[m]) <= tolerance_mm) continue;
            ++flagged;
            Box& b = boxes[static_cast<std::size_t>(i / kRefineBlock) * block_cols + j / kRefineBlock];
            b.i0 = std::min(b.i0, i), b.i1 = std::max(b.i1, i);
            b.j0 = std::min(b.j0, j), b.j1 = std::max(b.j1, j);
          }
        }
      }
      for (const Box& b : boxes) {
        if (b.i1 < 0) continue;
        SubGrid c;
        c.level = level;
        c.parent = static_cast<std::ptrdiff_t>(p);
        c.row0 = (grid.parts[p].row0 + b.i0) * kRefineFactor;
        c.col0 = (grid.parts[p].col0 + b.j0) * kRefineFactor;
        c.rows = (b.i1 - b.i0 + 1) * kRefineFactor + 1;
        c.cols = (b.j1 - b.j0 + 1) * kRefineFactor + 1;
        grid.parts.push_back(std::move(c));
      }
    }
    // Sample the new sub-grids; nodes without a value take the parent's
    // interpolated shift.
    const double step_deg = grid.spacing_of(level), step = step_deg * std::numbers::pi / 180.0;
    for (std::size_t c = level_end; c < grid.parts.size(); ++c) {
      SubGrid& g = grid.parts[c];
      lat.clear();
      lon.clear();
      for (std::int32_t i = 0; i < g.rows; ++i) {
        for (std::int32_t j = 0; j < g.cols; ++j) {
          lat.push_back(static_cast<double>(g.row0 + i) * step);
          lon.push_back(static_cast<double>(g.col0 + j) * step);
        }
      }
      g.dlat.resize(lat.size());
      g.dlon.resize(lat.size());
      valid.resize(lat.size());
      sampler.sample(lat, lon, g.dlat, g.dlon, valid);
      const SubGrid& parent = grid.parts[static_cast<std::size_t>(g.parent)];
      const double parent_deg = grid.spacing_of(level - 1);
      for (std::size_t m = 0; m < lat.size(); ++m) {
        if (valid[m]) continue;
        const double la = static_cast<double>(g.row0 + static_cast<std::int64_t>(m / g.cols)) * step_deg;
        const double lo = static_cast<double>(g.col0 + static_cast<std::int64_t>(m % g.cols)) * step_deg;
        if (!interpolate_in(parent, parent_deg, la, lo, &g.dlat[m], &g.dlon[m]))
          throw std::logic_error("a finer sub-grid reaches beyond its parent");
      }
    }
    flagged_per_level.push_back(flagged);
    level_begin = level_end;
    level_end = grid.parts.size();
    if (level_begin == level_end) break;
  }
  return flagged_per_level;
}

}  // namespace fylktrans
