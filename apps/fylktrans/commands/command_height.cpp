// fylktrans height LAT LON: the height model's value at a EUREF89 position
// (gdec), with the grid it came from.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "services.hpp"
#include "setup.hpp"
#include "systems.hpp"

namespace fylktrans {

int command_height(const Options& o) {
  expect_arguments(o, 2, "LAT LON");
  const auto [lat, lon] = position_arguments(o, 0);
  auto libs = load_libraries(o);
  int exit_code = 0;
  for (const auto& lib : libs) {
    const std::string text = setup_height_model(*lib, o);
    double value = 0;
    int16_t error = 0;
    (*lib)->gdec(&lat, &lon, &value, &error);
    const std::string p = prefix(*lib, libs.size());
    if (error != 0) {
      std::printf("%s*  # %s (%s)\n", p.c_str(), height_lookup_code_meaning(error).c_str(),
                  text.c_str());
      exit_code = kExitFailedPoints;
    } else {
      std::printf("%s%.3f  # %s\n", p.c_str(), value, text.c_str());
    }
  }
  return exit_code;
}

}  // namespace fylktrans
