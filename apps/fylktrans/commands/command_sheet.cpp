// fylktrans sheet LAT LON: the map sheet and quadrant of a position (T844).
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "services.hpp"
#include "setup.hpp"

namespace fylktrans {

// Every loaded library is asked, even after one finds no sheet; a single miss is enough to make
// the exit code kExitFailedPoints.
int command_sheet(const Options& o) {
  expect_arguments(o, 2, "LAT LON");
  const auto [lat, lon] = position_arguments(o, 0);
  auto libs = load_libraries(o);
  int exit_code = 0;
  for (const auto& lib : libs) {
    int16_t sheet = 0, quadrant = 0, status = 0;
    (*lib)->T844(&lat, &lon, &sheet, &quadrant, &status);
    const std::string p = prefix(*lib, libs.size());
    // A negative status means there is no sheet, so the numbers are not printed.
    if (status < 0) {
      std::printf("%sno sheet\n", p.c_str());
      exit_code = kExitFailedPoints;
      continue;
    }
    // Statuses 1 and 2 still count as success: they add a remark and leave the exit code alone.
    const char* remark = status == 1   ? "  # near a sheet or quadrant border"
                         : status == 2 ? "  # renumbered sheet"
                                       : "";
    std::printf("%ssheet %d quadrant %d%s\n", p.c_str(), sheet, quadrant, remark);
  }
  return exit_code;
}

}  // namespace fylktrans
