// Sequences of county-formula calls for the tests that compare the county
// formula with its caches and shortcuts against the plain way of computing
// every call (ModuleState::county_cache.plain): the same calls, with the
// extra points switched on, changed and off in between through EkstrapktOn
// and EkstrapktOff, must give the same codes, counts and names and
// coordinates within 1e-11 degree.  Shared by the tests of both
// deliverables.
//
// The points: spread over the county, random walks of survey-like steps (a
// few metres to a few hundred), rows of points on one parallel (the same
// latitude, so fylkold's collocation can serve again), the same point twice
// in a row, and points on and next to common points; each forward at its
// MRB 1948 position and backward at its approximate EUREF89 position.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common_points.hpp"
#include "county_formula.hpp"
#include "iniekstr.hpp"
#include "module_state.hpp"
#include "tm_project.hpp"

namespace fylk::sequences {

constexpr double kRho = 57.2957795131;

// A point of a sequence: direction and position (radians).
struct Call {
  std::int32_t direction;
  double lat, lon;
};

// Everything a call writes, compared bit for bit.
struct Record {
  std::int32_t code;
  std::uint64_t lat_out, lon_out, pass1, pass2;
  std::int32_t status, count;
  std::array<char, 160> names;
  bool operator==(const Record&) const = default;
};

inline bool inside(double lat_deg, double lon_deg) {
  return finomr(lat_deg / kRho, lon_deg / kRho) == 1;
}

// The points of one segment (degrees), all inside the county area.
inline std::vector<Call> points(std::uint32_t seed, int spread, int walks, int walk_length,
                                bool parallels = true) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> lat(57.8, 59.95), lon(4.2, 7.5), unit(-1.0, 1.0);
  std::vector<std::pair<double, double>> p;  // MRB 1948 degrees
  while (static_cast<int>(p.size()) < spread) {
    const double a = lat(rng), b = lon(rng);
    if (inside(a, b)) p.emplace_back(a, b);
  }
  for (int w = 0; w < walks; ++w) {
    double a = 0, b = 0;
    do {
      a = lat(rng);
      b = lon(rng);
    } while (!inside(a, b));
    // Steps of up to 1e-4 degree (10 m), now and then 3e-3 (300 m).
    for (int s = 0; s < walk_length; ++s) {
      const double step = s % 10 == 9 ? 3e-3 : 1e-4;
      const double na = a + step * unit(rng), nb = b + 2 * step * unit(rng);
      if (inside(na, nb)) {
        a = na;
        b = nb;
      }
      p.emplace_back(a, b);
      if (s % 7 == 3) p.emplace_back(a, b);  // the same point again
    }
  }
  // Rows on one parallel, 100 m apart.
  for (const double row : {58.5, 58.9000001, 59.3, 59.61}) {
    for (double b = 5.0; b < 6.8 && parallels; b += 0.009)
      if (inside(row, b)) p.emplace_back(row, b);
  }
  // On and next to built-in common points.
  const BuiltinTable& t = builtin_common_points();
  for (int i = 0; i < 40; ++i) {
    const auto k = static_cast<std::size_t>(rng() % static_cast<std::uint64_t>(t.count));
    p.emplace_back(t.lat[k], t.lon[k]);
    p.emplace_back(t.lat[k] + 2e-4, t.lon[k] - 1e-4);
  }

  // Forward and backward by turns in the first half, in runs of 50 of each
  // direction in the second.
  std::vector<Call> calls;
  const std::size_t half = p.size() / 2;
  for (std::size_t i = 0; i < p.size(); i += i < half ? 1 : 50) {
    const std::size_t end = i < half ? i + 1 : std::min(p.size(), i + 50);
    for (std::size_t j = i; j < end; ++j)
      calls.push_back({0, p[j].first / kRho, p[j].second / kRho});
    // Approximately the EUREF89 positions.
    for (std::size_t j = i; j < end; ++j)
      calls.push_back({1, (p[j].first + 0.00072) / kRho, (p[j].second - 0.0044) / kRho});
  }
  return calls;
}

// Writes an extra-points file (EUREF89 UTM zone 32, MRB 1948 axis 1, order
// "P,N,E") of n points spread over the county, with repeats: some of them
// coincident with each other and some on one latitude (which makes the plain
// computation sort the table by the quadratic exchange sort at every call);
// returns its name.
inline std::string write_extra_points(const std::string& name, int n, std::uint32_t seed,
                                      bool repeats = true) {
  // In the build tree: two trees tested at once must not share the files.
  const std::filesystem::path dir = std::filesystem::path(FYLK_BINARY_DIR) / "test-files";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / name).string();
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return file;
  std::fprintf(out, "Test points Sone 32 Akse 1 P,N,E\n");
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> lat(57.8, 59.95), lon(4.2, 7.5), noise(-2e-6, 2e-6);
  double last_lat = 59.0, last_lon = 6.0;
  for (int i = 0; i < n;) {
    double a = lat(rng), b = lon(rng);
    if (repeats && i % 50 == 7) {  // the previous point again, or on its latitude
      a = last_lat;
      if (i % 100 == 7) b = last_lon;
    }
    if (!inside(a, b)) continue;
    last_lat = a;
    last_lon = b;
    const double ea = a + 0.00072 + noise(rng), eb = b - 0.0044 + noise(rng);
    double n_axis = 0, e_axis = 0, n_utm = 0, e_utm = 0;
    tm_project(1, 1, a / kRho, (b - 6.05625) / kRho, n_axis, e_axis);
    tm_project(3, 1, ea / kRho, (eb - 9.0) / kRho, n_utm, e_utm);
    std::fprintf(out, "P%07d %.4f %.4f %.4f %.4f\n", i, n_utm, e_utm, n_axis, e_axis);
    ++i;
  }
  std::fclose(out);
  return file;
}

// Runs the calls and records what each writes; the outputs start from
// values that no call writes.
inline void run(const std::vector<Call>& calls, std::vector<Record>& records) {
  for (const Call& c : calls) {
    double lat_out = -7.0, lon_out = -7.0, pass1 = -7.0, pass2 = -7.0;
    std::int32_t status = -7, count = -7;
    std::array<char, 160> names;
    names.fill('#');
    char pass3[8] = {};
    PassThrough pass{&status, &pass1, &pass2, pass3, &count, names.data()};
    const std::int32_t code = traw(c.direction, c.lat, c.lon, lat_out, lon_out, pass);
    records.push_back({code, std::bit_cast<std::uint64_t>(lat_out),
                       std::bit_cast<std::uint64_t>(lon_out), std::bit_cast<std::uint64_t>(pass1),
                       std::bit_cast<std::uint64_t>(pass2), status, count, names});
  }
}

// One step of a scenario: a change of the extra points (or none), then calls.
struct Step {
  // Poison: after reading the file, some stored points are made NaN,
  // infinite or huge, as no file gives them (the store written directly).
  enum class Change { None, On, Off, Poison } change = Change::None;
  std::string file;
  std::int16_t mode = 0;
  std::vector<Call> calls;
};

// Runs the scenario from a freshly loaded state, plain or not (and with the
// vector code of the instruction set given, or of the best one).
inline std::vector<Record> scenario(const std::vector<Step>& steps, bool plain,
                                    VectorIsa isa = VectorIsa::unchosen) {
  module_state() = ModuleState{};
  module_state().county_cache.plain = plain;
  module_state().county_cache.isa = isa;
  std::vector<Record> records;
  for (const Step& s : steps) {
    if (s.change == Step::Change::On || s.change == Step::Change::Poison)
      ekstrapkt_on(s.file.data(), static_cast<std::int16_t>(s.file.size()), s.mode);
    if (s.change == Step::Change::Poison) {
      auto& x = module_state().extra_points;
      const double bad[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300};
      for (std::int32_t i = 0; i < x.count; i += 7) {
        const auto k = static_cast<std::size_t>(i);
        const double v = bad[(k / 7) % 5];
        switch ((k / 7) % 4) {
          case 0: x.lat[k] = v; break;
          case 1: x.lon[k] = v; break;
          case 2: x.dlat[k] = v; break;
          default: x.dlon[k] = v; break;
        }
      }
      ++module_state().extra_points_version;
    } else if (s.change == Step::Change::Off)
      ekstrapkt_off();
    run(s.calls, records);
  }
  return records;
}

// The scenario of both deliverables' tests: about 28000 calls, in segments
// between which the extra points are switched on (added, alone, an odd
// mode, mode 0, a missing file), changed, switched off and poisoned.  File
// names begin with `prefix`.
inline std::vector<Step> standard_scenario(const std::string& prefix, std::uint32_t seed) {
  const std::string file1 = write_extra_points(prefix + "_1.txt", 700, seed + 1, false);
  const std::string file2 = write_extra_points(prefix + "_2.txt", 150, seed + 2);
  const std::string full = write_extra_points(prefix + "_3.txt", 2500, seed + 3, false);
  using C = Step::Change;
  std::vector<Step> steps;
  steps.push_back({C::None, "", 0, points(1, 600, 12, 60)});
  steps.push_back({C::On, file1, kExtraAdded, points(2, 400, 8, 60)});
  steps.push_back({C::On, file2, kExtraAlone, points(3, 300, 6, 40)});
  steps.push_back({C::Off, "", 0, points(4, 200, 4, 40)});
  steps.push_back({C::On, file1, kExtraAdded, points(5, 200, 4, 40)});
  steps.push_back({C::On, "no_such_file.txt", kExtraAdded, points(6, 100, 2, 30)});
  steps.push_back({C::On, full, kExtraAdded, points(7, 60, 1, 30)});
  steps.push_back({C::On, file2, 7, points(8, 100, 2, 30)});
  steps.push_back({C::On, file1, kExtraOff, points(9, 100, 2, 30)});
  steps.push_back({C::On, file2, kExtraAlone, points(10, 100, 2, 30)});
  // Points that are not numbers or huge in the store (the plain computation
  // then sorts by the exchange sort at every call: few calls).
  steps.push_back({C::Poison, file2, kExtraAdded, points(11, 60, 1, 30, false)});
  steps.push_back({C::Poison, file2, kExtraAlone, points(12, 150, 3, 30, false)});
  return steps;
}

// Removes the files that standard_scenario wrote (those named with prefix).
inline void remove_files(const std::vector<Step>& steps, const std::string& prefix) {
  for (const Step& s : steps)
    if (s.file.find(prefix) != std::string::npos) std::remove(s.file.c_str());
}

// The tolerance of a result of the county formula against the plain
// computation of the same call: 1e-11 degree (the outputs are radians).
inline constexpr double kToleranceDegrees = 1e-11;

// Compares two runs call by call: codes, status, count, names and the
// pass-through values identical, the coordinates within kToleranceDegrees
// (bit for bit where a run writes nothing); reports the first few
// differences and returns the largest difference of the coordinates
// (degrees).
inline double expect_within_tolerance(const std::vector<Record>& fast,
                                      const std::vector<Record>& plain) {
  EXPECT_EQ(fast.size(), plain.size());
  double largest = 0.0;
  int reported = 0;
  const auto degrees = [](std::uint64_t bits) { return std::bit_cast<double>(bits) * kRho; };
  for (std::size_t i = 0; i < std::min(fast.size(), plain.size()); ++i) {
    const Record& a = fast[i];
    const Record& b = plain[i];
    bool same = a.code == b.code && a.status == b.status && a.count == b.count &&
                a.names == b.names && a.pass1 == b.pass1 && a.pass2 == b.pass2;
    for (const auto& [x, y] : {std::pair{a.lat_out, b.lat_out}, std::pair{a.lon_out, b.lon_out}}) {
      if (x == y) continue;
      const double d = std::abs(degrees(x) - degrees(y));
      if (!(d <= kToleranceDegrees)) same = false;
      if (d > largest) largest = d;
    }
    if (same || reported >= 5) continue;
    ++reported;
    ADD_FAILURE() << "call " << i << ": code " << a.code << " / " << b.code << ", count "
                  << a.count << " / " << b.count << ", lat " << degrees(a.lat_out) << " / "
                  << degrees(b.lat_out) << ", lon " << degrees(a.lon_out) << " / "
                  << degrees(b.lon_out) << " (degrees)";
  }
  return largest;
}

// Reports the largest difference of a comparison with the plain computation.
inline void report_largest_difference(const char* what, double degrees) {
  ::testing::Test::RecordProperty(what, std::to_string(degrees));
  std::printf("%s: largest difference from the plain computation %.3g degree\n", what, degrees);
}

}  // namespace fylk::sequences
