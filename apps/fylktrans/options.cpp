// Reading the command line of fylktrans.
//
//   - A command is recognised only as the first argument.
//   - Both systems are named by Tavi code (or EPSG:n), or both by system
//     type and zone (or EPSG:n); a zone outside the type's range for a
//     source or a target is a usage error.
#include "options.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <filesystem>

#include "epsg.hpp"
#include "help.hpp"
#include "systems.hpp"

namespace fylktrans {
namespace {

// Each job holds a load of every deliverable it converts with (about 3 MB).
constexpr int kMaxJobs = 1024;

// Matching is exact and case-sensitive, so "DEG" is refused. The option's name is passed in only
// for the message, because --angles, --in-angles and --out-angles share this function.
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

// EPSG:4273 or 5:greenwich: MRB 1948 geographic with longitudes from
// Greenwich.
bool names_greenwich(const std::string& value) {
  // A value that is no EPSG name gives an empty optional, which compares unequal to the code and
  // falls through to the text test.
  if (parse_epsg_name(value) == kEpsgMrbGreenwich) return true;
  std::string lower;
  for (const char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "5:greenwich";
}

// TYPE or TYPE:ZONE, or EPSG:n.
void parse_type(const std::string& option, const std::string& value, bool target, int* type,
                int* zone, bool* greenwich) {
  // Has to come before the split at the colon, because the general path takes only numeric zones
  // and would refuse "greenwich".
  if (names_greenwich(value)) {
    *type = 5;
    *zone = 0;
    *greenwich = true;
    return;
  }
  if (const auto epsg = parse_epsg_name(value)) {
    const EpsgIdentity& id = parse_epsg_system(option, value, *epsg);
    *type = id.type;
    *zone = id.zone;
    return;
  }
  const auto colon = value.find(':');
  // Without a colon find() returns npos, and substr(0, npos) is then the whole value, so "7" and
  // "7:2" both give type 7.
  const auto t = parse_int(std::string_view(value).substr(0, colon));
  const SystemType* system = t ? find_type(*t) : nullptr;
  if (!system) {
    throw UsageError(option + ": unknown system type \"" + value.substr(0, colon) +
                     "\" (types 2..8 and 10; see --list-systems)");
  }
  *type = *t;
  // A bare TYPE means zone 0, which passes only where the type's range includes 0; otherwise the
  // message below adds the hint to write TYPE:ZONE.
  std::optional<int> z = 0;
  if (colon != std::string::npos) z = parse_int(std::string_view(value).substr(colon + 1));
  // The same type can allow different zones as source and as target, so the range follows the side
  // being parsed.
  const int lo = target ? system->target_zone_min : system->source_zone_min;
  const int hi = target ? system->target_zone_max : system->source_zone_max;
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
int parse_code(const std::string& option, const std::string& value, bool* greenwich) {
  if (parse_epsg_name(value) == kEpsgMrbGreenwich) {
    *greenwich = true;
    // Code 9 by itself counts longitudes from Oslo, so the flag must travel with it to tell the
    // two meridians apart.
    return 9;
  }
  if (const auto epsg = parse_epsg_name(value)) {
    const EpsgIdentity& id = parse_epsg_system(option, value, *epsg);
    // A tavi of 0 marks a system without a code; the message points to the option that names it by
    // type instead.
    if (id.tavi == 0)
      throw UsageError(option + ": " + value + " (" + find_type(id.type)->name +
                       ") has no Tavi code; name it with " + option + "-type " + value);
    return id.tavi;
  }
  const auto code = parse_int(value);
  if (!code || !find_tavi(*code))
    throw UsageError(option + ": unknown Tavi code \"" + value + "\" (see --list-systems)");
  return *code;
}

// A word such as a command's name: lower-case letters, digits and hyphens.
bool looks_like_command(std::string_view arg) {
  // Only used to guess whether a first argument was meant as a command: "grid2" qualifies, while
  // "data.txt" fails on the dot and "Data" on the capital.
  if (arg.empty() || !std::islower(static_cast<unsigned char>(arg[0]))) return false;
  for (const char c : arg)
    if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '-')
      return false;
  return true;
}

bool looks_negative_number(const char* arg) {
  // Lets "-5.2" and "-.5" through as positionals without a "--" before them. For a lone "-" arg[1]
  // is the terminating null, so the read stays within the string.
  return arg[0] == '-' && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

}  // namespace

std::optional<int> parse_int(std::string_view text) {
  const auto number = parse_number(text);
  // These tests must precede the cast, since converting a double outside the range of int is
  // undefined. 7.5 is refused, NaN fails the comparison with its own floor, and infinity fails the
  // limit; -32767 and 32767 are the outermost values accepted.
  if (!number || *number != std::floor(*number) || std::fabs(*number) > 32767) return std::nullopt;
  return static_cast<int>(*number);
}

// A command is recognised only as the first argument; anywhere else the
// word is a file name (and "./version" or "--" before it makes a file of
// that name unambiguous in the first place too).
Options parse_options(int argc, char** argv, std::span<const Command> commands) {
  Options o;
  bool only_positionals = false;
  bool from_seen = false, to_seen = false, extra_mode_seen = false;
  std::vector<std::string> once;  // options that may be given only once
  // The group is a common key for spellings of one option: "-o a --output b" stores "-o" first and
  // then finds it again. Options that skip this check can be repeated.
  auto only_once = [&](const std::string& option, const char* group = nullptr) {
    const std::string key = group ? group : option;
    for (const auto& seen : once)
      if (seen == key) throw UsageError(option + " is given twice");
    once.push_back(key);
  };
  int first = 1;
  for (const Command& c : commands) {
    // On a match parsing starts at argv[2], so first == 1 later means that no command was named.
    if (argc > 1 && std::string_view(argv[1]) == c.name) {
      o.command = c.name;
      first = 2;
    }
  }
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--" everything lands here, even a second "--". A lone "-" and an empty argument also
    // count as positionals.
    if (only_positionals || arg == "-" || arg.empty() || arg[0] != '-' ||
        looks_negative_number(argv[i])) {
      o.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positionals = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    // Only long options are split, and at the first "=": "--output=a=b" gives "--output" and
    // "a=b". "-o=x" stays whole and ends up as an unknown option.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Takes the text after "=" if there was one, even when empty, else consumes the next argument
    // by advancing i. That argument is not inspected, so "--output --quiet" names a file
    // "--quiet".
    auto take = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    auto no_value = [&] {
      if (has_value) throw UsageError(arg + " takes no value");
    };
    if (arg == "-h" || arg == "--help") {
      std::error_code ec;
      // A mistyped command before --help would otherwise pass as a file name and get the general
      // help. An existing file of that name is left alone.
      if (first == 1 && argc > 1 && looks_like_command(argv[1]) &&
          !std::filesystem::exists(argv[1], ec)) {
        throw UsageError("unknown command \"" + std::string(argv[1]) +
                         "\" (the commands: " + command_names() +
                         "; a file of that name is ./" + argv[1] + ")");
      }
      const char* help = command_help(o.command);
      std::fputs(help ? help : overview_help(), stdout);
      // Help ends the program at once, so mistakes in later arguments go unreported, while earlier
      // ones have already thrown.
      std::exit(0);
    } else if (arg == "--list-systems") {
      no_value();
      // Replaces a command named first, and parsing goes on; of --list-systems and --version the
      // later one wins.
      o.command = "systems";
    } else if (arg == "--version") {
      no_value();
      o.command = "version";
    } else if (arg == "--basis") {
      const std::string b = take();
      if (b == "old" || b == "fylkold") {
        // Assigned, not appended, so a repeated --basis replaces the earlier choice.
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
      o.from_code = parse_code(arg, take(), &o.from_greenwich);
      o.by_code = from_seen = true;
    } else if (arg == "--to") {
      only_once(arg);
      o.to_code = parse_code(arg, take(), &o.to_greenwich);
      o.by_code = to_seen = true;
    } else if (arg == "--from-type") {
      only_once(arg);
      parse_type(arg, take(), false, &o.from_type, &o.from_zone, &o.from_greenwich);
      o.by_type = from_seen = true;
    } else if (arg == "--to-type") {
      only_once(arg);
      parse_type(arg, take(), true, &o.to_type, &o.to_zone, &o.to_greenwich);
      o.by_type = to_seen = true;
    } else if (arg == "--angles") {
      // Sets both sides, so order matters: "--angles deg --out-angles dms" reads degrees and
      // writes dms, but with the two swapped --angles overwrites the dms.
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
      if (o.height_model.empty()) throw UsageError("--height-model needs a file name");
    } else if (arg == "--extra-points") {
      only_once(arg);
      o.extra_points = take();
      // An empty name must not get through, because the --extra-mode check at the end takes an
      // empty extra_points as the option not given.
      if (o.extra_points.empty()) throw UsageError("--extra-points needs a file name");
    } else if (arg == "--extra-mode") {
      only_once(arg);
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
    } else if (arg == "-j" || arg == "--jobs") {
      const std::string n = take();
      const auto jobs = parse_int(n);
      if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
        throw UsageError("--jobs takes a number of threads of at least 1 and at most " +
                         std::to_string(kMaxJobs) + ", not \"" + n + "\"");
      o.jobs = *jobs;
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
      // Each --layer adds to the list, in command-line order.
      o.layers.push_back(take());
    } else if (arg == "-f" || arg == "--format") {
      o.format = take();
    } else if (arg == "--on-failure") {
      o.on_failure = take();
      if (o.on_failure != "skip" && o.on_failure != "stop" && o.on_failure != "null")
        throw UsageError("--on-failure takes skip, stop or null, not \"" + o.on_failure + "\"");
    } else {
      // Any "=value" has been split off by now, so "--foo=3" is reported as "--foo". For a command
      // such as vector the hint reads "fylktrans vector --help".
      throw UsageError("unknown option " + arg + " (see fylktrans " +
                       (o.command == "convert" || o.command == "systems" ? "" : o.command + " ") +
                       "--help)");
    }
  }
  // Tested after the loop because the options come in any order. It also catches one side named
  // both ways, such as --from with --from-type, which only_once sees as two different options.
  if (o.by_code && o.by_type) {
    throw UsageError(
        "name both systems by Tavi code (--from, --to) or both by system type "
        "(--from-type, --to-type), not one of each");
  }
  // Either way of naming a system sets these flags, and other commands may leave a system out;
  // vector, below, requires only the target.
  if (o.command == "convert") {
    if (!from_seen || !to_seen) throw UsageError("give the source and the target system (see fylktrans --help)");
  }
  if ((o.from_greenwich || o.to_greenwich) && o.command != "vector")
    throw UsageError("MRB 1948 longitudes from Greenwich (5:greenwich, EPSG:4273) are read by "
                     "vector and proj-pipeline; the converter counts type-5 longitudes from "
                     "Oslo (code 9, EPSG:4817)");
  if (o.command == "vector" && !to_seen) throw UsageError("vector: give the target system with --to");
  // The separate flag tells a mode that was typed from the field's default value.
  if (extra_mode_seen && o.extra_points.empty())
    throw UsageError("--extra-mode needs --extra-points FILE");
  return o;
}

}  // namespace fylktrans
