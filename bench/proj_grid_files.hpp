// Files that the PROJ comparisons of bench_roads read, written by the
// benchmark itself from the deliverables' own data:
//   * a GTX grid (PROJ's vgridshift) with the nodes of a height grid file of
//     the library's format, so that gdec and vgridshift look up one grid;
//   * a triangulation file (PROJ's tinshift, format 1.1) of a deliverable's
//     built-in common points, a Delaunay triangulation (Bowyer-Watson) in the
//     plane of latitude and longitude times the cosine of 59 degrees, MRB
//     1948 positions as the source and EUREF89 positions as the target.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The built-in table of a deliverable read from its generated source file
// (the arrays of latitude, longitude and the two shifts, in degrees).
struct CommonPoints {
  std::vector<double> lat, lon, dlat, dlon;
};

inline std::vector<double> read_array(const std::string& text, const std::string& name) {
  std::vector<double> v;
  const std::size_t at = text.find(name + "[");
  if (at == std::string::npos) return v;
  std::size_t i = text.find('{', at) + 1;
  const std::size_t end = text.find("};", i);
  while (i < end) {
    if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i) + 2;
      continue;
    }
    const char c = text[i];
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      std::size_t used = 0;
      v.push_back(std::stod(text.substr(i, 40), &used));
      i += used;
      continue;
    }
    ++i;
  }
  return v;
}

inline CommonPoints read_common_points(const std::string& source, const std::string& b,
                                       const std::string& l, const std::string& db,
                                       const std::string& dl) {
  std::ifstream in(source);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {read_array(text, b), read_array(text, l), read_array(text, db), read_array(text, dl)};
}

// Delaunay triangles (vertex indices) of points (x, y), Bowyer-Watson.
inline std::vector<std::array<int, 3>> delaunay(const std::vector<double>& x,
                                                const std::vector<double>& y) {
  struct Tri {
    int a, b, c;
    double cx, cy, r2;
  };
  std::vector<double> px = x, py = y;
  const int n = static_cast<int>(x.size());
  // A triangle far around every point.
  double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
  for (int i = 0; i < n; ++i) {
    lo_x = std::min(lo_x, x[i]), hi_x = std::max(hi_x, x[i]);
    lo_y = std::min(lo_y, y[i]), hi_y = std::max(hi_y, y[i]);
  }
  const double span = std::max(hi_x - lo_x, hi_y - lo_y) * 20, mx = (lo_x + hi_x) / 2,
               my = (lo_y + hi_y) / 2;
  px.insert(px.end(), {mx - span, mx, mx + span});
  py.insert(py.end(), {my - span, my + span, my - span});
  const auto make = [&](int a, int b, int c) {
    const double ax = px[a], ay = py[a], bx = px[b], by = py[b], cx = px[c], cy = py[c];
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    const double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    return Tri{a, b, c, ux, uy, (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy)};
  };
  std::vector<Tri> tris{make(n, n + 1, n + 2)};
  for (int p = 0; p < n; ++p) {
    std::map<std::pair<int, int>, int> edges;
    std::vector<Tri> kept;
    for (const Tri& t : tris) {
      const double dx = px[p] - t.cx, dy = py[p] - t.cy;
      if (dx * dx + dy * dy < t.r2) {
        for (auto [u, v] : {std::pair{t.a, t.b}, std::pair{t.b, t.c}, std::pair{t.c, t.a}})
          ++edges[{std::min(u, v), std::max(u, v)}];
      } else {
        kept.push_back(t);
      }
    }
    for (const auto& [e, count] : edges)
      if (count == 1) kept.push_back(make(e.first, e.second, p));
    tris.swap(kept);
  }
  std::vector<std::array<int, 3>> out;
  for (const Tri& t : tris)
    if (t.a < n && t.b < n && t.c < n) out.push_back({t.a, t.b, t.c});
  return out;
}

// Writes the triangulation file of the points (degrees, longitude east).
inline bool write_tinshift(const std::string& file, const CommonPoints& p) {
  std::vector<double> x, y;
  const double k = std::cos(59.0 * 3.14159265358979323846 / 180.0);
  for (std::size_t i = 0; i < p.lat.size(); ++i) {
    x.push_back(p.lon[i] * k);
    y.push_back(p.lat[i]);
  }
  const auto triangles = delaunay(x, y);
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr || triangles.empty()) return false;
  std::fprintf(out,
               "{\"file_type\": \"triangulation_file\", \"format_version\": \"1.1\",\n"
               " \"fallback_strategy\": \"nearest_side\",\n"
               " \"transformed_components\": [\"horizontal\"],\n"
               " \"vertices_columns\": [\"source_x\", \"source_y\", \"target_x\", \"target_y\"],\n"
               " \"triangles_columns\": [\"idx_vertex1\", \"idx_vertex2\", \"idx_vertex3\"],\n"
               " \"vertices\": [\n");
  for (std::size_t i = 0; i < p.lat.size(); ++i)
    std::fprintf(out, "  [%.9f, %.9f, %.9f, %.9f]%s\n", p.lon[i], p.lat[i], p.lon[i] + p.dlon[i],
                 p.lat[i] + p.dlat[i], i + 1 < p.lat.size() ? "," : "");
  std::fprintf(out, " ],\n \"triangles\": [\n");
  for (std::size_t i = 0; i < triangles.size(); ++i)
    std::fprintf(out, "  [%d, %d, %d]%s\n", triangles[i][0], triangles[i][1], triangles[i][2],
                 i + 1 < triangles.size() ? "," : "");
  std::fprintf(out, " ]}\n");
  return std::fclose(out) == 0;
}

// Writes the GTX grid of a little-endian height grid file of the library's
// format (geographic, as the shipped grid): header of south, west, spacings
// and size, then the rows from the south, big-endian; 9999 (no data)
// becomes -88.8888.
inline bool write_gtx_of_grid(const std::string& grid, const std::string& gtx) {
  std::ifstream in(grid, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 64) return false;
  const auto f64 = [&](std::size_t at) {
    double v;
    __builtin_memcpy(&v, b.data() + at, 8);
    return v;
  };
  const double south = f64(4), north = f64(12), west = f64(20), east = f64(28), dlat = f64(36),
               dlon = f64(44);
  const int rows = static_cast<int>(std::lround((north - south) / dlat)) + 1;
  const int cols = static_cast<int>(std::lround((east - west) / dlon)) + 1;
  const int per_row = (cols + 15) / 16;
  std::string out;
  const auto put = [&out](const void* p, int n) {
    const auto* c = static_cast<const char*>(p);
    for (int i = n - 1; i >= 0; --i) out.push_back(c[i]);
  };
  for (double v : {south, west, dlat, dlon}) put(&v, 8);
  for (std::int32_t v : {rows, cols}) put(&v, 4);
  for (int r = rows; r >= 1; --r) {  // row 1 is the northern one
    for (int s = 0; s < cols; ++s) {
      const std::size_t at = 64 * (1 + static_cast<std::size_t>((r - 1) * per_row) + s / 16) + 4 * (s % 16);
      if (at + 4 > b.size()) return false;
      float v;
      __builtin_memcpy(&v, b.data() + at, 4);
      if (std::lround(v) == 9999) v = -88.8888f;
      put(&v, 4);
    }
  }
  std::ofstream o(gtx, std::ios::binary);
  o.write(out.data(), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(o);
}

}  // namespace bench
