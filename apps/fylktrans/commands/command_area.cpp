// fylktrans area LAT LON: whether an MRB 1948 position lies in the county
// area (finomr); with --polygon, the county polygon (finomr2).
#include <cstdint>
#include <cstdio>

#include "commands.hpp"
#include "services.hpp"
#include "setup.hpp"

namespace fylktrans {

// Asks each loaded library in turn and prints its answer under its own prefix; the polygon branch
// returns before any position is parsed.
int command_area(const Options& o) {
  auto libs = load_libraries(o);
  if (o.polygon) {
    expect_arguments(o, 0, "no coordinates with --polygon");
    for (const auto& lib : libs) {
      // The call needs a position, but only the corner list is used here; the verdict in inside is
      // ignored.
      const double zero = 0;
      int32_t inside = 0, count = 0;
      double lat[7] = {}, lon[7] = {};
      (*lib)->finomr2(&zero, &zero, &inside, lat, lon, &count);
      // The arrays hold seven corners, so a count of 8 or -1 becomes 0 and just the heading is
      // printed.
      if (count < 0 || count > 7) count = 0;
      std::printf("# %scounty polygon, MRB 1948 latitude and longitude (degrees)\n",
                  prefix(*lib, libs.size()).c_str());
      for (int32_t k = 0; k < count; ++k) std::printf("%.4f %.4f\n", lat[k], lon[k]);
    }
    return 0;
  }
  expect_arguments(o, 2, "LAT LON (MRB 1948, longitude from Greenwich)");
  const auto [lat, lon] = position_arguments(o, 0);
  for (const auto& lib : libs) {
    int32_t inside = 0;
    (*lib)->finomr(&lat, &lon, &inside);
    // Only 1 and -1 are verdicts; any other value, including the initial 0, prints "unknown".
    std::printf("%s%s\n", prefix(*lib, libs.size()).c_str(),
                inside == 1 ? "inside" : inside == -1 ? "outside" : "unknown");
  }
  // The status is 0 even for "outside" or "unknown", so scripts must read the printed word.
  return 0;
}

}  // namespace fylktrans
