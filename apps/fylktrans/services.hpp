// What the small services of fylktrans share: their positional arguments
// read and checked, and the deliverable's name before each line of output
// when both deliverables answer.
#pragma once

#include <cstddef>
#include <numbers>
#include <string>

#include "library.hpp"
#include "options.hpp"

namespace fylktrans {

// Seconds of arc per radian, for the services that take radians.
constexpr double kSecondsPerRadian = 648000.0 / std::numbers::pi;

// A usage error naming form unless the command has count positionals.
void expect_arguments(const Options& o, std::size_t count, const char* form);

// Positional index as an angle in seconds of arc, read in --in-angles.
double angle_argument(const Options& o, std::size_t index, const char* what);

// A position LAT LON at positionals index and index + 1, in radians.
struct Position {
  double lat, lon;
};
Position position_arguments(const Options& o, std::size_t index);

// "fylkold: " or "fylkren: " when count deliverables answer, else "".
std::string prefix(const Library& lib, std::size_t count);

}  // namespace fylktrans
