/*
 * Turns positional arguments into checked numbers, with a UsageError for bad ones;
 * expect_arguments must run first, because the angle readers index the positionals without
 * checking the count.
 */
#include "services.hpp"

#include "text.hpp"

namespace fylktrans {

void expect_arguments(const Options& o, std::size_t count, const char* form) {
  if (o.positionals.size() != count)
    throw UsageError(o.command + " takes " + form + " (see fylktrans " + o.command + " --help)");
}

double angle_argument(const Options& o, std::size_t index, const char* what) {
  std::string why;
  const auto seconds = parse_angle(o.positionals[index], o.in_angles, &why);
  if (!seconds) throw UsageError(o.command + ": " + what + ": " + why + ", found \"" +
                                 o.positionals[index] + "\"");
  return *seconds;
}

Position position_arguments(const Options& o, std::size_t index) {
  // Dividing turns seconds of arc into radians: 45 degrees is 162000 seconds, and 162000 /
  // 206264.8 gives about 0.7854.
  const double lat = angle_argument(o, index, "latitude") / kSecondsPerRadian;
  const double lon = angle_argument(o, index + 1, "longitude") / kSecondsPerRadian;
  return {lat, lon};
}

std::string prefix(const Library& lib, std::size_t count) {
  return count > 1 ? std::string(basis_name(lib.basis())) + ": " : "";
}

}  // namespace fylktrans
