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

// Bilinear interpolation in one sub-grid at (lat, lon) degrees, as PROJ
// interpolates it; false when the point lies outside it.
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

std::vector<std::int64_t> refine_shift_grid(ShiftGrid& grid, ShiftSampler& sampler,
                                            const std::vector<double>& tolerances_mm) {
  const int levels = static_cast<int>(tolerances_mm.size());
  std::vector<std::int64_t> flagged_per_level;
  std::size_t level_begin = 0, level_end = grid.parts.size();
  std::vector<double> lat, lon;
  std::vector<float> dlat, dlon;
  std::vector<unsigned char> valid;
  std::vector<std::size_t> offset;
  for (int level = 1; level <= levels && level_begin < level_end; ++level) {
    std::int64_t flagged = 0;
    const double tolerance_mm = tolerances_mm[static_cast<std::size_t>(level - 1)];
    // The centres of all the cells of this level's parents, in one call.
    const double parent_step = grid.spacing_of(level - 1) * std::numbers::pi / 180.0;
    lat.clear();
    lon.clear();
    offset.clear();
    for (std::size_t p = level_begin; p < level_end; ++p) {
      const SubGrid& g = grid.parts[p];
      offset.push_back(lat.size());
      for (std::int32_t i = 0; i + 1 < g.rows; ++i) {
        for (std::int32_t j = 0; j + 1 < g.cols; ++j) {
          lat.push_back((static_cast<double>(g.row0 + i) + 0.5) * parent_step);
          lon.push_back((static_cast<double>(g.col0 + j) + 0.5) * parent_step);
        }
      }
    }
    dlat.resize(lat.size());
    dlon.resize(lat.size());
    valid.resize(lat.size());
    sampler.sample(lat, lon, dlat, dlon, valid);
    // Flag the cells; one finer sub-grid for every run of flagged cells
    // along a cell row (a sub-grid's header costs 11 records, a cell of it
    // 4 x 5 nodes: a run is the smallest file for a jump that crosses the
    // rows, as most do).
    for (std::size_t p = level_begin; p < level_end; ++p) {
      const std::int32_t cell_rows = grid.parts[p].rows - 1, cell_cols = grid.parts[p].cols - 1;
      const std::size_t base = offset[p - level_begin];
      for (std::int32_t i = 0; i < cell_rows; ++i) {
        std::int32_t run = -1;  // first cell of the open run
        for (std::int32_t j = 0; j <= cell_cols; ++j) {
          bool bad = false;
          if (j < cell_cols) {
            const SubGrid& g = grid.parts[p];
            const std::size_t m = base + static_cast<std::size_t>(i) * static_cast<std::size_t>(cell_cols) + static_cast<std::size_t>(j);
            if (valid[m]) {
              const std::size_t k = static_cast<std::size_t>(i) * static_cast<std::size_t>(g.cols) + static_cast<std::size_t>(j);
              const std::size_t c = static_cast<std::size_t>(g.cols);
              const double mean_lat = (double{g.dlat[k]} + g.dlat[k + 1] + g.dlat[k + c] + g.dlat[k + c + 1]) / 4.0;
              const double mean_lon = (double{g.dlon[k]} + g.dlon[k + 1] + g.dlon[k + c] + g.dlon[k + c + 1]) / 4.0;
              bad = shift_mm(mean_lat - dlat[m], mean_lon - dlon[m], lat[m]) > tolerance_mm;
            }
          }
          if (bad) {
            ++flagged;
            if (run < 0) run = j;
            continue;
          }
          if (run < 0) continue;
          SubGrid c;
          c.level = level;
          c.parent = static_cast<std::ptrdiff_t>(p);
          c.row0 = (grid.parts[p].row0 + i) * kRefineFactor;
          c.col0 = (grid.parts[p].col0 + run) * kRefineFactor;
          c.rows = kRefineFactor + 1;
          c.cols = (j - run) * kRefineFactor + 1;
          grid.parts.push_back(std::move(c));
          run = -1;
        }
      }
    }
    // The nodes of all the new sub-grids, in one call; nodes without a
    // value take the parent's interpolated shift.
    const double step_deg = grid.spacing_of(level), step = step_deg * std::numbers::pi / 180.0;
    lat.clear();
    lon.clear();
    for (std::size_t c = level_end; c < grid.parts.size(); ++c) {
      const SubGrid& g = grid.parts[c];
      for (std::int32_t i = 0; i < g.rows; ++i) {
        for (std::int32_t j = 0; j < g.cols; ++j) {
          lat.push_back(static_cast<double>(g.row0 + i) * step);
          lon.push_back(static_cast<double>(g.col0 + j) * step);
        }
      }
    }
    dlat.resize(lat.size());
    dlon.resize(lat.size());
    valid.resize(lat.size());
    sampler.sample(lat, lon, dlat, dlon, valid);
    const double parent_deg = grid.spacing_of(level - 1);
    std::size_t m = 0;
    for (std::size_t c = level_end; c < grid.parts.size(); ++c) {
      SubGrid& g = grid.parts[c];
      const SubGrid& parent = grid.parts[static_cast<std::size_t>(g.parent)];
      g.dlat.resize(static_cast<std::size_t>(g.nodes()));
      g.dlon.resize(static_cast<std::size_t>(g.nodes()));
      for (std::size_t k = 0; k < g.dlat.size(); ++k, ++m) {
        if (valid[m]) {
          g.dlat[k] = dlat[m];
          g.dlon[k] = dlon[m];
        } else if (!interpolate_in(parent, parent_deg, lat[m] * 180.0 / std::numbers::pi,
                                   lon[m] * 180.0 / std::numbers::pi, &g.dlat[k], &g.dlon[k])) {
          throw std::logic_error("a finer sub-grid reaches beyond its parent");
        }
      }
    }
    flagged_per_level.push_back(flagged);
    level_begin = level_end;
    level_end = grid.parts.size();
  }
  return flagged_per_level;
}

}  // namespace fylktrans
