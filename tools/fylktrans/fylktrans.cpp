// fylktrans: converts files of points between the coordinate systems of the
// county of Revaruvo with either deliverable of the library, and offers the
// library's small services on the command line.
//
// The program parses, calls the library's exported entry points (loaded by
// name, as any host does) and prints; every computation is the library's.
// Run `fylktrans --help` for the options; the README shows examples.
//
// Choices of the tool:
//   - The height grid, needed on roads through EUREF89 geocentric (type 8)
//     and by the height command, is taken from --height-model (InitLuTrans),
//     else from lutrfnor.ini in the current directory (InitLutrf) when that
//     file exists and names a grid, else the shipped LUVREF96.BIN found in
//     $FYLK_DATA_DIR, in the installation's share/fylk, or in the source
//     tree's data folder, in that order.
//   - A point whose code is 1..199 prints '*' for its coordinates; codes 270,
//     271 and 273 print the coordinates (computed with N = 0) with a
//     warning; both count as failed.  Negative codes (fylkren's quality
//     classes) are converted points.
//   - Exit status 0 when every point converted, 1 when a point failed, a
//     line was unreadable or an input could not be read, 2 for bad arguments
//     or a deliverable that cannot be loaded or set up.
//   - The output never replaces a file the run reads (file_checks.hpp): the
//     clash is a usage error found before anything is opened for writing.
//   - Lines end at LF, CR LF or CR; a line of more than 16 MiB ends the
//     reading of its input (line_reader.hpp).
//   - A command is recognised only as the first argument.  A deliverable is
//     loaded only when its version says it is the one asked for.  An
//     extra-points file must give at least one point.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "epsg.hpp"
#include "export_layers.hpp"
#include "extra_points_count.hpp"
#include "file_checks.hpp"
#include "grid_commands.hpp"
#include "library.hpp"
#include "line_reader.hpp"
#include "progress.hpp"
#include "systems.hpp"
#include "text.hpp"
#ifdef FYLK_HAVE_GDAL
#include "vector.hpp"
#endif

#ifndef FYLK_BIN_TO_DATA
// Relative to the folder of the executable: with the program in /usr/bin, shipped_grid_candidates
// joins the two and normalises /usr/bin/../share/fylk to /usr/share/fylk. An installer that lays
// the folders out differently defines its own value.
#define FYLK_BIN_TO_DATA "../share/fylk"
#endif
#ifndef FYLK_PACKAGE_VERSION
#define FYLK_PACKAGE_VERSION "unknown"
#endif
#ifndef FYLK_SOURCE_DATA_DIR
#define FYLK_SOURCE_DATA_DIR ""
#endif

namespace fylktrans {
namespace {

constexpr const char* kProgram = "fylktrans";
constexpr const char* kDefaultGrid = "LUVREF96.BIN";
// Also returned when the output cannot be written completely, when a position has no map sheet and
// when a height lookup fails.
constexpr int kExitFailedPoints = 1;
// main returns this for any exception that reaches it, not just for a UsageError, so whatever a
// command throws ends the program with 2.
constexpr int kExitUsage = 2;

// Seconds of arc per radian, for the services that take radians.
constexpr double kSecondsPerRadian = 648000.0 / std::numbers::pi;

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
  -o, --output FILE            write there instead of standard output; never
                               one of the files read (inputs, grid, extra
                               points, lutrfnor.ini, libraries)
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
  export-layers DST.gpkg       the county area, both deliverables' common points
                               and fylkren's quality classes as GIS layers
  export-grid [--basis old|renovated] [--spacing DEG] [--format ntv2|gtiff]
              [--jobs N] OUT   the county formula as a shift grid for PROJ
  export-height-grid [--height-model FILE] OUT.gtx
                               the height model as a GTX grid for PROJ
  proj-pipeline [--basis B] --from SYSTEM --to SYSTEM --grid FILE
              [--height-grid FILE]   the PROJ pipeline of a road with the grids
  proj-pipeline --proj-string SYSTEM   the PROJ definition of one system

Exit status: 0 all points converted; 1 a point failed or a line was
unreadable; 2 bad arguments or the library could not be set up.
)";

// ---- Options --------------------------------------------------------------

struct Options {
  // The name that dispatch() tests. The word "convert" is also in kCommands, so it may be written
  // out; "systems" is set by --list-systems and is no command word.
  std::string command = "convert";
  // The order here is the order of the loaded libraries and therefore of the column blocks in the
  // output; "both" puts the old one first.
  std::vector<Basis> bases{Basis::Old};
  std::string library_dir;

  // For a conversion exactly one of the two is true once parse_options returns, and it decides
  // whether convert_point calls the TaviTrans or the GeoTrans entry points.
  bool by_type = false, by_code = false;
  int from_code = 0, to_code = 0;
  // A target zone of 0 asks the library to choose; convert_point reads the choice back and
  // prints_zone adds the column for it.
  int from_type = 0, from_zone = 0, to_type = 0, to_zone = 0;

  // The unit matters at the two ends of a conversion. In between, angles travel in seconds of arc,
  // as parse_angle returns them and format_angle takes them.
  AngleUnit in_angles = AngleUnit::Degrees;
  AngleUnit out_angles = AngleUnit::Degrees;
  bool en_order = false, force_label = false, common_points = false, header = false;
  bool quiet = false, verbose = false, neighbour = false, polygon = false;
  // An empty name means that the option was not given, and the setup functions test for just that.
  // parse_options therefore refuses an empty value for either option.
  std::string height_model, extra_points;
  // 1 adds to the built-in points, 2 uses the extra points alone. The type is the library's, as
  // setup_extra_points passes the address of this field to EkstrapktOn.
  int16_t extra_mode = 1;
  std::string output;
  std::vector<std::string> positionals;
  std::vector<std::string> layers;  // vector: --layer
  std::string format;               // vector: -f
  std::string on_failure = "skip";  // vector: --on-failure
};

// Carries the finished message. main prints it after the program's name and returns kExitUsage, so
// the functions below can refuse an argument from any depth without passing codes back.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whole numbers that fit the library's 16-bit arguments: the bound 32767 makes the later casts to
// int16_t lossless. A fraction such as 4.5 differs from its floor and is refused; NaN differs from
// itself and fails the same test, and infinity fails the bound.
std::optional<int> parse_int(std::string_view text) {
  const auto number = parse_number(text);
  if (!number || *number != std::floor(*number) || std::fabs(*number) > 32767) return std::nullopt;
  return static_cast<int>(*number);
}

// The option's name is passed in because three options share this function and the message must
// name the one the user typed.
AngleUnit parse_unit(const std::string& option, const std::string& value) {
  if (value == "deg" || value == "degrees") return AngleUnit::Degrees;
  if (value == "sec" || value == "seconds") return AngleUnit::Seconds;
  if (value == "dms") return AngleUnit::Dms;
  throw UsageError(option + " takes deg, sec or dms, not \"" + value + "\"");
}

// The system type and zone an EPSG code names; EPSG:n where n names none of
// our systems is refused with its code.
const EpsgIdentity& parse_epsg_system(const std::string& option, const std::string& value,
                                      int epsg) {
  // A null result becomes a usage error here, so callers get a reference and need no test of their
  // own.
  const EpsgIdentity* id = find_epsg(epsg);
  if (!id)
    throw UsageError(option + ": " + value +
                     " is none of our systems (see --list-systems for the EPSG codes)");
  return *id;
}

// TYPE or TYPE:ZONE, or EPSG:n.
void parse_type(const std::string& option, const std::string& value, bool target, int* type,
                int* zone) {
  // An EPSG code fixes the type and the zone together, so this branch returns before the zone is
  // parsed and before the range checks below, which apply to the TYPE:ZONE form.
  if (const auto epsg = parse_epsg_name(value)) {
    const EpsgIdentity& id = parse_epsg_system(option, value, *epsg);
    *type = id.type;
    *zone = id.zone;
    return;
  }
  // Without a colon the position is npos and substr takes the whole text as the type. For "4:2"
  // the type is 4 and the text after the colon gives zone 2.
  const auto colon = value.find(':');
  const auto t = parse_int(std::string_view(value).substr(0, colon));
  const SystemType* system = t ? find_type(*t) : nullptr;
  if (!system) {
    throw UsageError(option + ": unknown system type \"" + value.substr(0, colon) +
                     "\" (types 2..8 and 10; see --list-systems)");
  }
  *type = *t;
  // A zone left out counts as 0 and must then pass the range check like a written one. For a
  // system whose range does not contain 0, the message adds the hint to write TYPE:ZONE.
  std::optional<int> z = 0;
  if (colon != std::string::npos) z = parse_int(std::string_view(value).substr(colon + 1));
  // Source and target have separate ranges, since a target may leave the choice of zone to the
  // library where a source has to say which zone its coordinates are in.
  const int lo = target ? system->target_zone_min : system->source_zone_min;
  const int hi = target ? system->target_zone_max : system->source_zone_max;
  // An unreadable zone, as in "4:x", is an empty optional and is refused here together with one
  // out of range. The message gives a single number when both limits are equal.
  if (!z || *z < lo || *z > hi) {
    throw UsageError(option + ": type " + std::to_string(*t) + " (" + system->name +
                     ") takes as " + (target ? "target" : "source") + " zone " +
                     (lo == hi ? std::to_string(lo)
                               : std::to_string(lo) + ".." + std::to_string(hi)) +
                     ", not \"" + (colon == std::string::npos ? "" : value.substr(colon + 1)) +
                     "\"" + (colon == std::string::npos ? " (write TYPE:ZONE)" : ""));
  }
  *zone = *z;
}

// A Tavi code, or EPSG:n of a system that has one.
int parse_code(const std::string& option, const std::string& value) {
  // The EPSG name is turned into the Tavi code of the same system, so everything after this works
  // with the code alone.
  if (const auto epsg = parse_epsg_name(value)) {
    const EpsgIdentity& id = parse_epsg_system(option, value, *epsg);
    // A Tavi code of 0 marks a system that has none. The message points to the -type form of the
    // same option, which accepts such a system.
    if (id.tavi == 0)
      throw UsageError(option + ": " + value + " (" + find_type(id.type)->name +
                       ") has no Tavi code; name it with " + option + "-type " + value);
    return id.tavi;
  }
  const auto code = parse_int(value);
  // A code that passes is in the table, which is why source_side and target_side may use the
  // result of find_tavi without a null test.
  if (!code || !find_tavi(*code))
    throw UsageError(option + ": unknown Tavi code \"" + value + "\" (see --list-systems)");
  return *code;
}

// Lets coordinates such as -33.5 or -.5 stand among the arguments without "--" before them. In
// return no option may begin with a digit or a point. Reading arg[1] is valid even for a lone "-",
// where it is the terminating zero. The cast is needed because isdigit is undefined for negative
// char values.
bool looks_negative_number(const char* arg) {
  return arg[0] == '-' && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

// The words parse_options accepts as commands. The grid commands are missing on purpose: main
// looks them up first and they parse their own arguments. A word added here also needs a branch in
// dispatch(), which otherwise falls through to the conversion.
const char* const kCommands[] = {"convert", "axis",  "zone",        "scale",  "sheet",
                                 "height",  "area",  "list-points", "version", "vector",
                                 "export-layers"};

// A command is recognised only as the first argument; anywhere else the
// word is a file name (and "./version" or "--" before it makes a file of
// that name unambiguous in the first place too).
Options parse_options(int argc, char** argv) {
  Options o;
  bool only_positionals = false;
  // Remembered separately because options may come in any order; whether a pair is complete can be
  // judged after the loop and not before.
  bool from_seen = false, to_seen = false, extra_mode_seen = false;
  std::vector<std::string> once;  // options that may be given only once
  // The group gives two spellings one key: with "-o a --output b" both are recorded as "-o" and
  // the second is refused. Options that do not call this may be repeated, and except for --layer,
  // which collects its values, the last one wins.
  auto only_once = [&](const std::string& option, const char* group = nullptr) {
    const std::string key = group ? group : option;
    for (const auto& seen : once)
      if (seen == key) throw UsageError(option + " is given twice");
    once.push_back(key);
  };
  // Index 0 is the program's own name. When a command word was taken from index 1, the options
  // start at 2.
  int first = 1;
  for (const char* c : kCommands) {
    if (argc > 1 && std::string_view(argv[1]) == c) {
      o.command = c;
      first = 2;
    }
  }
  // take() advances i as well when an option's value is the next argument, so one pass may consume
  // two arguments.
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // An empty argument and a lone "-" count as names too. The order of the tests matters: arg[0]
    // is read after the test for an empty string.
    if (only_positionals || arg == "-" || arg.empty() || arg[0] != '-' ||
        looks_negative_number(argv[i])) {
      o.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      // From here on everything is a name, including words that begin with a dash.
      only_positionals = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    // Long options alone are split, at the first '=': "--output=a=b.txt" gives the value
    // "a=b.txt". A short form such as "-o=x" stays whole and ends as an unknown option.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Returns the value after '=' or else the next argument, whatever it begins with. An empty
    // value after '=' counts as given. Call it once per option, since each call without '='
    // consumes another argument.
    auto take = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    auto no_value = [&] {
      // Refuses "--quiet=no", which would otherwise switch the option on.
      if (has_value) throw UsageError(arg + " takes no value");
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      // Leaves at once: arguments after --help are not looked at, while an error in an earlier one
      // has already been thrown.
      std::exit(0);
    } else if (arg == "--list-systems") {
      no_value();
      // Replaces a command given as the first word. Should --version follow, it replaces this in
      // turn.
      o.command = "systems";
    } else if (arg == "--version") {
      no_value();
      o.command = "version";
    } else if (arg == "--basis") {
      const std::string b = take();
      if (b == "old" || b == "fylkold") {
        o.bases = {Basis::Old};
      } else if (b == "renovated" || b == "ren" || b == "fylkren") {
        o.bases = {Basis::Renovated};
      } else if (b == "both") {
        o.bases = {Basis::Old, Basis::Renovated};
      } else {
        throw UsageError("--basis takes old, renovated or both, not \"" + b + "\"");
      }
    } else if (arg == "--from") {
      only_once(arg);
      o.from_code = parse_code(arg, take());
      // by_code says which notation was used, from_seen that a source was given at all; the checks
      // after the loop need both facts.
      o.by_code = from_seen = true;
    } else if (arg == "--to") {
      only_once(arg);
      o.to_code = parse_code(arg, take());
      o.by_code = to_seen = true;
    } else if (arg == "--from-type") {
      only_once(arg);
      parse_type(arg, take(), false, &o.from_type, &o.from_zone);
      o.by_type = from_seen = true;
    } else if (arg == "--to-type") {
      only_once(arg);
      parse_type(arg, take(), true, &o.to_type, &o.to_zone);
      o.by_type = to_seen = true;
    } else if (arg == "--angles") {
      // Sets both units, so the order on the command line counts: "--angles deg --out-angles dms"
      // writes dms, while the reverse order writes deg.
      o.in_angles = o.out_angles = parse_unit(arg, take());
    } else if (arg == "--in-angles") {
      o.in_angles = parse_unit(arg, take());
    } else if (arg == "--out-angles") {
      o.out_angles = parse_unit(arg, take());
    } else if (arg == "--en") {
      no_value();
      o.en_order = true;
    } else if (arg == "--label") {
      no_value();
      o.force_label = true;
    } else if (arg == "--common-points") {
      no_value();
      o.common_points = true;
    } else if (arg == "--header") {
      no_value();
      o.header = true;
    } else if (arg == "--height-model") {
      only_once(arg);
      o.height_model = take();
      // An empty name would later read as "option not given" and silently select another grid.
      if (o.height_model.empty()) throw UsageError("--height-model needs a file name");
    } else if (arg == "--extra-points") {
      only_once(arg);
      o.extra_points = take();
      if (o.extra_points.empty()) throw UsageError("--extra-points needs a file name");
    } else if (arg == "--extra-mode") {
      only_once(arg);
      // The stored mode already has the default 1, so it cannot show whether the user gave the
      // option; the check after the loop needs this flag.
      extra_mode_seen = true;
      const std::string m = take();
      if (m == "add") {
        o.extra_mode = 1;
      } else if (m == "replace") {
        o.extra_mode = 2;
      } else {
        throw UsageError("--extra-mode takes add or replace, not \"" + m + "\"");
      }
    } else if (arg == "--library-dir") {
      o.library_dir = take();
    } else if (arg == "-o" || arg == "--output") {
      only_once(arg, "-o");
      o.output = take();
    } else if (arg == "-q" || arg == "--quiet") {
      no_value();
      o.quiet = true;
    } else if (arg == "-v" || arg == "--verbose") {
      no_value();
      o.verbose = true;
    } else if (arg == "--neighbour" || arg == "--neighbor") {
      no_value();
      o.neighbour = true;
    } else if (arg == "--polygon") {
      no_value();
      o.polygon = true;
    } else if (arg == "--layer") {
      o.layers.push_back(take());
    } else if (arg == "-f" || arg == "--format") {
      o.format = take();
    } else if (arg == "--on-failure") {
      o.on_failure = take();
      // Checked while parsing, so command_vector can hand the word to parse_on_failure without
      // looking at its result.
      if (o.on_failure != "skip" && o.on_failure != "stop" && o.on_failure != "null")
        throw UsageError("--on-failure takes skip, stop or null, not \"" + o.on_failure + "\"");
    } else {
      throw UsageError("unknown option " + arg + " (see --help)");
    }
  }
  // One library call takes both systems in the same notation, so a mixed pair could not be passed
  // on.
  if (o.by_code && o.by_type) {
    throw UsageError(
        "name both systems by Tavi code (--from, --to) or both by system type "
        "(--from-type, --to-type), not one of each");
  }
  if (o.command == "convert") {
    if (!from_seen || !to_seen) throw UsageError("give the source and the target system (see --help)");
  }
  // The source may be missing for this command, because a dataset can name its own system; a
  // missing target cannot be filled in.
  if (o.command == "vector" && !to_seen) throw UsageError("vector: give the target system with --to");
  if (extra_mode_seen && o.extra_points.empty())
    throw UsageError("--extra-mode needs --extra-points FILE");
  return o;
}

// ---- Setting up a deliverable ------------------------------------------------

bool is_file(const std::string& path) {
  // The overload with an error code makes a path that cannot be examined count as no file instead
  // of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The shipped grid: $FYLK_DATA_DIR, the installation's share/fylk, the
// source tree's data folder.
std::vector<std::string> shipped_grid_candidates() {
  // The order of this list is the order of preference: setup_height_model takes the first path
  // that exists. Paths are returned whether they exist or not, since the message for a missing
  // grid and the output check need all of them.
  std::vector<std::string> dirs;
  // A variable that is set but empty is treated as unset; it would otherwise add the bare grid
  // name, which means the current directory.
  if (const char* env = std::getenv("FYLK_DATA_DIR"); env && *env) dirs.emplace_back(env);
  if (const std::string exe = executable_dir(); !exe.empty())
    dirs.push_back((std::filesystem::path(exe) / FYLK_BIN_TO_DATA).lexically_normal().string());
  // The test reads the first character, so an empty definition adds no folder and the current
  // directory is not searched by accident.
  if (*FYLK_SOURCE_DATA_DIR) dirs.emplace_back(FYLK_SOURCE_DATA_DIR);
  std::vector<std::string> paths;
  for (const auto& d : dirs) paths.push_back((std::filesystem::path(d) / kDefaultGrid).string());
  return paths;
}

// The library keeps 127 characters of a file name; a longer absolute path
// is handed over relative to the current directory when that is short enough.
std::string library_file_name(const std::string& path) {
  // A name of 127 characters passes unchanged, one of 128 does not. The limit also keeps the
  // int16_t lengths of the callers in range.
  if (path.size() < 128) return path;
  std::error_code ec;
  // The relative form means the same file only while the current directory stays the same, so
  // nothing may change it between this call and the library's use of the name.
  const auto relative = std::filesystem::relative(path, ec).string();
  if (!ec && !relative.empty() && relative.size() < 128) return relative;
  throw UsageError("the file name " + path + " is too long for the library (127 characters at most)");
}

// The stored grid name as the height lookups use it: the whole buffer up to
// its last blank-padding, blanks inside it included (GetVref's length counts
// only the characters before the first blank).
std::string stored_grid_name(const Library& lib) {
  // As long as the library's own name field and without room for a terminating zero, so the
  // content is handled by size and not as a C string.
  char name[128];
  // Filled beforehand so that positions the library leaves untouched read as padding and are
  // trimmed below.
  std::memset(name, ' ', sizeof name);
  int16_t length = 0, error = 0;
  lib->GetVref(name, &length, &error);
  std::string text(name, sizeof name);
  // Cuts at a zero byte if there is one; without one find gives npos and the whole buffer is kept.
  text = text.substr(0, text.find('\0'));
  // For a buffer of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so everything
  // is erased and the result is an empty name. "a b.bin" followed by blanks keeps its 7
  // characters.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Returns normally only when the library accepted the grid. The library gets the possibly
// shortened name, while messages use the path as given, which the user will recognise.
void init_height_model_file(const Library& lib, const std::string& path) {
  const std::string name = library_file_name(path);
  const auto length = static_cast<int16_t>(name.size());
  int16_t error = 0;
  lib->InitLuTrans(name.data(), &length, &error);
  if (error != 0) {
    std::string meaning = height_init_code_meaning(error);
    // Code 5 is refined by looking at the file itself; when no reason is found, the general
    // meaning stays.
    if (error == 5) {
      if (const std::string why = unreadable_reason(path); !why.empty())
        meaning = "5: " + why;
    }
    throw UsageError("height model " + path + ": " + meaning);
  }
}

// Chooses the height grid: --height-model, else lutrfnor.ini in the current
// directory, else the shipped grid.  Returns a note for the user.
std::string setup_height_model(const Library& lib, const Options& o) {
  // A grid the user named has no fallback: if the library refuses it, the call throws rather than
  // going on with different heights.
  if (!o.height_model.empty()) {
    init_height_model_file(lib, o.height_model);
    return "height model " + o.height_model;
  }
  std::string note;
  if (is_file("lutrfnor.ini")) {
    int16_t error = 0;
    lib->InitLutrf(&error);
    if (error == 0) {
      // The name is asked back from the library because it alone has parsed lutrfnor.ini. A grid
      // that does not exist is reported in the note and is no error here, so points that need no
      // lookup can still be converted.
      const std::string name = stored_grid_name(lib);
      return "height model " + name + " (from lutrfnor.ini)" +
             (is_file(name) ? "" : "; the file is not found, height lookups will fail (code 273)");
    }
    // A configuration the library refuses does not end the run. Its meaning is kept as the start
    // of the note, and the search goes on with the shipped grid.
    note = "lutrfnor.ini: " + height_init_code_meaning(error) + "; ";
  }
  const auto candidates = shipped_grid_candidates();
  for (const auto& path : candidates) {
    // The first existing candidate decides. If the library refuses that one,
    // init_height_model_file throws and the later candidates are not tried.
    if (is_file(path)) {
      init_height_model_file(lib, path);
      return note + "height model " + (o.verbose ? path : std::string(kDefaultGrid)) +
             " shipped with fylk";
    }
  }
  // A missing grid is a note and not an exception; the affected points fail one by one with their
  // code.
  std::string tried;
  for (const auto& path : candidates) tried += " " + path;
  return note + "no height grid found (looked for" + tried +
         "); height lookups will fail (code 273)";
}

// Reads the extra common points into the deliverable; returns how many are
// in force.  A file the library cannot read, or one that gives no point, is
// a usage error: the conversion would otherwise run on other points than the
// user meant.
std::size_t setup_extra_points(const Library& lib, const Options& o) {
  // Leaves the library untouched when the option was not given; callers take 0 as the sign to
  // print no note.
  if (o.extra_points.empty()) return 0;
  const std::string name = library_file_name(o.extra_points);
  const auto length = static_cast<int16_t>(name.size());
  int16_t error = 0;
  lib->EkstrapktOn(name.data(), &length, &o.extra_mode, &error);
  if (error != 0) {
    // Both failure paths switch the extra points off before they throw, so the library does not
    // keep a half-accepted file in force.
    lib->EkstrapktOff();
    std::string meaning = extra_points_code_meaning(error);
    // The library's 5 and 67 also stand for a file that exists but cannot
    // be read, or a directory: say which.
    if (error == 5 || error == 67 || error == 69) {
      if (const std::string why = unreadable_reason(o.extra_points); !why.empty())
        meaning = std::to_string(error) + ": " + why;
    }
    throw UsageError("extra points " + o.extra_points + ": " + meaning);
  }
  // The number comes from a separate count of the file, because EkstrapktOn reports nothing but an
  // error code. It accepts a file from which no point was read, and this count is what detects
  // that case.
  const auto count = count_extra_points(o.extra_points);
  if (!count || *count == 0) {
    lib->EkstrapktOff();
    throw UsageError("extra points " + o.extra_points +
                     ": no point read (the header must end in P,N,E, N,E,P or N,E within "
                     "its first 95 characters, and the data lines follow it)");
  }
  return *count;
}

// Loads one library for each chosen basis, in that order; Converter indexes its counters by the
// same positions. The unique_ptr owns the library, so references handed to the commands hold as
// long as this vector lives.
std::vector<std::unique_ptr<Library>> load_libraries(const Options& o) {
  std::vector<std::unique_ptr<Library>> libs;
  for (const Basis b : o.bases) libs.push_back(std::make_unique<Library>(b, o.library_dir));
  return libs;
}

// Goes to standard error so that remarks do not mix with converted points on standard output.
void note(const Options& o, const std::string& text) {
  if (!o.quiet) std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// ---- Converting -------------------------------------------------------------

struct Side {
  Kind kind;
  bool oslo;  // geographic longitude from the Oslo meridian
};

// Works out once per run what the reader needs to know about the source. The table lookups are
// used without null tests because parse_type and parse_code have already accepted the values.
Side source_side(const Options& o) {
  if (o.by_type) {
    const SystemType* t = find_type(o.from_type);
    return {t->kind, longitude_from_oslo_type(o.from_type)};
  }
  return {find_tavi(o.from_code)->kind, longitude_from_oslo_tavi(o.from_code)};
}

Side target_side(const Options& o) {
  if (o.by_type) {
    const SystemType* t = find_type(o.to_type);
    return {t->kind, longitude_from_oslo_type(o.to_type)};
  }
  return {find_tavi(o.to_code)->kind, longitude_from_oslo_tavi(o.to_code)};
}

// The target zone is chosen by the library and printed as a column.
bool prints_zone(const Options& o) {
  // header() and coordinates() both ask this function, which keeps the column titles and the data
  // in step. A zone the user fixed is not repeated in the output.
  return o.by_type && (o.to_type == 3 || o.to_type == 4 || o.to_type == 7 || o.to_type == 10) &&
         o.to_zone <= 0;
}

// What one deliverable gave for one point. The coordinates have a meaning when
// delivers_coordinates accepts the code, and zone is filled on roads by system type alone.
struct Result {
  double n = 0, e = 0, h = 0;
  int code = 0;
  int zone = 0;
  int32_t count = -1;  // -1: the road did not pass through the county formula
  std::string names;
};

// Northing or latitude comes first here whatever the input order was, since read_point undoes
// --en. Angles are in seconds of arc, h is 0 when the line gave none.
struct Point {
  double n, e, h;
};

// Calls one of four entry points: the notation of the systems picks the family, --common-points
// picks the variant ending in 2, which also reports the points used. Nothing is thrown for a
// failed point; the code is in the result.
Result convert_point(const Library& lib, const Options& o, const Point& p) {
  Result r;
  int16_t error = 0;
  int32_t status = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[8];
  // Fixed-width slots without terminators, FYLK_NAME_LENGTH characters for each name. The library
  // writes straight into this buffer, so its size must follow both constants.
  char names[FYLK_NAME_LENGTH * FYLK_MAX_NAMES];
  std::memset(pass3, ' ', sizeof pass3);
  std::memset(names, ' ', sizeof names);
  if (o.by_code) {
    // The entry points take their arguments by address, hence the named 16-bit copies of the int
    // options.
    const auto from = static_cast<int16_t>(o.from_code), to = static_cast<int16_t>(o.to_code);
    if (o.common_points) {
      lib->TaviTrans2(&from, &p.n, &p.e, &p.h, &to, &r.n, &r.e, &r.h, &error, &status, &pass1,
                      &pass2, pass3, &r.count, names);
    } else {
      lib->TaviTrans(&from, &p.n, &p.e, &p.h, &to, &r.n, &r.e, &r.h, &error);
    }
  } else {
    const auto from = static_cast<int16_t>(o.from_type), to = static_cast<int16_t>(o.to_type);
    const auto from_zone = static_cast<int16_t>(o.from_zone);
    // Not const, unlike the other arguments: it carries the requested zone in and the zone used
    // out, and line by line it starts again from the option.
    auto to_zone = static_cast<int16_t>(o.to_zone);
    if (o.common_points) {
      lib->GeoTrans2(&from, &from_zone, &p.n, &p.e, &p.h, &to, &to_zone, &r.n, &r.e, &r.h,
                     &error, &status, &pass1, &pass2, pass3, &r.count, names);
    } else {
      lib->GeoTrans(&from, &from_zone, &p.n, &p.e, &p.h, &to, &to_zone, &r.n, &r.e, &r.h,
                    &error);
    }
    r.zone = to_zone;
  }
  r.code = error;
  // The loop below reads that many slots from the buffer, so a larger count would run past its
  // end. A count of -1 is left alone and makes the loop run zero times.
  if (r.count > FYLK_MAX_NAMES) r.count = FYLK_MAX_NAMES;
  for (int32_t k = 0; k < r.count; ++k) {
    // Slot k starts at k * FYLK_NAME_LENGTH. The length is given explicitly because the slots have
    // no terminators.
    std::string name(names + k * FYLK_NAME_LENGTH, FYLK_NAME_LENGTH);
    name.erase(name.find_last_not_of(' ') + 1);
    if (!r.names.empty()) r.names += ',';
    // A blank name is shown as "?" so that the list keeps as many entries as the count before it
    // says, as in "A,?,B" for 3.
    r.names += name.empty() ? "?" : name;
  }
  return r;
}

// Minimum widths of the columns. For metres a block is 14 + 1 + 14 + 1 + 10 = 40 characters, and
// the code with its blank makes 45.
constexpr std::size_t kWidthMetres = 14, kWidthHeight = 10, kWidthCode = 4, kWidthZone = 3;

// Shared by header() and coordinates(); a width changed in one place alone would shift the titles
// against the data.
std::size_t coordinate_width(Kind kind, AngleUnit unit) {
  if (kind != Kind::Geographic) return kWidthMetres;
  return unit == AngleUnit::Dms ? 17 : 15;
}

// The API of the deliverable is handed on for angles, so each block is formatted with the services
// of the library that computed it.
std::string format_coordinate(double value, Kind kind, AngleUnit unit, const Library& lib) {
  return kind == Kind::Geographic ? format_angle(value, unit, lib.api())
                                  : format_metres(value);
}

// One such record per deliverable, since the same point may succeed in one and fail in the other.
// The map keeps the codes in rising order for the summary.
struct Counts {
  std::uintmax_t converted = 0;
  std::map<int, std::uintmax_t> failed;  // by code
};

// Write errors are not looked at here. They stay recorded in the stream, and command_convert tests
// for them once at the end. Writing by length passes zero bytes in the text through.
void write_line(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

// Turns lines of input into lines of output. Call header() first if wanted, then run() for each
// input, then summary() and all_good(), which report over all inputs together. It keeps references
// to the options and libraries and does not own the output stream, so all three must outlive it.
class Converter {
 public:
  Converter(const Options& o, const std::vector<std::unique_ptr<Library>>& libs, std::FILE* out)
      : o_(o), libs_(libs), out_(out), source_(source_side(o)), target_(target_side(o)),
        counts_(libs.size()) {}

  void run(const std::string& name);  // one file, or "-" for standard input
  void header();
  void summary() const;
  bool all_good() const;

 private:
  void line(std::string& text, const std::string& where, std::uintmax_t number);
  std::optional<Point> read_point(const std::vector<std::string_view>& fields, std::size_t first,
                                  std::size_t* used, std::string* why) const;
  void coordinates(std::string* out, const Result* r, const Library* lib) const;

  const Options& o_;
  const std::vector<std::unique_ptr<Library>>& libs_;
  std::FILE* out_;
  Side source_, target_;
  // Has the same index as libs_, sized in the constructor.
  std::vector<Counts> counts_;
  // Counted once per line however many deliverables run, because a line is parsed before any of
  // them is asked.
  std::uintmax_t unreadable_ = 0;
  // Counts inputs that were not read to their end as well as those that could not be opened.
  std::uintmax_t unopened_ = 0;
  Progress* progress_ = nullptr;  // the bar of the input being read, cleared before a message
};

// Returns nothing and fills *why when a field is missing or unreadable; *used is set on success
// alone. first must not exceed the number of fields, which line() ensures by calling it with 0 or
// 1 on a line that has at least one field.
std::optional<Point> Converter::read_point(const std::vector<std::string_view>& fields,
                                           std::size_t first, std::size_t* used,
                                           std::string* why) const {
  const bool geographic = source_.kind == Kind::Geographic;
  const char* names[3] = {geographic ? "latitude" : "northing",
                          geographic ? "longitude" : "easting", "height"};
  if (source_.kind == Kind::Geocentric) {
    names[0] = "X";
    names[1] = "Y";
    names[2] = "Z";
  } else if (o_.en_order) {
    // The names serve the messages, so they follow the order in which the user writes the fields.
    std::swap(names[0], names[1]);
  }
  // Z has no default, whereas a height left out is 0; geocentric points therefore need three
  // fields.
  const std::size_t needed = source_.kind == Kind::Geocentric ? 3 : 2;
  const std::size_t available = fields.size() - first;
  if (available < needed) {
    *why = std::string("expected ") + (needed == 3 ? "X, Y and Z" : "two coordinates") +
           ", found " + std::to_string(available) + " field" + (available == 1 ? "" : "s");
    return std::nullopt;
  }
  double values[3] = {0, 0, 0};
  // A third field is taken as the height whenever it is present, so text in that place makes the
  // line unreadable. Further text can follow once a height is given.
  const std::size_t count = std::min<std::size_t>(3, available);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view field = fields[first + k];
    std::optional<double> v;
    std::string reason;
    // The first two fields of a geographic point are angles and follow --in-angles; the height is
    // a plain number in metres even then.
    if (k < 2 && geographic) {
      v = parse_angle(field, o_.in_angles, &reason);
    } else {
      v = parse_number(field, &reason);
    }
    // Fields are numbered as the user sees them, from 1 and including the label: with a label
    // before it, the first coordinate is field 2. The quoted text is cut at 40 characters to keep
    // the message short.
    if (!v) {
      *why = "field " + std::to_string(first + k + 1) + " (" + names[k] + "): " + reason +
             ", found \"" + std::string(field.substr(0, 40)) + "\"";
      return std::nullopt;
    }
    values[k] = *v;
  }
  *used = count;
  // Done after parsing, so the messages above speak of the user's order and the code after this
  // sees northing or latitude first.
  if (o_.en_order && source_.kind != Kind::Geocentric) std::swap(values[0], values[1]);
  return Point{values[0], values[1], values[2]};
}

// The coordinate columns of one deliverable; '*' when none are delivered
// (r null: the line could not be read).
void Converter::coordinates(std::string* out, const Result* r, const Library* lib) const {
  const std::size_t width = coordinate_width(target_.kind, o_.out_angles);
  const std::size_t third = target_.kind == Kind::Geocentric ? kWidthMetres : kWidthHeight;
  // This is a different question from is_failure(), which line() asks: some codes count as failed
  // and still come with coordinates worth printing.
  if (r && delivers_coordinates(r->code)) {
    std::string first = format_coordinate(r->n, target_.kind, o_.out_angles, *lib);
    std::string second = format_coordinate(r->e, target_.kind, o_.out_angles, *lib);
    if (o_.en_order && target_.kind != Kind::Geocentric) std::swap(first, second);
    *out += pad(first, width) + ' ' + pad(second, width) + ' ' + pad(format_metres(r->h), third);
  } else {
    *out += pad("*", width) + ' ' + pad("*", width) + ' ' + pad("*", third);
  }
  // A line that could not be read still gets "-" in these columns, so the number of columns does
  // not depend on success.
  if (prints_zone(o_)) *out += ' ' + pad(r ? std::to_string(r->zone) : "-", kWidthZone);
  *out += ' ' + pad(r ? std::to_string(r->code) : "-", kWidthCode);
  // A single "-" stands for the count when the county formula was not used; a count of 0 is
  // printed as 0 without names.
  if (o_.common_points && lib->basis() == Basis::Old) {
    if (!r || r->count < 0) {
      *out += "  -";
    } else {
      *out += "  " + std::to_string(r->count);
      if (r->count > 0) *out += ' ' + r->names;
    }
  }
}

// Writes exactly one line for the one it gets: unchanged for blanks and comments, with '*' for an
// unreadable point, otherwise with one block of columns per deliverable. Failures are counted here
// and shown in the line itself.
void Converter::line(std::string& text, const std::string& where, std::uintmax_t number) {
  // The comment starts at the first '#' wherever it stands, also inside a label. Without one, hash
  // is npos and the whole line is data.
  const std::size_t hash = text.find('#');
  const std::string_view data = std::string_view(text).substr(0, hash);
  const std::string_view comment =
      hash == std::string::npos ? std::string_view() : std::string_view(text).substr(hash);
  // The fields are views into text, so text must stay unchanged until the output line has been
  // built.
  const auto fields = split_fields(data);
  if (fields.empty()) {  // blank and comment lines pass through
    write_line(out_, text);
    return;
  }

  // A first field that does not read as a coordinate is a label.
  std::size_t first = 0;
  // Needed for labels that are numbers: in "12 6600000 100000" the 12 would otherwise be taken as
  // the first coordinate.
  if (o_.force_label) {
    first = 1;
  } else if (!looks_numeric(fields[0])) {
    first = 1;
  }
  std::string out;
  if (first == 1) out += std::string(fields[0]) + ' ';

  std::size_t used = 0;
  std::string why;
  const auto point = read_point(fields, first, &used, &why);
  if (!point) {
    ++unreadable_;
    // The progress bar shares the terminal line with messages, so it has to go before one is
    // printed.
    if (progress_) progress_->clear();
    std::fprintf(stderr, "%s: %s:%ju: %s\n", kProgram, where.c_str(), number, why.c_str());
    // The blocks of '*' keep the columns in place, so a program reading the output finds the same
    // layout on this line as on the others.
    for (std::size_t k = 0; k < libs_.size(); ++k) {
      if (k > 0) out += "   ";
      coordinates(&out, nullptr, libs_[k].get());
    }
    out += "  # unreadable: " + why;
    if (!comment.empty()) out += "  " + std::string(comment);
    write_line(out_, out);
    return;
  }

  std::string messages;
  std::vector<int> codes;
  for (std::size_t k = 0; k < libs_.size(); ++k) {
    const Library& lib = *libs_[k];
    const Result r = convert_point(lib, o_, *point);
    if (k > 0) out += "   ";
    // Successful codes are stored too: when the second deliverable fails after the first
    // succeeded, the codes differ and the message names the second alone.
    codes.push_back(r.code);
    coordinates(&out, &r, &lib);
    if (is_failure(r.code)) {
      ++counts_[k].failed[r.code];
      // Each meaning once; when both deliverables run, with their names.
      const bool same = k > 0 && codes[k - 1] == r.code;
      // Two deliverables at most run together. If both fail with different codes, the messages are
      // joined by "; ", each after its library's name.
      if (libs_.size() > 1 && !same) {
        if (!messages.empty()) messages += "; ";
        messages += std::string(basis_name(lib.basis())) + " " + point_code_meaning(r.code);
      } else if (libs_.size() > 1) {
        // Both failed with the same code, so the name at the front is replaced by "both". This
        // cuts at the first blank and so relies on basis_name() returning one word.
        messages = "both " + messages.substr(messages.find(' ') + 1);
      } else {
        messages = point_code_meaning(r.code);
      }
    } else {
      ++counts_[k].converted;
    }
  }
  // Fields after the height are joined by single blanks, whatever separated them in the input.
  // With a label and two coordinates first + used is 3, so index 3 is the first one copied.
  for (std::size_t k = first + used; k < fields.size(); ++k) out += ' ' + std::string(fields[k]);
  if (!messages.empty()) out += "  # " + messages;
  if (!comment.empty()) out += "  " + std::string(comment);
  write_line(out_, out);
}

// A comment line naming the columns, aligned with unlabelled data lines.
void Converter::header() {
  // The same widths, separators and conditions as in coordinates(); a column added there needs its
  // title here.
  const std::size_t width = coordinate_width(target_.kind, o_.out_angles);
  const std::size_t third = target_.kind == Kind::Geocentric ? kWidthMetres : kWidthHeight;
  std::string names[3] = {"N", "E", "H"};
  if (target_.kind == Kind::Geocentric) {
    names[0] = "X";
    names[1] = "Y";
    names[2] = "Z";
  } else if (target_.kind == Kind::Geographic) {
    names[0] = "lat";
    names[1] = target_.oslo ? "lon(Oslo)" : "lon";
  }
  if (target_.kind != Kind::Geocentric && o_.en_order) std::swap(names[0], names[1]);
  std::string out;
  if (o_.force_label) out += "label ";
  for (std::size_t k = 0; k < libs_.size(); ++k) {
    // The coordinate titles carry the deliverable's name when two blocks stand side by side, since
    // they would otherwise be identical.
    const std::string suffix =
        libs_.size() > 1 ? std::string("(") + basis_name(libs_[k]->basis()) + ")" : "";
    if (k > 0) out += "   ";
    out += pad(names[0] + suffix, width) + ' ' + pad(names[1] + suffix, width) + ' ' +
           pad(names[2], third);
    if (prints_zone(o_)) out += ' ' + pad("zn", kWidthZone);
    out += ' ' + pad("code", kWidthCode);
    if (o_.common_points && libs_[k]->basis() == Basis::Old) out += "  count names";
  }
  out[0] = '#';
  write_line(out_, out);
}

// A problem with one input is reported and counted, and the function returns, so command_convert
// goes on with the next. The counters turn it into exit status 1 at the end.
void Converter::run(const std::string& name) {
  const bool from_stdin = name == "-";
  const std::string where = from_stdin ? "<stdin>" : name;
  int fd = STDIN_FILENO;
  std::uintmax_t total = 0;
  if (!from_stdin) {
    std::error_code ec;
    // Tested before opening because a directory can be opened for reading on Linux; the failure
    // would come later as a read error.
    if (std::filesystem::is_directory(name, ec)) {
      std::fprintf(stderr, "%s: %s: is a directory\n", kProgram, name.c_str());
      ++unopened_;
      return;
    }
    fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, name.c_str(),
                   std::strerror(errno));
      ++unopened_;
      return;
    }
    // The size serves the progress bar alone. Pipes and devices have none and leave the total at
    // 0.
    if (std::filesystem::is_regular_file(name, ec)) total = std::filesystem::file_size(name, ec);
    // file_size returns the largest possible value on an error, which must not reach the progress
    // bar as a total.
    if (ec) total = 0;
  }
  // Closes the descriptor on each way out, an exception from line() included. Being declared
  // before the reader, it is destroyed after it. Standard input is left open because this function
  // did not open it.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) close(fd);
    }
  } closer{fd};
  // The bar needs a terminal on standard error, and the points must go elsewhere; on a shared
  // screen it would be drawn between the output lines.
  const bool terminal = isatty(STDERR_FILENO) && (!o_.output.empty() || !isatty(STDOUT_FILENO));
  Progress progress(terminal && !o_.quiet, total, where);
  // Lets line() clear the bar. It points to a local object and is set back to null below, before
  // that object ends.
  progress_ = &progress;
  LineReader in(fd);
  std::string text;
  std::uintmax_t number = 0;
  LineReader::Status status;
  while ((status = in.next(&text)) == LineReader::Status::Line) {
    ++number;
    if (number == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // UTF-8 mark
    line(text, where, number);
    // True once in 1024 lines, so that drawing does not slow down large files.
    if ((number & 1023) == 0) progress.update(in.bytes(), number);
  }
  progress.finish();
  progress_ = nullptr;
  if (status == LineReader::Status::TooLong) {
    // One unreadable line, and the rest of this input is not read: a file
    // without line ends is no file of points.
    ++unreadable_;
    // The unread rest makes the input incomplete, so it counts in both totals.
    ++unopened_;
    // number + 1 because the reader stopped before this line was counted.
    std::fprintf(stderr, "%s: %s:%ju: line longer than %zu MiB; the rest of %s is not read\n",
                 kProgram, where.c_str(), number + 1, kMaxLineBytes >> 20, where.c_str());
  } else if (status == LineReader::Status::ReadError) {
    std::fprintf(stderr, "%s: %s: read error after line %ju: %s\n", kProgram, where.c_str(),
                 number, std::strerror(errno));
    ++unopened_;
  }
}

// A run with one failure and one bad line reads "2 points converted, 1 failed (code 78: 1), 1
// unreadable line". With two deliverables the figures are given for each, while unreadable lines
// and inputs come once at the end, since reading is shared.
void Converter::summary() const {
  std::string text;
  for (std::size_t k = 0; k < libs_.size(); ++k) {
    if (k > 0) text += "; ";
    if (libs_.size() > 1) text += std::string(basis_name(libs_[k]->basis())) + ": ";
    std::uintmax_t failed = 0;
    std::string by_code;
    for (const auto& [code, count] : counts_[k].failed) {
      failed += count;
      by_code += (by_code.empty() ? "" : ", ") + std::string("code ") + std::to_string(code) +
                 ": " + std::to_string(count);
    }
    text += std::to_string(counts_[k].converted) + (counts_[k].converted == 1 ? " point" : " points") +
            " converted, " + std::to_string(failed) + " failed";
    if (!by_code.empty()) text += " (" + by_code + ")";
  }
  if (unreadable_ > 0)
    text += ", " + std::to_string(unreadable_) + " unreadable line" + (unreadable_ == 1 ? "" : "s");
  if (unopened_ > 0)
    text += ", " + std::to_string(unopened_) + " input" + (unopened_ == 1 ? "" : "s") +
            " not read";
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

bool Converter::all_good() const {
  // A line or input that was not read counts against the run even when every point that was read
  // converted.
  if (unreadable_ > 0 || unopened_ > 0) return false;
  for (const auto& c : counts_)
    if (!c.failed.empty()) return false;
  // It is enough to test for an empty map, as an entry is created at the first failure with its
  // code.
  return true;
}

// Roads given by Tavi code answer false here, so they get a grid only when the user names one with
// --height-model.
bool needs_height_model(const Options& o) {
  return o.by_type && (o.from_type == 8 || o.to_type == 8);
}

// Every file the run reads besides its inputs, for the check that the output
// is none of them.
std::vector<ReadFile> files_read(const Options& o,
                                 const std::vector<std::unique_ptr<Library>>& libs,
                                 const std::vector<std::string>& inputs) {
  // Names may be empty when an option was not given, and listed files need not exist or be used in
  // this run; output_clash gets the full list.
  std::vector<ReadFile> reads;
  for (const auto& name : inputs) reads.push_back({"input", name});
  reads.push_back({"height grid", o.height_model});
  for (const auto& path : shipped_grid_candidates()) reads.push_back({"shipped height grid", path});
  reads.push_back({"extra-points file", o.extra_points});
  reads.push_back({"configuration file", "lutrfnor.ini"});
  for (const auto& lib : libs) {
    // Covers a grid that lutrfnor.ini names, which no option shows. The libraries must therefore
    // be set up before this function is called.
    reads.push_back({"height grid", stored_grid_name(*lib)});
    // (A bare name was found by the loader's own search, not in this folder.)
    if (lib->path().find('/') != std::string::npos) reads.push_back({"library", lib->path()});
  }
  return reads;
}

// The order of the steps matters: load and set up the libraries, check the output name, open the
// output, convert. Whatever can be refused is refused before an existing output file is emptied.
int command_convert(const Options& o) {
  auto libs = load_libraries(o);
  for (const auto& lib : libs) {
    if (needs_height_model(o) || !o.height_model.empty()) {
      const std::string text = setup_height_model(*lib, o);
      // Both deliverables are set up from the same options, so the note is printed for the first
      // alone.
      if (lib.get() == libs.front().get() && needs_height_model(o)) note(o, text);
    }
    const std::size_t extra = setup_extra_points(*lib, o);
    if (extra > 0 && lib.get() == libs.front().get())
      note(o, "extra points " + o.extra_points + ": " + std::to_string(extra) + " point" +
                  (extra == 1 ? "" : "s") + " read, " +
                  (o.extra_mode == 2 ? "used alone" : "added to the built-in points"));
  }
  const std::vector<std::string> inputs =
      o.positionals.empty() ? std::vector<std::string>{"-"} : o.positionals;
  // Must stay before fopen, because opening with "w" would already have emptied an input of the
  // same name.
  if (const std::string clash = output_clash(o.output, files_read(o, libs, inputs)); !clash.empty())
    throw UsageError(clash);
  std::FILE* out = stdout;
  if (!o.output.empty()) {
    out = std::fopen(o.output.c_str(), "w");
    if (!out) throw UsageError("cannot write " + o.output + ": " + std::strerror(errno));
  }
  // Whole blocks to files and pipes, whole lines to a terminal.
  static char buffer[1 << 16];
  // Has to come before the first write to the stream. The buffer is static because standard output
  // keeps using it after this function has returned, up to the flush at program end.
  std::setvbuf(out, buffer, isatty(fileno(out)) ? _IOLBF : _IOFBF, sizeof buffer);

  Converter converter(o, libs, out);
  if (o.header) converter.header();
  if (o.positionals.empty()) {
    converter.run("-");
  } else {
    for (const auto& name : o.positionals) converter.run(name);
  }
  // fflush shows errors in the last block, ferror those of earlier writes. Both are asked before
  // fclose, after which the stream may not be touched.
  const bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (out != stdout) std::fclose(out);
  if (!written) {
    std::fprintf(stderr, "%s: error writing the output\n", kProgram);
    // No summary follows, as its figures would count points that did not reach the output.
    return kExitFailedPoints;
  }
  if (!o.quiet) converter.summary();
  return converter.all_good() ? 0 : kExitFailedPoints;
}

// ---- The catalogue and the small services ----------------------------------

const char* kind_units(Kind kind, bool oslo) {
  switch (kind) {
    case Kind::Plane: return "northing, easting (m)";
    case Kind::Geocentric: return "X, Y, Z (m)";
    case Kind::Geographic:
      return oslo ? "latitude, longitude from Oslo" : "latitude, longitude";
  }
  return "";
}

// The EPSG codes of a system: the main one, then the aliases in brackets.
std::string epsg_column(int type, int zone) {
  std::string main, aliases;
  for (const auto& id : epsg_identities()) {
    // The zone has to match as well as the type, since a type with several zones has entries for
    // each of them.
    if (id.type != type || id.zone != zone) continue;
    if (id.main) {
      main = epsg_name(id.epsg);
    } else {
      aliases += (aliases.empty() ? "" : ", ") + std::to_string(id.epsg);
    }
  }
  // Aliases alone are not shown: without a main code the column is "-".
  if (main.empty()) return "-";
  return aliases.empty() ? main : main + " (" + aliases + ")";
}

// The EPSG codes of a system type over its zones or axes: the main codes as a
// range, "EPSG:25831..25836 for zones 31..36"; a type of one system: its codes.
std::string epsg_type_column(int type) {
  // First and last in the order of the table. The range printed below is right only while
  // epsg_identities() lists the zones of a type in rising order with consecutive main codes.
  const EpsgIdentity* first = nullptr;
  const EpsgIdentity* last = nullptr;
  bool aliases = false;
  for (const auto& id : epsg_identities()) {
    if (id.type != type) continue;
    aliases |= !id.main;
    if (!id.main) continue;
    if (!first) first = &id;
    last = &id;
  }
  if (!first) return "-";
  // With one main code there is no range to write, so the column shows that code with its aliases
  // in brackets.
  if (first == last) return epsg_column(type, first->zone);
  return epsg_name(first->epsg) + ".." + std::to_string(last->epsg) + " for " +
         (type == 4 ? "axes " : "zones ") + std::to_string(first->zone) + ".." +
         std::to_string(last->zone) + (aliases ? ", and those in brackets above" : "");
}

// Prints from the built-in tables and loads no library, so it works where no deliverable is
// installed.
int command_systems() {
  std::printf("Tavi codes (--from CODE --to CODE; or --from EPSG:n):\n");
  std::printf("  %4s  %-56s %-30s %s\n", "code", "system", "coordinates", "EPSG");
  for (const auto& s : tavi_systems()) {
    // May be null, as a Tavi system need not have an EPSG code; the column is then "-".
    const EpsgIdentity* id = main_epsg_of_tavi(s.code);
    std::printf("  %4d  %-56s %-30s %s\n", s.code, s.name,
                kind_units(s.kind, longitude_from_oslo_tavi(s.code)),
                id ? epsg_column(id->type, id->zone).c_str() : "-");
  }
  std::printf("\nSystem types (--from-type TYPE:ZONE --to-type TYPE:ZONE; or EPSG:n):\n");
  for (const auto& t : system_types()) {
    std::printf("  %4d  %-56s %s\n", t.type, t.name,
                kind_units(t.kind, longitude_from_oslo_type(t.type)));
    std::printf("        zone: %s\n", t.zones);
    std::printf("        EPSG: %s\n", epsg_type_column(t.type).c_str());
  }
  std::printf(
      "\nEPSG codes in brackets name the same system too (its axes in the other order, or "
      "another\nname).  Points are read and written northing (latitude) first whatever code "
      "names the\nsystem (--en: easting first).  The local plane system has no EPSG code.\n");
  std::printf(
      "\nGeographic coordinates are read and written in decimal degrees (--angles sec: "
      "seconds of arc,\n--angles dms: degrees, minutes and seconds); heights in metres.\n");
  return 0;
}

// The small services need an exact number of arguments, and checking it first lets them index
// positionals without further tests.
void expect_arguments(const Options& o, std::size_t count, const char* form) {
  if (o.positionals.size() != count)
    throw UsageError(o.command + " takes " + form + " (see --help)");
}

// Returns seconds of arc whatever --in-angles says; callers divide by kSecondsPerRadian for the
// library. A longitude of 9 degrees gives 32400, and 32400 / 206264.8 is 0.15708 radians.
double angle_argument(const Options& o, std::size_t index, const char* what) {
  std::string why;
  const auto seconds = parse_angle(o.positionals[index], o.in_angles, &why);
  if (!seconds) throw UsageError(o.command + ": " + what + ": " + why + ", found \"" +
                                 o.positionals[index] + "\"");
  return *seconds;
}

// With one deliverable the answer stands alone on its line, so scripts can read it without cutting
// off a name.
std::string prefix(const Library& lib, std::size_t count) {
  return count > 1 ? std::string(basis_name(lib.basis())) + ": " : "";
}

// The package's version, then each deliverable's own (VRlutr) and its
// information text (Influtr).
int command_version(const Options& o) {
  auto libs = load_libraries(o);
  std::printf("fylk %s\n", FYLK_PACKAGE_VERSION);
  for (const auto& lib : libs) {
    int16_t major = 0, minor = 0, length = 0;
    char text[64];
    (*lib)->VRlutr(&major, &minor);
    (*lib)->Influtr(text, &length);
    // The length is the library's and limits what printf reads from the buffer, which has no
    // terminator. A value outside 0..64 prints no text.
    if (length < 0 || length > 64) length = 0;
    std::printf("%s %d.%d  %.*s%s\n", basis_name(lib->basis()), major, minor,
                static_cast<int>(length), text,
                o.verbose ? ("  (" + lib->path() + ")").c_str() : "");
  }
  return 0;
}

int command_axis_or_zone(const Options& o) {
  expect_arguments(o, 1, "one longitude");
  const bool axis = o.command == "axis";
  const double lon =
      angle_argument(o, 0, axis ? "longitude from Oslo" : "longitude") / kSecondsPerRadian;
  auto libs = load_libraries(o);
  for (const auto& lib : libs) {
    // Carries the request in and the answer out: -1 asks for the neighbour, 0 for the regular axis
    // or zone. It is set afresh for each deliverable because the call overwrites it.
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

int command_scale(const Options& o) {
  expect_arguments(o, 3, "SYSTEM:ZONE LAT LON");
  const std::string& system_arg = o.positionals[0];
  const auto colon = system_arg.find(':');
  const std::string system_name = system_arg.substr(0, colon);
  // 0 stays when no name matches and marks an unknown system for the check below. The numbers 1 to
  // 3 are accepted as well as the names, being what merskl takes.
  int16_t system = 0;
  if (system_name == "mrb" || system_name == "1") system = 1;
  if (system_name == "ed50" || system_name == "2") system = 2;
  if (system_name == "euref89" || system_name == "3") system = 3;
  // Without a colon there is no zone, and the empty optional leads to the same message as an
  // unreadable one.
  const auto zone = colon == std::string::npos
                        ? std::optional<int>()
                        : parse_int(std::string_view(system_arg).substr(colon + 1));
  if (system == 0 || !zone)
    throw UsageError("scale: write the system as mrb:AXIS, ed50:ZONE or euref89:ZONE, not \"" +
                     system_arg + "\"");
  // The valid range depends on the system: mrb:8 is accepted and ed50:8 is not.
  if (system == 1 ? (*zone < 1 || *zone > 8) : (*zone < 31 || *zone > 36))
    throw UsageError(system == 1 ? "scale: MRB 1948 axes are 1..8"
                                 : "scale: UTM zones are 31..36");
  const double lat = angle_argument(o, 1, "latitude") / kSecondsPerRadian;
  const double lon = angle_argument(o, 2, "longitude") / kSecondsPerRadian;
  const auto axis_or_zone = static_cast<int16_t>(*zone);
  auto libs = load_libraries(o);
  for (const auto& lib : libs) {
    double convergence = 0, scale = 0;
    (*lib)->merskl(&system, &lat, &lon, &axis_or_zone, &convergence, &scale);
    // The library gives the convergence in radians, so it is turned into seconds of arc for
    // format_angle, which then applies --out-angles.
    std::printf("%sconvergence %s  scale %.3f ppm\n", prefix(*lib, libs.size()).c_str(),
                format_angle(convergence * kSecondsPerRadian, o.out_angles, lib->api())
                    .c_str(),
                scale);
  }
  return 0;
}

int command_sheet(const Options& o) {
  expect_arguments(o, 2, "LAT LON");
  const double lat = angle_argument(o, 0, "latitude") / kSecondsPerRadian;
  const double lon = angle_argument(o, 1, "longitude") / kSecondsPerRadian;
  auto libs = load_libraries(o);
  int exit_code = 0;
  for (const auto& lib : libs) {
    int16_t sheet = 0, quadrant = 0, status = 0;
    (*lib)->T844(&lat, &lon, &sheet, &quadrant, &status);
    const std::string p = prefix(*lib, libs.size());
    // A negative status means that the position has no sheet. The loop goes on, so the other
    // deliverable still answers, but the exit status stays 1.
    if (status < 0) {
      std::printf("%sno sheet\n", p.c_str());
      exit_code = kExitFailedPoints;
      continue;
    }
    const char* remark = status == 1   ? "  # near a sheet or quadrant border"
                         : status == 2 ? "  # renumbered sheet"
                                       : "";
    std::printf("%ssheet %d quadrant %d%s\n", p.c_str(), sheet, quadrant, remark);
  }
  return exit_code;
}

int command_height(const Options& o) {
  expect_arguments(o, 2, "LAT LON");
  const double lat = angle_argument(o, 0, "latitude") / kSecondsPerRadian;
  const double lon = angle_argument(o, 1, "longitude") / kSecondsPerRadian;
  auto libs = load_libraries(o);
  int exit_code = 0;
  for (const auto& lib : libs) {
    // Done unconditionally, since the command has no use without a grid. The note is printed
    // behind the value, so the user sees which grid it came from.
    const std::string text = setup_height_model(*lib, o);
    double value = 0;
    int16_t error = 0;
    (*lib)->gdec(&lat, &lon, &value, &error);
    const std::string p = prefix(*lib, libs.size());
    if (error != 0) {
      // The '*' and the '#' follow the form of the converted points: no value, then the reason as
      // a comment.
      std::printf("%s*  # %s (%s)\n", p.c_str(), height_lookup_code_meaning(error).c_str(),
                  text.c_str());
      exit_code = kExitFailedPoints;
    } else {
      std::printf("%s%.3f  # %s\n", p.c_str(), value, text.c_str());
    }
  }
  return exit_code;
}

int command_area(const Options& o) {
  auto libs = load_libraries(o);
  if (o.polygon) {
    expect_arguments(o, 0, "no coordinates with --polygon");
    for (const auto& lib : libs) {
      // finomr2 takes a position as well, but here it is called for the polygon alone; the
      // position is a dummy and the answer in inside is ignored.
      const double zero = 0;
      int32_t inside = 0, count = 0;
      double lat[7] = {}, lon[7] = {};
      (*lib)->finomr2(&zero, &zero, &inside, lat, lon, &count);
      // The arrays hold seven corners, so a count outside 0..7 is replaced by 0 and nothing beyond
      // them is read.
      if (count < 0 || count > 7) count = 0;
      std::printf("# %scounty polygon, MRB 1948 latitude and longitude (degrees)\n",
                  prefix(*lib, libs.size()).c_str());
      // The corners arrive in degrees and are printed as they are, without regard to --out-angles.
      for (int32_t k = 0; k < count; ++k) std::printf("%.4f %.4f\n", lat[k], lon[k]);
    }
    return 0;
  }
  // Unlike the axis command, this one takes the longitude from Greenwich although the system is
  // MRB 1948.
  expect_arguments(o, 2, "LAT LON (MRB 1948, longitude from Greenwich)");
  const double lat = angle_argument(o, 0, "latitude") / kSecondsPerRadian;
  const double lon = angle_argument(o, 1, "longitude") / kSecondsPerRadian;
  for (const auto& lib : libs) {
    int32_t inside = 0;
    (*lib)->finomr(&lat, &lon, &inside);
    // Values other than 1 and -1 are shown as unknown. The exit status is 0 for each of the three,
    // as being outside is an answer and no failure.
    std::printf("%s%s\n", prefix(*lib, libs.size()).c_str(),
                inside == 1 ? "inside" : inside == -1 ? "outside" : "unknown");
  }
  return 0;
}

int command_list_points(const Options& o) {
  expect_arguments(o, 1, "the name of the file to write");
  auto libs = load_libraries(o);
  int exit_code = 0;
  for (const auto& lib : libs) {
    // The entry point is null for a deliverable that does not export it, so it must be tested
    // before the call. With --basis both, the old library has already written its list when this
    // is reported.
    if (!(*lib)->SkrivFellespkt) {
      std::fprintf(stderr, "%s: %s has no list of common points (use --basis old)\n", kProgram,
                   basis_name(lib->basis()));
      exit_code = kExitUsage;
      continue;
    }
    const std::string name = library_file_name(o.positionals[0]);
    const auto length = static_cast<int16_t>(name.size());
    int16_t error = 0;
    (*lib)->SkrivFellespkt(name.data(), &length, &error);
    // Codes 1 and 5 have a meaning of their own for this call; the others are explained like the
    // codes of a point.
    if (error != 0) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, o.positionals[0].c_str(),
                   error == 1   ? "file name of 128 characters or more"
                   : error == 5 ? "cannot be written"
                                : point_code_meaning(error).c_str());
      exit_code = kExitFailedPoints;
    } else {
      note(o, "common points of " + std::string(basis_name(lib->basis())) + " written to " +
                  o.positionals[0]);
    }
  }
  return exit_code;
}

int command_vector(const Options& o) {
  // Checked before the GDAL test, so a wrong call gets the same message in a build with GDAL and
  // in one without.
  expect_arguments(o, 2, "SRC DST");
#ifdef FYLK_HAVE_GDAL
  // A dataset has one geometry per feature, so two results side by side, as for points, have no
  // place in it.
  if (o.bases.size() != 1) throw UsageError("vector converts with one deliverable: --basis old or renovated");
  VectorRequest r;
  r.source = o.positionals[0];
  r.target = o.positionals[1];
  r.by_type = o.by_type;
  r.from_code = o.from_code, r.to_code = o.to_code;
  r.from_type = o.from_type, r.from_zone = o.from_zone, r.to_type = o.to_type, r.to_zone = o.to_zone;
  r.layers = o.layers;
  r.format = o.format;
  parse_on_failure(o.on_failure, &r.on_failure);
  r.quiet = o.quiet;
  auto libs = load_libraries(o);
  const Library& lib = *libs.front();
  setup_extra_points(lib, o);
  // A grid named by the user is tried at once, so a bad file is refused before the conversion
  // starts. Otherwise the choice is left to the callback below.
  if (!o.height_model.empty()) setup_height_model(lib, o);
  // Passed as a callback because the systems may come from the layers and are not known here. It
  // holds references to lib and o, so it must not be called after this function has returned.
  r.setup_height_model = [&] { return setup_height_model(lib, o); };
  // (DST as SRC is refused by the command itself.)
  if (const std::string clash = output_clash(r.target, files_read(o, libs, {})); !clash.empty())
    throw UsageError(clash);
  // The qualified name reaches the two-argument function that does the conversion, not this one of
  // the same name.
  return fylktrans::command_vector(r, lib);
#else
  throw UsageError("vector: fylktrans was built without GDAL (Debian libgdal-dev)");
#endif
}

// Whatever is not matched ends in command_convert, so a new command needs its own line above that.
int dispatch(const Options& o) {
  if (o.command == "systems") return command_systems();
  if (o.command == "version") return command_version(o);
  if (o.command == "axis" || o.command == "zone") return command_axis_or_zone(o);
  if (o.command == "scale") return command_scale(o);
  if (o.command == "sheet") return command_sheet(o);
  if (o.command == "height") return command_height(o);
  if (o.command == "area") return command_area(o);
  if (o.command == "list-points") return command_list_points(o);
  if (o.command == "vector") return command_vector(o);
  // This command gets the names, the library folder and the quiet flag; other options given with
  // it have no effect.
  if (o.command == "export-layers") return export_layers(o.positionals, o.library_dir, o.quiet);
  return command_convert(o);
}

}  // namespace
}  // namespace fylktrans

// Turns exceptions into messages and exit statuses; the commands themselves return theirs.
int main(int argc, char** argv) {
  using namespace fylktrans;
  // Must come before any input or output. After it, iostreams and stdio buffer separately, so
  // mixing the two on one stream would no longer keep the order.
  std::ios::sync_with_stdio(false);
  try {
    // The grid commands come before parse_options and receive the raw arguments after their name,
    // because they have options of their own that parse_options would refuse.
    if (argc > 1)
      if (const GridCommand command = find_grid_command(argv[1]))
        return command(std::vector<std::string>(argv + 2, argv + argc));
    return dispatch(parse_options(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    // Takes what is not a usage error, such as a failed allocation, and ends the program in the
    // same orderly way instead of aborting it.
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return kExitUsage;
  }
}
