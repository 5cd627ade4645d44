// The batch engine against one private load of the deliverable converting
// the same points one after another with the same set-up: bit for bit equal
// for every number of workers, chunk size and layout of the columns; bad
// jobs and bad options refused before any point with their reason; tasks of
// one's own handed out in order.  Run under ThreadSanitizer too (preset tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fylk_versions.h"
#include "fylkbatch.h"
#include "grid_fixture.hpp"
#include "loaded_library.hpp"

namespace fylktest {
namespace {

// Prefills every code column. It is positive, so an element nothing has written is not counted as
// delivered where the tests look for codes of 0 or less.
constexpr int16_t kUnwritten = 12345;

std::string extra_points_example() { return source_dir() + "/examples/extra_points_pne.txt"; }
std::string grid() { return source_dir() + "/data/LUVREF96.BIN"; }

// The set-up of every load of a job.
struct Setup {
  const char* name;
  // True loads the file of grid() through InitLuTrans; false makes no height-model call at all.
  bool height_model;
  int16_t extra_mode;  // 0: no extra points
};

// Three doubles side by side. The tests use sizeof(Point) as the stride, so that one vector of
// points serves as the n, e and h input columns without copying.
struct Point {
  double n, e, h;
};

// Points on MRB 1948 axis 1: a traverse with steps of a few metres, points at
// random over the county, and points that fail (outside the county, not
// finite).
std::vector<Point> axis1_points() {
  // The fixed seed gives the same points on every call within a build, so a failure can be run
  // again. The draws below stand in braced lists, which are evaluated from left to right, so the
  // order n, e, h of the random numbers is fixed too.
  std::mt19937_64 rng(1948);
  std::uniform_real_distribution<double> n(-30000, 230000), e(-115000, 90000), step(-5, 5),
      height(0, 500);
  std::vector<Point> points;
  // Start of the traverse. Each of the 400 steps moves a coordinate by at most 5, so the walk
  // stays within 2000 m of here along each axis, and consecutive points are close neighbours.
  Point p{105000, -2000, 40};
  for (int i = 0; i < 400; ++i) {
    p = {p.n + step(rng), p.e + step(rng), p.h + step(rng)};
    points.push_back(p);
  }
  for (int i = 0; i < 500; ++i) points.push_back({n(rng), e(rng), height(rng)});
  // Three points that must fail: a northing far beyond the 230000 the scattered points reach, a
  // NaN and an infinity. They bring the total to 400 + 500 + 3 = 903 and stand last, so with
  // chunks of 100 they form a tenth chunk of their own.
  points.push_back({900000, 0, 0});
  points.push_back({NAN, 1000, 0});
  points.push_back({50157.292, INFINITY, 12.4});
  return points;
}

// Makes on a single load the set-up that options() asks of the engine; the two must stay in step,
// or the serial and batch results differ for a reason that has nothing to do with the engine. The
// function returns void because ASSERT_EQ needs it. A failed assertion leaves this function only,
// and the caller goes on.
void set_up(const LoadedLibrary& lib, const Setup& s) {
  int16_t error = 0;
  if (s.height_model) {
    const std::string name = grid();
    // The entry point takes the length by address as int16_t, so a path has to stay below 32768
    // characters.
    const auto length = static_cast<int16_t>(name.size());
    lib->InitLuTrans(name.data(), &length, &error);
    ASSERT_EQ(error, 0);
  }
  if (s.extra_mode != 0) {
    const std::string name = extra_points_example();
    const auto length = static_cast<int16_t>(name.size());
    lib->EkstrapktOn(name.data(), &length, &s.extra_mode, &error);
    ASSERT_EQ(error, 0);
  }
}

// Builds the engine options that match set_up() for the same Setup. Fields the Setup does not ask
// for keep the defaults of fylkbatch_options_init.
fylkbatch::Options options(Basis basis, const Setup& s, int workers, std::size_t chunk) {
  fylkbatch::Options o;
  o.basis = basis == Basis::Old ? FYLKBATCH_FYLKOLD : FYLKBATCH_FYLKREN;
  // A folder, not a file: the engine looks up the deliverable of the basis in it.
  o.library = FYLK_BINARY_DIR;
  o.workers = workers;
  o.chunk = chunk;
  // The options hold bare char pointers, so the strings must outlive this function; static storage
  // does that. Every call assigns them anew, which may invalidate the pointers handed out before,
  // so open the engine before calling options() again.
  static std::string grid_name, extra_name;
  grid_name = grid();
  extra_name = extra_points_example();
  if (s.height_model) {
    o.height_mode = FYLKBATCH_HEIGHT_FILE;
    o.height_model = grid_name.c_str();
  }
  if (s.extra_mode != 0) {
    o.extra_points = extra_name.c_str();
    o.extra_mode = s.extra_mode;
  }
  return o;
}

// The results of one array, in columns.
struct Results {
  std::vector<double> n, e, h;
  std::vector<int16_t> code, zone;
  std::vector<int32_t> used;
  std::vector<char> names;

  // Every column starts with a filler, the same on the serial and the batch side. A column that a
  // conversion does not ask for must therefore still hold its filler on both sides to compare
  // equal, which shows stray writes. The filler of used is -9 because -1 is a real answer there:
  // the road did not pass through the county formula.
  explicit Results(std::size_t count)
      : n(count, -1), e(count, -1), h(count, -1), code(count, kUnwritten), zone(count, -1),
        used(count, -9), names(count * FYLKBATCH_NAMES_SIZE, '?') {}

  // Compares bytes, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN of the
  // same bits. The sizes are compared first, so memcmp does not read past the shorter vector.
  bool operator==(const Results& o) const {
    auto same = [](const auto& a, const auto& b) {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    };
    return same(n, o.n) && same(e, o.e) && same(h, o.h) && same(code, o.code) &&
           same(zone, o.zone) && same(used, o.used) && same(names, o.names);
  }
};

// One private load, set up, converting the points one after another with the
// entry point the engine uses.
// With in_place, the outputs start as the inputs (the library leaves a failed
// point's outputs alone).
Results serial(Basis basis, const Setup& s, const fylkbatch_systems& sys,
               const std::vector<Point>& points, bool pass_through, bool in_place = false) {
  // A new load for each call, so nothing from an earlier conversion or set-up can reach the
  // expected values.
  LoadedLibrary lib(basis);
  set_up(lib, s);
  Results r(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Without this a failed point would keep the filler -1, while in an in-place job its record
    // still holds the input coordinates.
    if (in_place) {
      r.n[i] = points[i].n;
      r.e[i] = points[i].e;
      r.h[i] = points[i].h;
    }
    // The zone goes in as the request and comes back as the zone used, so it is set again for
    // every point. Otherwise, with to_zone 0, the zone chosen for one point would be the request
    // for the next.
    int16_t error = 0, zone = sys.to_zone;
    // Starts at the value that means no county formula, so a point for which the library leaves it
    // alone still gives the documented answer.
    int32_t status = 0, used = -1;
    double pass1 = 0, pass2 = 0;
    char pass3[8], names[FYLKBATCH_NAMES_SIZE];
    // Blanks, because the names column is blank padded: whatever the library does not fill in has
    // to read as spaces.
    std::memset(pass3, ' ', sizeof pass3);
    std::memset(names, ' ', sizeof names);
    const Point& p = points[i];
    // Picks one of four entry points from by_type and pass_through. The engine makes the same
    // choice from by_type and from whether the used or names column is present, which is why
    // batch() adds those columns under the same condition.
    if (sys.by_type && pass_through) {
      lib->GeoTrans2(&sys.from, &sys.from_zone, &p.n, &p.e, &p.h, &sys.to, &zone, &r.n[i],
                     &r.e[i], &r.h[i], &error, &status, &pass1, &pass2, pass3, &used, names);
    } else if (sys.by_type) {
      lib->GeoTrans(&sys.from, &sys.from_zone, &p.n, &p.e, &p.h, &sys.to, &zone, &r.n[i],
                    &r.e[i], &r.h[i], &error);
    } else if (pass_through) {
      lib->TaviTrans2(&sys.from, &p.n, &p.e, &p.h, &sys.to, &r.n[i], &r.e[i], &r.h[i], &error,
                      &status, &pass1, &pass2, pass3, &used, names);
    } else {
      lib->TaviTrans(&sys.from, &p.n, &p.e, &p.h, &sys.to, &r.n[i], &r.e[i], &r.h[i], &error);
    }
    r.code[i] = error;
    // Stored only for system types, as batch() passes a zone column only then; for Tavi codes both
    // sides keep the filler -1.
    if (sys.by_type) r.zone[i] = zone;
    if (pass_through) {
      r.used[i] = used;
      std::memcpy(&r.names[i * FYLKBATCH_NAMES_SIZE], names, sizeof names);
    }
  }
  return r;
}

// The engine on interleaved input (n, e, h side by side) into separate
// output columns.
Results batch(fylkbatch::Engine& engine, const fylkbatch_systems& sys,
              const std::vector<Point>& points, bool pass_through) {
  // Needs at least one point, since the columns are addressed through points[0].
  const std::size_t count = points.size();
  Results r(count);
  // Zeroed, so the optional columns not set below count as not wanted.
  fylkbatch_job job{};
  job.n = fylkbatch::in(&points[0].n, count, sizeof(Point));
  job.e = fylkbatch::in(&points[0].e, count, sizeof(Point));
  job.h = fylkbatch::in(&points[0].h, count, sizeof(Point));
  job.n_out = fylkbatch::out(r.n.data(), count);
  job.e_out = fylkbatch::out(r.e.data(), count);
  job.h_out = fylkbatch::out(r.h.data(), count);
  job.code = fylkbatch::out(r.code.data(), count);
  if (sys.by_type) job.zone = fylkbatch::out(r.zone.data(), count);
  if (pass_through) {
    job.used = fylkbatch::out(r.used.data(), count);
    // One element is 160 characters, and the length counts points, not characters: the names of
    // point 2 begin at character 320.
    job.names = fylkbatch::out(r.names.data(), count, FYLKBATCH_NAMES_SIZE);
  }
  // Throws fylkbatch::Error when the job is refused, which fails the calling test.
  engine.convert(sys, job);
  return r;
}

struct Case {
  const char* name;
  Basis basis;
  fylkbatch_systems systems;
  Setup setup;
  bool pass_through;
  // Has to agree with the from system: the coordinates handed over are taken as they stand, so a
  // case converting from Tavi code 22 needs its points carried to 22.
  int source;  // Tavi code the points are carried to first (1: as made)
};

// The last number of each is extra_mode: 0 makes no call, 1 adds to the built-in points, 2
// replaces them.
const Setup kPlain{"plain", false, 0}, kAdd{"extra points added", false, 1},
    kAlone{"extra points alone", false, 2}, kGrid{"height model", true, 0};

// Covers both deliverables, Tavi codes and system types, with and without the common points, and
// each set-up. The two cases by system type ask for target zone 0, so the zone the library chooses
// is compared as well.
const Case kCases[] = {
    {"fylkold axis 1 to UTM 32", Basis::Old, fylkbatch::tavi(1, 22), kPlain, false, 1},
    {"fylkold with common points", Basis::Old, fylkbatch::tavi(1, 22), kPlain, true, 1},
    {"fylkold UTM 32 to axis 1, extra points alone", Basis::Old, fylkbatch::tavi(22, 1), kAlone,
     true, 22},
    {"fylkren axis 1 to UTM 32", Basis::Renovated, fylkbatch::tavi(1, 22), kPlain, false, 1},
    {"fylkren extra points added", Basis::Renovated, fylkbatch::tavi(1, 84), kAdd, false, 1},
    {"fylkren types, zone chosen", Basis::Renovated, fylkbatch::types(4, 1, 7, 0), kPlain, false,
     1},
    {"fylkold types to geocentric", Basis::Old, fylkbatch::types(6, 0, 8, 0), kGrid, true, 84},
};

std::vector<Point> source_points(int source) {
  std::vector<Point> points = axis1_points();
  if (source == 1) return points;
  // The points are carried over by fylkold without any set-up, whatever the case itself uses.
  // Their exact values do not matter to the comparison, as the serial load and the engine receive
  // the same vector.
  LoadedLibrary lib(Basis::Old);
  const int16_t from = 1, to = static_cast<int16_t>(source);
  for (Point& p : points) {
    // The result goes to a separate point, so p is still whole if the conversion fails.
    Point q{};
    int16_t error = 0;
    lib->TaviTrans(&from, &p.n, &p.e, &p.h, &to, &q.n, &q.e, &q.h, &error);
    if (error <= 0) p = q;  // failures keep the axis-1 values: they fail again
  }
  return points;
}

TEST(Engine, BitForBitTheSerialResultsForEveryWorkerCountAndChunk) {
  // With 903 points these give one chunk, 903 chunks of one point, 129 full chunks of 7, ten
  // chunks of which the last has 3 points, and again a single chunk, this time with more workers
  // than there are chunks.
  const struct {
    int workers;
    std::size_t chunk;
  } splits[] = {{1, 1024}, {2, 1}, {3, 7}, {8, 100}, {5, 100000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto points = source_points(c.source);
    const Results expected = serial(c.basis, c.setup, c.systems, points, c.pass_through);
    std::size_t delivered = 0;
    // Codes of 0 and below are successes: fylkren reports a quality class as a negative code.
    for (const int16_t code : expected.code) delivered += code <= 0;
    EXPECT_GT(delivered, points.size() / 2);  // the job does convert
    EXPECT_LT(delivered, points.size());      // and has failures
    for (const auto& split : splits) {
      SCOPED_TRACE(testing::Message() << split.workers << " workers, chunks of " << split.chunk);
      fylkbatch::Engine engine(options(c.basis, c.setup, split.workers, split.chunk));
      EXPECT_EQ(engine.workers(), split.workers);
      // The setter returns the previous value, so setting the default again reads it without
      // changing it.
      EXPECT_EQ(engine.spatial_order(FYLKBATCH_ORDER_FROM), FYLKBATCH_ORDER_FROM);  // the default
      // Every chunk in input order, then every chunk in spatial order (the
      // traverse, the scattered points and the failures interleaved).
      for (const std::size_t order_from : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(order_from ? "spatial order" : "input order");
        // 0 turns the spatial order off; 1 makes every chunk qualify, even one of a single point.
        engine.spatial_order(order_from);
        // batch() fills new result columns on each call, so values left from an earlier run cannot
        // make the comparison pass.
        EXPECT_TRUE(batch(engine, c.systems, points, c.pass_through) == expected);
        // The loads keep no trace of the job: a second run gives the same.
        EXPECT_TRUE(batch(engine, c.systems, points, c.pass_through) == expected);
      }
    }
  }
}

TEST(Engine, InPlaceOnInterleavedPointsAsOnSeparateColumns) {
  const auto points = axis1_points();
  const auto sys = fylkbatch::tavi(1, 22);
  // The last argument starts the outputs as the inputs, which is what a failed point's record must
  // still hold afterwards.
  const Results expected = serial(Basis::Renovated, kPlain, sys, points, false, true);
  fylkbatch::Engine engine(options(Basis::Renovated, kPlain, 4, 33));
  // 903 points in chunks of 33 leave a last chunk of 12. That is below 20, so it is converted in
  // input order and one job exercises both ways.
  engine.spatial_order(20);  // the chunks of 33 points in spatial order
  // sizeof(Record) includes the padding after code, so it is the true distance from one record to
  // the next for all four fields.
  struct Record {
    double n, e, h;
    int16_t code;
  };
  std::vector<Record> records;
  for (const Point& p : points) records.push_back({p.n, p.e, p.h, kUnwritten});
  const std::size_t count = records.size();
  fylkbatch_job job{};
  job.n = fylkbatch::in(&records[0].n, count, sizeof(Record));
  job.e = fylkbatch::in(&records[0].e, count, sizeof(Record));
  job.h = fylkbatch::in(&records[0].h, count, sizeof(Record));
  // Each output lies exactly on the same point's input. The engine allows that overlap; an output
  // on the input of another point is refused.
  job.n_out = fylkbatch::out(&records[0].n, count, sizeof(Record));
  job.e_out = fylkbatch::out(&records[0].e, count, sizeof(Record));
  job.h_out = fylkbatch::out(&records[0].h, count, sizeof(Record));
  job.code = fylkbatch::out(&records[0].code, count, sizeof(Record));
  engine.convert(sys, job);
  // Compared as bytes because the failed records keep their inputs, and the NaN among them would
  // not equal itself as a double. ASSERT stops at the first record that differs.
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(std::memcmp(&records[i].n, &expected.n[i], 8), 0) << i;
    ASSERT_EQ(std::memcmp(&records[i].e, &expected.e[i], 8), 0) << i;
    ASSERT_EQ(std::memcmp(&records[i].h, &expected.h[i], 8), 0) << i;
    ASSERT_EQ(records[i].code, expected.code[i]) << i;
  }
}

TEST(Engine, HeightsLeftOutAreZeroAndEmptyJobsConvertNothing) {
  auto points = axis1_points();
  // The serial load has no notion of an absent height, so it gets explicit zeros; the job below
  // leaves out the h column and must give the same bits.
  for (Point& p : points) p.h = 0;
  const auto sys = fylkbatch::tavi(1, 22);
  const Results expected = serial(Basis::Renovated, kPlain, sys, points, false);
  fylkbatch::Engine engine(options(Basis::Renovated, kPlain, 3, 50));
  const std::size_t count = points.size();
  Results r(count);
  fylkbatch_job job{};
  job.n = fylkbatch::in(&points[0].n, count, sizeof(Point));
  job.e = fylkbatch::in(&points[0].e, count, sizeof(Point));
  job.n_out = fylkbatch::out(r.n.data(), count);
  job.e_out = fylkbatch::out(r.e.data(), count);
  job.h_out = fylkbatch::out(r.h.data(), count);
  job.code = fylkbatch::out(r.code.data(), count);
  engine.convert(sys, job);
  EXPECT_TRUE(r == expected);
  // All columns are null with length 0, which is accepted: a null address is an error only
  // together with a non-zero length. A refusal would throw here.
  engine.convert(sys, fylkbatch_job{});
}

// A good job over 10 points, to be spoilt by one change per case.
struct Columns {
  std::vector<double> n = std::vector<double>(10, 50157.292), e = std::vector<double>(10, -17879.7);
  // Room for four columns of 10: n_out at 0, e_out at 10, h_out at 20, and 10 spare elements, so a
  // spoilt job still points inside the vector.
  std::vector<double> out = std::vector<double>(40, -1);
  std::vector<int16_t> code = std::vector<int16_t>(20, kUnwritten);
  // Holds addresses into the vectors above. A copy of a Columns would still point into the
  // original, so pass it by reference.
  fylkbatch_job job{};
  Columns() {
    job.n = fylkbatch::in(n.data(), 10);
    job.e = fylkbatch::in(e.data(), 10);
    job.n_out = fylkbatch::out(out.data(), 10);
    job.e_out = fylkbatch::out(out.data() + 10, 10);
    job.h_out = fylkbatch::out(out.data() + 20, 10);
    job.code = fylkbatch::out(code.data(), 10);
  }
};

TEST(Engine, BadJobsAreRefusedBeforeAnyPoint) {
  const struct {
    const char* name;
    // A lambda without captures converts to this plain function pointer; it changes the job or the
    // systems in place.
    void (*spoil)(Columns&, fylkbatch_systems&);
    const char* reason;
  } cases[] = {
      {"good", [](Columns&, fylkbatch_systems&) {}, nullptr},
      {"e shorter", [](Columns& c, fylkbatch_systems&) { c.job.e.length = 9; },
       "different lengths: n has 10 points, e 9"},
      {"code longer", [](Columns& c, fylkbatch_systems&) { c.job.code.length = 11; },
       "different lengths"},
      {"no e_out", [](Columns& c, fylkbatch_systems&) { c.job.e_out = {}; },
       "different lengths: n has 10 points, e_out 0"},
      {"null n", [](Columns& c, fylkbatch_systems&) { c.job.n.data = nullptr; },
       "column n has no address but a length of 10"},
      {"null zone with a length",
       [](Columns& c, fylkbatch_systems&) { c.job.zone = {nullptr, 10, 0}; },
       "column zone has no address"},
      {"h_out on e_out",
       [](Columns& c, fylkbatch_systems&) { c.job.h_out.data = c.out.data() + 15; },
       "column e_out overlaps column h_out"},
      {"interleaved outputs one byte apart",
       [](Columns& c, fylkbatch_systems&) {
         // Element 0 of n_out takes bytes 0 to 7 and e_out begins at byte 7, so they share one
         // byte; an offset of 8 would be the smallest that keeps them apart. At this stride n_out
         // also runs into h_out, which starts at byte 160, so the expected reason fixes which pair
         // is named.
         c.job.n_out = {c.out.data(), 10, 24};
         c.job.e_out = {reinterpret_cast<char*>(c.out.data()) + 7, 10, 24};
       },
       "column n_out overlaps column e_out"},
      {"code on itself",
       [](Columns& c, fylkbatch_systems&) { c.job.code = {c.code.data(), 10, 1}; },
       "stride of 1 bytes overlaps its own elements"},
      {"code over n_out",
       [](Columns& c, fylkbatch_systems&) { c.job.code = {c.out.data() + 9, 10, 2}; },
       "column n_out overlaps column code"},
      {"n_out on the next point's n",
       [](Columns& c, fylkbatch_systems&) {
         // The n of point i is now out[i + 1] while n_out of point i is out[i]. The result of
         // point 1 would thus land on the input of point 0, and the outcome would depend on which
         // is converted first.
         c.job.n = {c.out.data() + 1, 10, 0};
       },
       "column n_out overlaps the input of another point in column n"},
      {"unknown Tavi code", [](Columns&, fylkbatch_systems& s) { s.to = 23 + 4; },
       "unknown Tavi code 27"},
      {"unknown system type", [](Columns&, fylkbatch_systems& s) { s = fylkbatch::types(4, 1, 9, 0); },
       "unknown system type 9"},
  };
  // One engine serves all the cases, so a refused job must also leave it able to judge the next
  // one.
  fylkbatch::Engine engine(options(Basis::Renovated, kPlain, 2, 3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New columns for each case, since spoil changes them and the checks below rely on the
    // fillers.
    Columns columns;
    auto sys = fylkbatch::tavi(1, 22);
    c.spoil(columns, sys);
    if (c.reason == nullptr) {
      engine.convert(sys, columns.job);
      // Converted points must have a code of 0 or less. The second ten elements belong to no point
      // and keep 12345, which the condition lets through.
      for (const int16_t code : columns.code) EXPECT_LE(code, code == kUnwritten ? kUnwritten : 0);
      continue;
    }
    try {
      engine.convert(sys, columns.job);
      // Reached only when convert() did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const fylkbatch::Error& e) {
      EXPECT_EQ(e.status(), FYLKBATCH_BAD_ARGUMENT);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    // The fillers must be intact in every element: a refusal comes before the first point, so not
    // even part of a job may have been written.
    for (const int16_t code : columns.code) EXPECT_EQ(code, kUnwritten);
    for (const double v : columns.out) EXPECT_EQ(v, -1);
  }
}

TEST(Engine, BadOptionsAndFailingLoadsOrSetUpsFailTheOpenWithTheReason) {
  TempDir dir;
  // Only a name here, never created by the test, and used both as the library and as the folder
  // for the copies.
  const std::string missing_dir = dir.file("no-such-folder");
  const std::string missing_grid = dir.file("no-grid.bin");
  const std::string bad_extra = dir.file("extra.txt");
  { std::ofstream(bad_extra) << "no zone, no axis P,N,E\nA 1 2 3 4\n"; }
  const std::string binary_dir = FYLK_BINARY_DIR;
  const struct {
    const char* name;
    // The string is the argument member of the case itself, so the c_str() pointer stored in the
    // options stays valid through the open.
    void (*change)(fylkbatch_options&, const std::string&);
    std::string argument;
    int status;
    std::string reason;
  } cases[] = {
      {"zero workers", [](fylkbatch_options& o, const std::string&) { o.workers = 0; }, "",
       FYLKBATCH_BAD_ARGUMENT, "number of workers must be at least 1, not 0"},
      {"unknown basis", [](fylkbatch_options& o, const std::string&) { o.basis = 3; }, "",
       FYLKBATCH_BAD_ARGUMENT, "unknown basis 3"},
      {"chunk of 0", [](fylkbatch_options& o, const std::string&) { o.chunk = 0; }, "",
       FYLKBATCH_BAD_ARGUMENT, "chunk size"},
      {"extra mode 10",
       [](fylkbatch_options& o, const std::string& a) {
         // The file named is a good one, so the mode alone is the reason for the refusal.
         o.extra_points = a.c_str();
         o.extra_mode = 10;
       },
       extra_points_example(), FYLKBATCH_BAD_ARGUMENT, "extra-points mode must be 1 (add) or 2"},
      {"no library there",
       [](fylkbatch_options& o, const std::string& a) { o.library = a.c_str(); }, missing_dir,
       FYLKBATCH_LOAD_FAILED,
       "worker 1 of 3: cannot read " + missing_dir + ": No such file or directory"},
      {"copies cannot be written",
       [](fylkbatch_options& o, const std::string& a) { o.copy_dir = a.c_str(); }, missing_dir,
       FYLKBATCH_LOAD_FAILED,
       "worker 1 of 3: cannot create a private copy in " + missing_dir +
           ": No such file or directory"},
      {"not a library",
       [](fylkbatch_options& o, const std::string& a) { o.library = a.c_str(); },
       binary_dir + "/CMakeCache.txt", FYLKBATCH_LOAD_FAILED, "cannot load a copy of"},
      {"missing grid",
       [](fylkbatch_options& o, const std::string& a) {
         o.height_mode = FYLKBATCH_HEIGHT_FILE;
         o.height_model = a.c_str();
       },
       missing_grid, FYLKBATCH_SETUP_FAILED,
       "worker 1: height model " + missing_grid + ": the file cannot be opened (InitLuTrans 5)"},
      {"unreadable extra points",
       [](fylkbatch_options& o, const std::string& a) { o.extra_points = a.c_str(); }, bad_extra,
       FYLKBATCH_SETUP_FAILED, "worker 1: extra points " + bad_extra + ": status 65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three workers, hence "of 3" in the messages, which count workers from 1 while the interface
    // counts them from 0.
    fylkbatch_options o = options(Basis::Renovated, kPlain, 3, 10);
    c.change(o, c.argument);
    // Starts as a non-null address that is never dereferenced, so the null check below proves that
    // the failing open wrote the pointer.
    fylkbatch_engine* engine = reinterpret_cast<fylkbatch_engine*>(&o);
    char message[512];
    EXPECT_EQ(fylkbatch_open(&o, &engine, message, sizeof message), c.status);
    EXPECT_EQ(engine, nullptr);
    EXPECT_NE(std::string(message).find(c.reason), std::string::npos) << message;
  }
  // A folder created at missing_dir to take the copies would be a second entry here and fail the
  // check.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path().string()) ||
              std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()) == 1);  // only extra.txt
}

TEST(Engine, OpensOnlyTheDeliverableOfTheBasis) {
  // The engine checks the version of what it loaded, as the converter and
  // the Python module do: the other deliverable's file, named directly or
  // renamed to this one's name in a folder, is refused; the right one opens.
  // A folder of a runtime installation holds the SONAMEs (libfylkold.so.1)
  // without the development links: they are loaded, and checked alike.
  TempDir dir;
  const std::string renamed_old = dir.file("old-as-ren"), renamed_ren = dir.file("ren-as-old");
  const std::string sonames = dir.file("sonames"), soname_swapped = dir.file("soname-swapped");
  // The two literals join at compile time, so the macro has to be a string literal.
  const std::string so = ".so." FYLK_ABI_VERSION_TEXT;
  for (const auto& folder : {renamed_old, renamed_ren, sonames, soname_swapped})
    std::filesystem::create_directory(folder);
  // The first two folders each hold one deliverable under the other's name. The same swap under a
  // SONAME follows in soname_swapped, which holds only libfylkold, so it is opened only with the
  // fylkold basis.
  std::filesystem::copy_file(FYLKOLD_PATH, renamed_old + "/libfylkren.so");
  std::filesystem::copy_file(FYLKREN_PATH, renamed_ren + "/libfylkold.so");
  std::filesystem::copy_file(FYLKOLD_PATH, sonames + "/libfylkold" + so);
  std::filesystem::copy_file(FYLKREN_PATH, sonames + "/libfylkren" + so);
  std::filesystem::copy_file(FYLKREN_PATH, soname_swapped + "/libfylkold" + so);
  // A std::string rather than a literal, so that it can be appended to the path macros in the
  // table below.
  const std::string not_ren = " is not fylkren: it identifies itself as version 5.1, which is "
                              "fylkold (fylkren is version 3.3)";
  const std::string not_old = " is not fylkold: it identifies itself as version 3.3, which is "
                              "fylkren (fylkold is version 5.1)";
  const struct {
    const char* name;
    Basis basis;
    std::string library;
    std::string reason;  // empty: opens
  } cases[] = {
      {"fylkold's file as fylkren", Basis::Renovated, FYLKOLD_PATH, FYLKOLD_PATH + not_ren},
      {"fylkold renamed libfylkren.so", Basis::Renovated, renamed_old,
       renamed_old + "/libfylkren.so" + not_ren},
      {"fylkren's file as fylkold", Basis::Old, FYLKREN_PATH, FYLKREN_PATH + not_old},
      {"fylkren renamed libfylkold.so", Basis::Old, renamed_ren,
       renamed_ren + "/libfylkold.so" + not_old},
      {"fylkren renamed libfylkold.so.1", Basis::Old, soname_swapped,
       soname_swapped + "/libfylkold" + so + not_old},
      {"fylkold by its SONAME alone", Basis::Old, sonames, ""},
      {"fylkren by its SONAME alone", Basis::Renovated, sonames, ""},
      {"fylkren's own file", Basis::Renovated, FYLKREN_PATH, ""},
      {"fylkold's own file", Basis::Old, FYLKOLD_PATH, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With two workers the refusal reads "worker 1 of 2": the first load already fails the check.
    fylkbatch_options o = options(c.basis, kPlain, 2, 10);
    o.library = c.library.c_str();
    fylkbatch_engine* engine = nullptr;
    char message[512];
    const int status = fylkbatch_open(&o, &engine, message, sizeof message);
    if (c.reason.empty()) {
      EXPECT_EQ(status, FYLKBATCH_OK) << message;
      ASSERT_NE(engine, nullptr);
      // It converts as the deliverable asked for: fylkren gives a quality class.
      double n = 50157.292, e = -17879.711, n_out = 0, e_out = 0;
      int16_t code = 1;
      fylkbatch_job job{};
      job.n = fylkbatch::in(&n, 1);
      job.e = fylkbatch::in(&e, 1);
      job.n_out = fylkbatch::out(&n_out, 1);
      job.e_out = fylkbatch::out(&e_out, 1);
      job.code = fylkbatch::out(&code, 1);
      // Written out member by member: by Tavi codes, from 1 to 22, with the zones left at 0.
      const fylkbatch_systems systems{0, 1, 0, 22, 0};
      EXPECT_EQ(fylkbatch_convert(engine, &systems, &job, message, sizeof message), FYLKBATCH_OK);
      // The sign of the code tells the deliverables apart after a real conversion: negative from
      // fylkren, not negative from fylkold.
      EXPECT_EQ(code < 0, c.basis == Basis::Renovated) << code;
      // Opened through the C interface, so it has to be closed by hand; a failed open gives null
      // and leaves nothing to close.
      fylkbatch_close(engine);
    } else {
      EXPECT_EQ(status, FYLKBATCH_LOAD_FAILED);
      EXPECT_EQ(engine, nullptr);
      // The whole message is compared, path included, so it also shows which file of the folder
      // was picked.
      EXPECT_EQ(std::string(message), "worker 1 of 2: " + c.reason);
    }
  }
}

TEST(Engine, TasksAreHandedOutInOrderUntilOneStopsOrFails) {
  fylkbatch::Engine engine(options(Basis::Old, kPlain, 4, 10));
  // The tasks run on four threads at once, so started is touched only under this lock.
  std::mutex mutex;
  std::vector<std::size_t> started;
  engine.run(1000, [&](std::size_t task, int) {
    std::lock_guard<std::mutex> lock(mutex);
    started.push_back(task);
    return task == 500 ? FYLKBATCH_TASK_STOP : FYLKBATCH_TASK_CONTINUE;
  });
  // Threads reach the lock in any order, so the list is sorted first. It must then read 0, 1, 2
  // and so on without a gap or a repeat.
  std::sort(started.begin(), started.end());
  // Tasks 0 to 500 make 501. The upper bound of 504 adds one task for each of the three other
  // workers.
  ASSERT_GE(started.size(), 501u);
  EXPECT_LE(started.size(), 504u);  // at most the tasks taken before the stop
  for (std::size_t i = 0; i < started.size(); ++i) EXPECT_EQ(started[i], i);

  try {
    engine.run(100, [](std::size_t task, int) -> int {
      // Engine::run catches the exception on the worker and hands its text to fylkbatch_task_fail;
      // the same text then comes back in the Error thrown to the caller.
      if (task == 42) throw std::runtime_error("input line 42 cannot be read");
      return FYLKBATCH_TASK_CONTINUE;
    });
    ADD_FAILURE() << "the failing task was not reported";
  } catch (const fylkbatch::Error& e) {
    EXPECT_EQ(e.status(), FYLKBATCH_TASK_FAILED);
    EXPECT_STREQ(e.what(), "input line 42 cannot be read");
  }
  // A run after a failed one starts with no reason: its own failure gives its
  // own reason, or the general one when its task gives none.
  try {
    engine.run(10, [&](std::size_t task, int) {
      // The reason is reported before the task returns FAIL; reporting alone does not fail the
      // run, the return value does.
      if (task == 3) fylkbatch_task_fail(engine.get(), "input line 3 has no easting");
      return task == 3 ? FYLKBATCH_TASK_FAIL : FYLKBATCH_TASK_CONTINUE;
    });
    ADD_FAILURE() << "the second failing task was not reported";
  } catch (const fylkbatch::Error& e) {
    EXPECT_EQ(e.status(), FYLKBATCH_TASK_FAILED);
    EXPECT_STREQ(e.what(), "input line 3 has no easting");
  }
  char message[128];
  // Passed straight to fylkbatch_run, so status and message are seen as the C interface gives
  // them, without the exceptions of the C++ class.
  const fylkbatch_task silent_failure = [](void*, std::size_t task, int) {
    return task == 5 ? FYLKBATCH_TASK_FAIL : FYLKBATCH_TASK_CONTINUE;
  };
  EXPECT_EQ(fylkbatch_run(engine.get(), 10, silent_failure, nullptr, message, sizeof message),
            FYLKBATCH_TASK_FAILED);
  EXPECT_STREQ(message, "a task failed");
  // and a good run after them succeeds with an empty message.
  const fylkbatch_task good = [](void*, std::size_t, int) { return FYLKBATCH_TASK_CONTINUE; };
  // message still holds the text of the failed run, so the empty string below shows that a
  // successful run writes it too.
  EXPECT_EQ(fylkbatch_run(engine.get(), 10, good, nullptr, message, sizeof message), FYLKBATCH_OK);
  EXPECT_STREQ(message, "");
  // Each task may use its worker's load, and only it.
  std::atomic<int> converted{0};
  engine.run(16, [&](std::size_t, int worker) {
    std::vector<Point> points(20, Point{50157.292, -17879.711, 12.4});
    // n_out takes elements 0 to 19 and e_out 20 to 39. The columns are local to the task, so tasks
    // running together share no memory but the counter.
    std::vector<double> out(60);
    std::vector<int16_t> code(20, kUnwritten);
    fylkbatch_job job{};
    job.n = fylkbatch::in(&points[0].n, 20, sizeof(Point));
    job.e = fylkbatch::in(&points[0].e, 20, sizeof(Point));
    job.n_out = fylkbatch::out(out.data(), 20);
    job.e_out = fylkbatch::out(out.data() + 20, 20);
    job.code = fylkbatch::out(code.data(), 20);
    // Uses the worker number handed to this task: a load takes one call at a time, and another
    // worker's load may be busy. An Error thrown here would fail the run with its text.
    engine.convert_on(worker, fylkbatch::tavi(1, 22), job);
    // Compared with exactly 0 because this engine runs fylkold; fylkren would give negative codes.
    for (const int16_t c : code) converted += c == 0;
    return FYLKBATCH_TASK_CONTINUE;
  });
  EXPECT_EQ(converted.load(), 16 * 20);
}

// Every worker asked for runs in a thread of its own, at the same time as the
// others: each of the first tasks waits until a task is running on every
// worker (or a generous timeout), so a missing thread shows as a timeout.
TEST(Engine, EveryWorkerRunsInAThreadOfItsOwn) {
  for (const int workers : {2, 3, 5}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    fylkbatch::Engine engine(options(Basis::Renovated, kPlain, workers, 10));
    ASSERT_EQ(engine.workers(), workers);
    std::mutex mutex;
    std::condition_variable all_there;
    std::set<int> worker_numbers;
    std::set<std::thread::id> threads;
    bool timed_out = false;
    // Four tasks per worker, more than are needed to occupy every worker once.
    engine.run(static_cast<std::size_t>(workers) * 4, [&](std::size_t, int worker) {
      // A unique_lock, since waiting has to release the mutex; otherwise no second task could
      // enter and add its thread.
      std::unique_lock<std::mutex> lock(mutex);
      worker_numbers.insert(worker);
      threads.insert(std::this_thread::get_id());
      all_there.notify_all();
      // A waiting task keeps its worker busy, so the set can fill up only if the other workers run
      // in threads of their own. With 5 workers the first four tasks wait and the fifth releases
      // them. The set never shrinks, so later tasks pass without waiting.
      if (!all_there.wait_for(lock, std::chrono::seconds(10), [&] {
            return static_cast<int>(threads.size()) == workers;
          }))
        timed_out = true;
      // Stopping after a timeout spares the remaining tasks another ten seconds each. The flag is
      // read while the lock is held.
      return timed_out ? FYLKBATCH_TASK_STOP : FYLKBATCH_TASK_CONTINUE;
    });
    EXPECT_FALSE(timed_out) << "only " << threads.size() << " threads ran the tasks";
    EXPECT_EQ(static_cast<int>(threads.size()), workers);
    EXPECT_EQ(static_cast<int>(worker_numbers.size()), workers);
    // As many different numbers as workers, the smallest 0 and the largest workers - 1, means that
    // each number in between occurred.
    EXPECT_EQ(*worker_numbers.begin(), 0);
    EXPECT_EQ(*worker_numbers.rbegin(), workers - 1);
  }
}

// A task of the C interface that lets an exception out fails the run (the
// engine catches it on the worker) with the reason the engine gives.
TEST(Engine, ATaskThrowingThroughTheCInterfaceFailsTheRun) {
  // Both with a single worker and with several, as the exception has to be caught in either case.
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    fylkbatch::Engine engine(options(Basis::Old, kPlain, workers, 10));
    // Goes to the engine without the try block that Engine::run puts around a task, so the
    // exception reaches the engine's own code on the worker.
    const fylkbatch_task task = [](void*, std::size_t index, int) -> int {
      if (index == 7) throw std::runtime_error("not through the C++ interface");
      return FYLKBATCH_TASK_CONTINUE;
    };
    char message[128] = "unwritten";
    EXPECT_EQ(fylkbatch_run(engine.get(), 100, task, nullptr, message, sizeof message),
              FYLKBATCH_TASK_FAILED);
    // The general reason, not the text of the exception: only the C++ wrapper passes what() on.
    EXPECT_STREQ(message, "a task failed with an exception");
  }
}

}  // namespace
}  // namespace fylktest
