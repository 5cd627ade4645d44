// The table of a benchmark program that measures this system against PROJ
// in the same run: each benchmark converts a batch of points per iteration
// and is registered with the PROJ benchmark it is compared with; after the
// run, the table gives our time per point, PROJ's and the ratio (ours /
// PROJ; below 1 we are faster).  With --benchmark_repetitions=N the medians
// are used.  The console output of Google Benchmark is kept as it is.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Registered comparisons: our benchmark, the PROJ benchmark of the same
// work or "", and a second benchmark or "" (bench_roads: tinshift, or
// another build of the library).
struct Comparison {
  std::string ours, proj, second;
};
inline std::vector<Comparison>& pairs() {
  static std::vector<Comparison> p;
  return p;
}

// Registers a benchmark of `points` points per iteration; compare_with names
// the PROJ benchmark that does the same work ("" for none), second another
// benchmark to compare with.
template <class F>
void add(const std::string& name, int points, F f, const std::string& compare_with = "",
         const std::string& second = "") {
  benchmark::RegisterBenchmark(name.c_str(), [f, points](benchmark::State& state) {
    f(state);
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
  });
  if (name.rfind("proj/", 0) != 0) pairs().push_back({name, compare_with, second});
}

// Collects the time per point of every benchmark (the median of the
// repetitions when there are several).
class Collector : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal (a reporter of one's own does not follow
  // --benchmark_color).
  Collector()
      : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const auto it = r.counters.find("ns_per_point");
      if (it == r.counters.end()) continue;
      const double ns = it->second.value * 1e9;
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") median_[name] = ns;
      } else {
        single_[name] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double ns(const std::string& name) const {
    if (const auto it = median_.find(name); it != median_.end()) return it->second;
    if (const auto it = single_.find(name); it != single_.end()) return it->second;
    return -1;
  }

  void print_table() const {
    std::printf("\n| benchmark | ours (ns/point) | PROJ (ns/point) | ours / PROJ | 2nd (ns/point) | ours / 2nd |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (const auto& [ours, proj, second] : pairs()) {
      const double a = ns(ours);
      if (a < 0) continue;
      std::printf("| %s | %.0f |", ours.c_str(), a);
      for (const std::string& other : {proj, second}) {
        const double b = other.empty() ? -1 : ns(other);
        if (b > 0)
          std::printf(" %.0f | %.2f |", b, a / b);
        else
          std::printf(" | |");
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> median_, single_;
};

// main of a program that uses add(): runs the benchmarks and prints the table.
inline int run(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  collector.print_table();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
