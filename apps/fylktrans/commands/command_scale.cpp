// fylktrans scale SYSTEM:ZONE LAT LON: meridian convergence and scale of a
// projection at a position (merskl).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "services.hpp"
#include "setup.hpp"
#include "text.hpp"

namespace fylktrans {

// The system, zone and position are all checked before any library is loaded, so a mistyped
// argument ends in a usage error first.
int command_scale(const Options& o) {
  expect_arguments(o, 3, "SYSTEM:ZONE LAT LON");
  const std::string& system_arg = o.positionals[0];
  const auto colon = system_arg.find(':');
  // Without a colon, substr(0, npos) takes the whole argument: "mrb" gives system 1 but no zone,
  // and is refused below.
  const std::string system_name = system_arg.substr(0, colon);
  int16_t system = 0;
  if (system_name == "mrb" || system_name == "1") system = 1;
  if (system_name == "ed50" || system_name == "2") system = 2;
  if (system_name == "euref89" || system_name == "3") system = 3;
  const auto zone = colon == std::string::npos
                        ? std::optional<int>()
                        : parse_int(std::string_view(system_arg).substr(colon + 1));
  if (system == 0 || !zone)
    throw UsageError("scale: write the system as mrb:AXIS, ed50:ZONE or euref89:ZONE, not \"" +
                     system_arg + "\"");
  // The zone is known to be present here. "ed50:32" passes and "mrb:32" is refused; these limits
  // also keep the narrowing to int16_t lossless.
  if (system == 1 ? (*zone < 1 || *zone > 8) : (*zone < 31 || *zone > 36))
    throw UsageError(system == 1 ? "scale: MRB 1948 axes are 1..8"
                                 : "scale: UTM zones are 31..36");
  const auto [lat, lon] = position_arguments(o, 1);
  const auto axis_or_zone = static_cast<int16_t>(*zone);
  auto libs = load_libraries(o);
  for (const auto& lib : libs) {
    double convergence = 0, scale = 0;
    (*lib)->merskl(&system, &lat, &lon, &axis_or_zone, &convergence, &scale);
    // The convergence is turned from radians into seconds of arc for format_angle: 0.01 becomes
    // about 2063 seconds, printed in the --angles unit.
    std::printf("%sconvergence %s  scale %.3f ppm\n", prefix(*lib, libs.size()).c_str(),
                format_angle(convergence * kSecondsPerRadian, o.out_angles, lib->api())
                    .c_str(),
                scale);
  }
  return 0;
}

}  // namespace fylktrans
