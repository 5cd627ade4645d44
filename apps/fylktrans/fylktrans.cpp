// fylktrans: converts files of points between the coordinate systems of the
// county of Revaruvo with either deliverable of the library, and offers the
// library's small services on the command line.
//
// The program parses, calls the library's exported entry points (loaded by
// name, as any host does) and prints; every computation is the library's.
// Run `fylktrans --help` for the options; the README shows examples.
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

const char* const kUsage = R"(usage:
  fylktrans [options] --from CODE --to CODE [FILE...]
  fylktrans [options] --from-type TYPE[:ZONE] --to-type TYPE[:ZONE] [FILE...]
  fylktrans COMMAND [options] ARGUMENTS

Converts points read from the files (or standard input, also for FILE "-"),
one point per line, [LABEL] N E [H [MORE...]], separated by blanks, tabs or
commas; a line ends in LF, CR LF or CR and holds at most 16 MiB.  N, E are
northing and easting in metres, or latitude and longitude, or X, Y, Z for
EUREF89 geocentric; H is the height (0 when left out).  A first
field that is not a coordinate is a label and is passed through, as are blank
lines, '#' comments and the fields after H.  One output line per input line:
  [LABEL] N E H [ZONE] CODE [COUNT NAMES] [MORE...] [# MESSAGE]
CODE is 0, fylkren's quality class (negative) or the failure code; a failed
point prints '*' for its coordinates and the code's meaning.

Systems:
  --from CODE --to CODE        Tavi codes, or EPSG:n (see --list-systems)
  --from-type T:Z --to-type T:Z  system type and zone or axis, or EPSG:n; a
                               target zone of 0 (or left out) lets the library
                               choose and prints the choice as the ZONE column
  --list-systems               every Tavi code and system type

Deliverable and data:
  --basis old|renovated|both   fylkold (default), fylkren, or both side by side
  --height-model FILE          height grid for roads through EUREF89 geocentric
                               (default: lutrfnor.ini in the current directory,
                               else the grid shipped with fylk)
  --extra-points FILE          extra common points for the county formula
  --extra-mode add|replace     with the built-in points (default) or alone
  --library-dir DIR            where libfylkold.so / libfylkren.so are

Input and output:
  --angles deg|sec|dms         unit of geographic coordinates, in and out
                               (default deg: decimal degrees)
  --in-angles U, --out-angles U  the same for input or output only; input
                               fields like 59:30:15.2 or 59d30'15.2" are always
                               read as degrees, minutes and seconds
  --en                         easting (longitude) before northing (latitude)
  --label                      the first field is always a label
  --common-points              fylkold: count and names of the common points
  --header                     a '#' line naming the columns
  -o, --output FILE            write there instead of standard output (in
                               place only once the run is complete); never
                               one of the files read (inputs, grid, extra
                               points, lutrfnor.ini, libraries)
  -j, --jobs N                 convert on N threads, 1..1024 (default: all
                               cores); the output is the same for every N
  -q, --quiet                  no summary line, no progress bar
  -v, --verbose                name the files found: the libraries loaded and
                               the shipped height grid, with their paths

Commands, recognised only as the first argument (angles in degrees unless
--in-angles says otherwise; ./version names a file called version):
  axis LON [--neighbour]       MRB 1948 axis for a longitude from Oslo (FinnAkse)
  zone LON [--neighbour]       UTM zone for a longitude from Greenwich (FinnSone)
  scale SYSTEM:ZONE LAT LON    convergence and scale (merskl); SYSTEM mrb, ed50
                               or euref89, ZONE the axis or the UTM zone
  sheet LAT LON                map sheet and quadrant (T844)
  height LAT LON               height-model value at a EUREF89 position (gdec)
  area LAT LON [--polygon]     is an MRB 1948 position in the county area (finomr)
  list-points FILE             fylkold: write its common points to FILE
  version                      version and information text of the deliverable
  vector [--from SYSTEM] --to SYSTEM [--layer NAME]... [-f FORMAT]
         [--on-failure skip|stop|null] SRC DST
                               convert a GDAL vector dataset (every layer, or
                               the named ones); SYSTEM is a Tavi code or EPSG:n
                               (--from-type/--to-type also serve), the source
                               defaults to the layers' own system; FORMAT is a
                               GDAL format (default: DST's extension, else
                               SRC's format); a feature whose vertex fails is
                               left out (skip), stops the command with no DST
                               (stop) or keeps its attributes with an empty
                               geometry (null)
  export-layers DST.gpkg [old=GRID] [renovated=GRID]
                               the county area, both deliverables' common points
                               and fylkren's quality classes as GIS layers, and
                               the measured error of shift grids
  export-grid [--basis old|renovated] [--road FROM:TO] [--spacing DEG]
              [--format ntv2|gtiff] [--refine MM,...] [--jobs N] OUT
                               the county formula as a shift grid for PROJ
  export-height-grid [--height-model FILE] OUT.gtx
                               the height model as a GTX grid for PROJ
  proj-pipeline [--basis B] --from SYSTEM --to SYSTEM --grid FILE
              [--height-grid FILE]   the PROJ pipeline of a road with the grids
  proj-pipeline --proj-string SYSTEM   the PROJ definition of one system

Exit status: 0 all points converted; 1 a point failed or a line was
unreadable; 2 bad arguments or the library could not be set up.
)";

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
    return dispatch(parse_options(argc, argv, kUsage, kCommands));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return kExitUsage;
  }
}
