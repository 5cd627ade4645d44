// The batch engine on 1 million points, MRB 1948 axis 1 -> EUREF89 UTM 32
// (Tavi codes 1 -> 22), both deliverables:
//   loop        TaviTrans called point after point in one thread on one
//               private load (what the engine's work costs without it)
//   engine/1    the engine with one worker (its overhead over the loop)
//   engine/all  the engine with one worker per core
//   order/CHUNK the engine with one worker in chunks of CHUNK points, in
//               input order and in the spatial order of each chunk by turns
//               (the table after the run gives the gain of the order by
//               chunk size)
// The points lie at random over the county (made once, kept only where
// fylkold converts them).  Each figure is the best of the repetitions
// (default 3); the table after the run gives the engine's overhead and its
// speed-up.  The machine is shared: figures of all cores vary with the
// load of the others.
//
// usage: build/bench/bench_batch [--benchmark_filter=fylkren]
//        [--benchmark_repetitions=5] [--points=N]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fylkbatch.h"
#include "private_copy.hpp"

namespace {

std::size_t g_points = 1000000;
constexpr long kChunks[] = {1024, 4096, 16384, 65536, 262144};

struct Gain {
  double input, spatial, gain;
};
std::map<std::string, Gain>& gains() {
  static std::map<std::string, Gain> g;
  return g;
}

struct Point {
  double n, e, h;
};

fylkbatch::Options options(int basis, int workers) {
  fylkbatch::Options o;
  o.basis = basis;
  o.library = FYLK_BINARY_DIR;
  o.workers = workers;
  return o;
}

// Random points over the county that fylkold converts, made with the engine.
const std::vector<Point>& points() {
  static const std::vector<Point> made = [] {
    std::mt19937_64 rng(1000000);
    std::uniform_real_distribution<double> n(-30000, 230000), e(-115000, 90000), h(0, 800);
    fylkbatch::Engine engine(options(FYLKBATCH_FYLKOLD, fylkbatch_cores()));
    std::vector<Point> kept;
    while (kept.size() < g_points) {
      std::vector<Point> candidates(g_points);
      for (Point& p : candidates) p = {n(rng), e(rng), h(rng)};
      std::vector<double> out(2 * candidates.size());
      std::vector<int16_t> code(candidates.size());
      fylkbatch_job job{};
      job.n = fylkbatch::in(&candidates[0].n, candidates.size(), sizeof(Point));
      job.e = fylkbatch::in(&candidates[0].e, candidates.size(), sizeof(Point));
      job.h = fylkbatch::in(&candidates[0].h, candidates.size(), sizeof(Point));
      job.n_out = fylkbatch::out(out.data(), candidates.size());
      job.e_out = fylkbatch::out(out.data() + candidates.size(), candidates.size());
      job.code = fylkbatch::out(code.data(), candidates.size());
      engine.convert(fylkbatch::tavi(1, 22), job);
      for (std::size_t i = 0; i < candidates.size() && kept.size() < g_points; ++i)
        if (code[i] == 0) kept.push_back(candidates[i]);
    }
    return kept;
  }();
  return made;
}

struct Outputs {
  std::vector<double> n, e, h;
  std::vector<int16_t> code;
  explicit Outputs(std::size_t count) : n(count), e(count), h(count), code(count) {}
};

bool all_converted(const Outputs& o) {
  return std::all_of(o.code.begin(), o.code.end(), [](int16_t c) { return c <= 0; });
}

void loop(benchmark::State& state, int basis) {
  const auto& in = points();
  fylkhost::PrivateLoad load(basis == FYLKBATCH_FYLKOLD ? FYLKOLD_PATH : FYLKREN_PATH,
                             basis == FYLKBATCH_FYLKOLD);
  Outputs out(in.size());
  const int16_t from = 1, to = 22;
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i)
      load.api().TaviTrans(&from, &in[i].n, &in[i].e, &in[i].h, &to, &out.n[i], &out.e[i],
                           &out.h[i], &out.code[i]);
    benchmark::ClobberMemory();
  }
  if (!all_converted(out)) state.SkipWithError("a point failed");
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(in.size()), benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
}

// The job of every point: the points' columns in, out's columns out.
fylkbatch_job whole_job(const std::vector<Point>& in, Outputs& out) {
  fylkbatch_job job{};
  job.n = fylkbatch::in(&in[0].n, in.size(), sizeof(Point));
  job.e = fylkbatch::in(&in[0].e, in.size(), sizeof(Point));
  job.h = fylkbatch::in(&in[0].h, in.size(), sizeof(Point));
  job.n_out = fylkbatch::out(out.n.data(), in.size());
  job.e_out = fylkbatch::out(out.e.data(), in.size());
  job.h_out = fylkbatch::out(out.h.data(), in.size());
  job.code = fylkbatch::out(out.code.data(), in.size());
  return job;
}

void engine(benchmark::State& state, int basis) {
  const auto& in = points();
  const int workers = state.range(0) == 0 ? fylkbatch_cores() : static_cast<int>(state.range(0));
  fylkbatch::Engine engine(options(basis, workers));
  Outputs out(in.size());
  const fylkbatch_job job = whole_job(in, out);
  for (auto _ : state) {
    engine.convert(fylkbatch::tavi(1, 22), job);
    benchmark::ClobberMemory();
  }
  if (!all_converted(out)) state.SkipWithError("a point failed");
  state.counters["workers"] = workers;
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(in.size()), benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
}

// One worker in chunks of range(0) points, the job converted in input order
// and in spatial order by turns, kPairs times: the speed of the machine
// drifts over seconds, so each pair is compared alone and the median of the
// pairs' ratios is the gain (counter "gain"; "input" and "spatial" are the
// medians of the times, ns a point).
constexpr int kPairs = 5;
void chunks(benchmark::State& state, int basis) {
  const auto& in = points();
  fylkbatch::Options o = options(basis, 1);
  o.chunk = static_cast<std::size_t>(state.range(0));
  fylkbatch::Engine engine(o);
  Outputs out(in.size());
  const fylkbatch_job job = whole_job(in, out);
  const auto timed = [&](std::size_t order_from) {
    engine.spatial_order(order_from);
    const auto start = std::chrono::steady_clock::now();
    engine.convert(fylkbatch::tavi(1, 22), job);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / static_cast<double>(in.size());
  };
  std::vector<double> plain, ordered, gain;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      plain.push_back(timed(0));
      ordered.push_back(timed(1));
      gain.push_back(plain.back() / ordered.back());
    }
    state.SetIterationTime(1e-9 * static_cast<double>(in.size()) *
                           std::accumulate(plain.begin(), plain.end(), 0.0));
  }
  if (!all_converted(out)) state.SkipWithError("a point failed");
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["input"] = median(plain);
  state.counters["spatial"] = median(ordered);
  state.counters["gain"] = median(gain);
  gains()[std::string(basis == FYLKBATCH_FYLKOLD ? "fylkold" : "fylkren") + "/" +
          std::to_string(state.range(0))] = {median(plain), median(ordered), median(gain)};
}

// Best time per point (ns) of each run, by name.
class Table : public benchmark::ConsoleReporter {
 public:
  Table() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const double ns = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations) /
                        static_cast<double>(points().size());
      auto& best = best_[r.run_name.function_name + "/" + r.run_name.args];
      best = best == 0 ? ns : std::min(best, ns);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%zu points, best of the repetitions (ns a point):\n", points().size());
    for (const char* basis : {"fylkold", "fylkren"}) {
      const double l = find(std::string("loop/") + basis + "/");
      const double one = find(std::string("engine/") + basis + "/1");
      const double all = find(std::string("engine/") + basis + "/0");
      if (l == 0 || one == 0 || all == 0) continue;
      std::printf("  %s: loop %.0f, engine 1 worker %.0f (overhead %+.1f %%), "
                  "%d workers %.0f (%.1f x one worker)\n",
                  basis, l, one, 100.0 * (one / l - 1.0), fylkbatch_cores(), all, one / all);
    }
    for (const auto& [name, g] : gains())
      std::printf("  %s points a chunk, one worker: input order %.0f, spatial order %.0f, "
                  "gain %.2f x (median of %d pairs)\n",
                  name.c_str(), g.input, g.spatial, g.gain, kPairs);
  }

 private:
  double find(const std::string& prefix) const {
    for (const auto& [name, ns] : best_)
      if (name.rfind(prefix, 0) == 0) return ns;
    return 0;
  }
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool repetitions = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--points=", 9) == 0) {
      g_points = std::strtoull(argv[i] + 9, nullptr, 10);
      continue;
    }
    repetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    args.push_back(argv[i]);
  }
  static char default_repetitions[] = "--benchmark_repetitions=3";
  if (!repetitions) args.push_back(default_repetitions);
  int count = static_cast<int>(args.size());
  for (const auto& [basis, name] : {std::pair{FYLKBATCH_FYLKOLD, "fylkold"},
                                    std::pair{FYLKBATCH_FYLKREN, "fylkren"}}) {
    benchmark::RegisterBenchmark((std::string("loop/") + name + "/").c_str(), loop, basis)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("engine/") + name).c_str(), engine, basis)
        ->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    auto* order = benchmark::RegisterBenchmark((std::string("order/") + name).c_str(), chunks, basis);
    for (const long chunk : kChunks) order->Arg(chunk);
    order->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseManualTime();
  }
  benchmark::Initialize(&count, args.data());
  Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
}
