// fylktrans axis LON, fylktrans zone LON: the MRB 1948 projection axis or
// the UTM zone of a longitude (FinnAkse, FinnSone).
#include <cstdint>
#include <cstdio>

#include "commands.hpp"
#include "services.hpp"
#include "setup.hpp"

namespace fylktrans {

int command_axis_or_zone(const Options& o) {
  expect_arguments(o, 1, "one longitude");
  const bool axis = o.command == "axis";
  const double lon =
      angle_argument(o, 0, axis ? "longitude from Oslo" : "longitude") / kSecondsPerRadian;
  auto libs = load_libraries(o);
  for (const auto& lib : libs) {
    int32_t value = o.neighbour ? -1 : 0;
    if (axis) {
      (*lib)->FinnAkse(&lon, &value);
    } else {
      (*lib)->FinnSone(&lon, &value);
    }
    std::printf("%s%s %d\n", prefix(*lib, libs.size()).c_str(), axis ? "axis" : "zone", value);
  }
  return 0;
}

}  // namespace fylktrans
