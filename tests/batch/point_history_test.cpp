// fylkold's result of a point does not depend on the points converted
// before it: the county formula keeps collocations of sets of common points
// and skips searches from one call to the next, and every such saving must
// give the bits that the point gives alone.  One input, converted in its
// order, reversed, shuffled and through the batch engine with several
// worker counts and chunk sizes, gives the same bits for every point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fylkbatch.h"
#include "loaded_library.hpp"

namespace fylktest {
namespace {

struct Point {
  double n, e, h;
};

// What a call gives for one point, compared bit for bit.
struct Outcome {
  double n, e;
  int16_t code;
  int32_t used;
  char names[FYLKBATCH_NAMES_SIZE];
  bool operator==(const Outcome& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// On MRB 1948 axis 1: traverses with steps of up to 10 m and of up to
// 100 m, a row on one parallel of the grid, the same point again, points at
// random over the county and a few that fail.
std::vector<Point> axis1_points() {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> n(-30000, 230000), e(-115000, 90000), unit(-1, 1);
  std::vector<Point> points;
  for (const double step : {10.0, 100.0}) {
    Point p{105000 - 40 * step, -2000, 40};
    for (int i = 0; i < 300; ++i) {
      p = {p.n + step * unit(rng), p.e + step * unit(rng), p.h};
      points.push_back(p);
      if (i % 9 == 4) points.push_back(p);
    }
  }
  for (double e0 = -60000; e0 < 40000; e0 += 500) points.push_back({60000, e0, 0});
  for (int i = 0; i < 400; ++i) points.push_back({n(rng), e(rng), 0});
  points.push_back({900000, 0, 0});
  points.push_back({NAN, 1000, 0});
  return points;
}

// The points in another system, carried there by a load of fylkold.
std::vector<Point> carried(const std::vector<Point>& axis1, int16_t to) {
  LoadedLibrary lib(Basis::Old);
  std::vector<Point> out = axis1;
  const int16_t from = 1;
  for (Point& p : out) {
    Point q{};
    int16_t error = 0;
    lib->TaviTrans(&from, &p.n, &p.e, &p.h, &to, &q.n, &q.e, &q.h, &error);
    if (error <= 0) p = q;
  }
  return out;
}

std::string extra_points_file() { return source_dir() + "/examples/extra_points_pne.txt"; }

void use_extra_points(const LoadedLibrary& lib, bool extra) {
  if (!extra) return;
  const std::string name = extra_points_file();
  const auto length = static_cast<int16_t>(name.size());
  const int16_t mode = 1;
  int16_t error = 0;
  lib->EkstrapktOn(name.data(), &length, &mode, &error);
  ASSERT_EQ(error, 0);
}

// One fresh load converting the points of `order` one after another;
// outcomes in the points' own places.
std::vector<Outcome> serial(int16_t from, int16_t to, bool extra, const std::vector<Point>& points,
                            const std::vector<std::size_t>& order) {
  LoadedLibrary lib(Basis::Old);
  use_extra_points(lib, extra);
  std::vector<Outcome> out(points.size());
  for (const std::size_t i : order) {
    Outcome& o = out[i];
    std::memset(&o, 0, sizeof o);
    std::memset(o.names, ' ', sizeof o.names);
    double h = 0, pass1 = 0, pass2 = 0;
    int32_t status = 0, used = -1;
    char pass3[8];
    std::memset(pass3, ' ', sizeof pass3);
    int16_t error = 0;
    lib->TaviTrans2(&from, &points[i].n, &points[i].e, &points[i].h, &to, &o.n, &o.e, &h, &error,
                    &status, &pass1, &pass2, pass3, &used, o.names);
    o.code = error;
    o.used = used;
  }
  return out;
}

// The engine on the points in `order`; outcomes in the points' own places.
std::vector<Outcome> batch(int16_t from, int16_t to, bool extra, int workers, std::size_t chunk,
                           const std::vector<Point>& points,
                           const std::vector<std::size_t>& order) {
  fylkbatch::Options o;
  o.basis = FYLKBATCH_FYLKOLD;
  o.library = FYLK_BINARY_DIR;
  o.workers = workers;
  o.chunk = chunk;
  const std::string name = extra_points_file();
  if (extra) {
    o.extra_points = name.c_str();
    o.extra_mode = 1;
  }
  fylkbatch::Engine engine(o);
  std::vector<Point> in;
  for (const std::size_t i : order) in.push_back(points[i]);
  const std::size_t count = in.size();
  std::vector<double> n(count), e(count), h(count);
  std::vector<int16_t> code(count);
  std::vector<int32_t> used(count);
  std::vector<char> names(count * FYLKBATCH_NAMES_SIZE, ' ');
  fylkbatch_job job{};
  job.n = fylkbatch::in(&in[0].n, count, sizeof(Point));
  job.e = fylkbatch::in(&in[0].e, count, sizeof(Point));
  job.h = fylkbatch::in(&in[0].h, count, sizeof(Point));
  job.n_out = fylkbatch::out(n.data(), count);
  job.e_out = fylkbatch::out(e.data(), count);
  job.h_out = fylkbatch::out(h.data(), count);
  job.code = fylkbatch::out(code.data(), count);
  job.used = fylkbatch::out(used.data(), count);
  job.names = fylkbatch::out(names.data(), count, FYLKBATCH_NAMES_SIZE);
  engine.convert(fylkbatch::tavi(from, to), job);
  std::vector<Outcome> out(points.size());
  for (std::size_t k = 0; k < count; ++k) {
    Outcome& r = out[order[k]];
    std::memset(&r, 0, sizeof r);
    r.n = n[k];
    r.e = e[k];
    r.code = code[k];
    // The engine writes outputs only for delivered points, as the library.
    if (code[k] > 0) r.n = r.e = 0;
    r.used = code[k] > 0 ? -1 : used[k];
    std::memcpy(r.names, &names[k * FYLKBATCH_NAMES_SIZE], sizeof r.names);
  }
  return out;
}

// Failed points: the library writes no coordinates, count or names; only
// the code is compared.
void expect_same(const std::vector<Outcome>& expected, const std::vector<Outcome>& got) {
  ASSERT_EQ(expected.size(), got.size());
  int reported = 0;
  for (std::size_t i = 0; i < expected.size() && reported < 5; ++i) {
    const Outcome& a = expected[i];
    const Outcome& b = got[i];
    const bool same = a.code == b.code &&
                      (a.code > 0 || (std::memcmp(&a.n, &b.n, sizeof a.n) == 0 &&
                                      std::memcmp(&a.e, &b.e, sizeof a.e) == 0 &&
                                      a.used == b.used &&
                                      std::memcmp(a.names, b.names, sizeof a.names) == 0));
    if (!same) {
      ++reported;
      ADD_FAILURE() << "point " << i << ": code " << a.code << " / " << b.code << ", n "
                    << a.n << " / " << b.n << " (difference " << (a.n - b.n) << "), e " << a.e
                    << " / " << b.e << " (difference " << (a.e - b.e) << ")";
    }
  }
}

TEST(PointHistory, FylkoldGivesTheSameBitsInAnyOrderAndForEveryWorkerCountAndChunk) {
  const std::vector<Point> axis1 = axis1_points();
  const struct Road {
    int16_t from, to;
    bool extra;
  } roads[] = {{1, 22, false}, {22, 1, false}, {1, 84, true}, {22, 1, true}};
  for (const Road& road : roads) {
    SCOPED_TRACE(testing::Message() << road.from << " -> " << road.to
                                    << (road.extra ? ", extra points added" : ""));
    const std::vector<Point> points = road.from == 1 ? axis1 : carried(axis1, road.from);
    std::vector<std::size_t> forward(points.size());
    std::iota(forward.begin(), forward.end(), 0);
    std::vector<std::size_t> reversed(forward.rbegin(), forward.rend());
    std::vector<std::size_t> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(7));

    const std::vector<Outcome> expected = serial(road.from, road.to, road.extra, points, forward);
    std::size_t delivered = 0;
    for (const Outcome& o : expected) delivered += o.code <= 0;
    EXPECT_GT(delivered, points.size() * 4 / 5);  // the scattered points fail now and then
    {
      SCOPED_TRACE("reversed");
      expect_same(expected, serial(road.from, road.to, road.extra, points, reversed));
    }
    {
      SCOPED_TRACE("shuffled");
      expect_same(expected, serial(road.from, road.to, road.extra, points, shuffled));
    }
    const struct {
      int workers;
      std::size_t chunk;
      const std::vector<std::size_t>* order;
    } splits[] = {{1, 1024, &forward}, {3, 7, &reversed}, {4, 1, &shuffled}, {8, 100, &forward}};
    for (const auto& s : splits) {
      SCOPED_TRACE(testing::Message() << s.workers << " workers, chunks of " << s.chunk);
      expect_same(expected,
                  batch(road.from, road.to, road.extra, s.workers, s.chunk, points, *s.order));
    }
  }
}

}  // namespace
}  // namespace fylktest
