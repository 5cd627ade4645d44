// Height-model lookups on the shipped grid: every lookup opens the file,
// reads its header and two to four records, and closes it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "geoid.hpp"
#include "module_state.hpp"

namespace {

void use_shipped_grid() {
  const std::string path = std::string(FYLK_SOURCE_DIR) + "/data/LUVREF96.BIN";
  auto& name = fylk::module_state().height_model_file;
  name.fill(' ');
  std::memcpy(name.data(), path.data(), std::min(path.size(), name.size()));
}

void BM_GeoidValue(benchmark::State& state) {
  use_shipped_grid();
  double lat = 58.1, lon = 4.3;
  for (auto _ : state) {
    double v = 0;
    benchmark::DoNotOptimize(fylk::geoid_value(lat, lon, v));
    benchmark::DoNotOptimize(v);
    lat = lat < 63.5 ? lat + 0.37 : 57.2;
    lon = lon < 12.5 ? lon + 0.53 : 3.1;
  }
}
BENCHMARK(BM_GeoidValue);

void BM_GeoidValueMissingFile(benchmark::State& state) {
  fylk::module_state().height_model_file.fill(' ');
  std::memcpy(fylk::module_state().height_model_file.data(), "/nonexistent/grid.bin", 21);
  for (auto _ : state) {
    double v = 0;
    benchmark::DoNotOptimize(fylk::geoid_value(60, 5, v));
  }
}
BENCHMARK(BM_GeoidValueMissingFile);

}  // namespace

BENCHMARK_MAIN();
