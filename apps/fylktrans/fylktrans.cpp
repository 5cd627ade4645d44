// fylktrans: converts files of points between the coordinate systems of the
// county of Revaruvo with either deliverable of the library, and offers the
// library's small services on the command line.
//
// The program parses, calls the library's exported entry points (loaded by
// name, as any host does) and prints; every computation is the library's.
// `fylktrans --help` and `fylktrans COMMAND --help` print the options, from
// the manual page fylktrans.1 (help.hpp); the README shows examples.
//
// The options are read in options.cpp, the deliverables set up in setup.cpp,
// and each command runs in its own unit (command_*.cpp, commands.hpp); the
// commands that carry the county formula to PROJ are in grid_commands.hpp.
//
//   - A command is recognised only as the first argument.
//   - Exit status 0 when every point converted, 1 when a point failed, a
//     line was unreadable or an input could not be read, 2 for bad arguments
//     or a deliverable that cannot be loaded or set up.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "export_layers.hpp"
#include "grid_commands.hpp"
#include "options.hpp"

namespace fylktrans {
namespace {

// The commands recognised as the first argument; --list-systems and
// --version name theirs by option.
const Command kCommands[] = {
    {"convert", command_convert},
    {"axis", command_axis_or_zone},
    {"zone", command_axis_or_zone},
    {"scale", command_scale},
    {"sheet", command_sheet},
    {"height", command_height},
    {"area", command_area},
    {"list-points", command_list_points},
    {"version", command_version},
    {"vector", command_vector},
    {"export-layers",
     [](const Options& o) { return export_layers(o.positionals, o.library_dir, o.quiet); }},
};

int dispatch(const Options& o) {
  if (o.command == "systems") return command_systems();
  for (const Command& c : kCommands)
    if (o.command == c.name) return c.run(o);
  return command_convert(o);
}

}  // namespace
}  // namespace fylktrans

int main(int argc, char** argv) {
  using namespace fylktrans;
  std::ios::sync_with_stdio(false);
  try {
    if (argc > 1)
      if (const GridCommand command = find_grid_command(argv[1]))
        return command(std::vector<std::string>(argv + 2, argv + argc));
    return dispatch(parse_options(argc, argv, kCommands));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return kExitUsage;
  }
}
