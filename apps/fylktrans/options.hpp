// The command line of fylktrans: its options read into one Options for the
// command named, and what every command shares (the program's name in its
// messages, the exit statuses, the usage error).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "library.hpp"
#include "text.hpp"

namespace fylktrans {

constexpr const char* kProgram = "fylktrans";
constexpr int kExitFailedPoints = 1;
constexpr int kExitUsage = 2;

struct Options {
  std::string command = "convert";
  std::vector<Basis> bases{Basis::Old};
  std::string library_dir;

  bool by_type = false, by_code = false;
  int from_code = 0, to_code = 0;
  int from_type = 0, from_zone = 0, to_type = 0, to_zone = 0;
  // MRB 1948 geographic with longitudes from Greenwich (5:greenwich,
  // EPSG:4273) rather than from Oslo; vector only.
  bool from_greenwich = false, to_greenwich = false;

  AngleUnit in_angles = AngleUnit::Degrees;
  AngleUnit out_angles = AngleUnit::Degrees;
  bool en_order = false, force_label = false, common_points = false, header = false;
  bool quiet = false, verbose = false, neighbour = false, polygon = false;
  std::string height_model, extra_points;
  int16_t extra_mode = 1;
  std::string output;
  int jobs = 0;  // 0: one per core
  std::vector<std::string> positionals;
  std::vector<std::string> layers;  // vector: --layer
  std::string format;               // vector: -f
  std::string on_failure = "skip";  // vector: --on-failure
};

// Bad arguments, or a deliverable that cannot be set up as asked: the
// message for the user, and exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command: its name, and the unit that runs it with the options read.
struct Command {
  const char* name;
  int (*run)(const Options& o);
};

// A whole number of at most 32767 in magnitude.
std::optional<int> parse_int(std::string_view text);

// Reads the command line; -h or --help prints the help of the command named
// (or the overview) and ends the program with 0.  commands are the ones
// recognised as the first argument.  A first argument that reads as a
// command's name but is none, and no file either, is refused with --help.
Options parse_options(int argc, char** argv, std::span<const Command> commands);

}  // namespace fylktrans
