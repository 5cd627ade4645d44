// The commands that carry the county formula and the height model to PROJ:
// export-grid, export-height-grid and proj-pipeline, each in its own unit.
// Each takes the arguments after its name, parses its own options, and
// returns the exit status (0 done; 2 bad arguments, a deliverable that
// cannot be loaded, or an output that cannot be written); a failure is
// thrown as std::exception with the message for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fylktrans {

int export_grid_command(const std::vector<std::string>& args);
int export_height_grid_command(const std::vector<std::string>& args);
int proj_pipeline_command(const std::vector<std::string>& args);

// The command of that name, or null.
using GridCommand = int (*)(const std::vector<std::string>&);
GridCommand find_grid_command(std::string_view name);

// Reading the options of one command: --name VALUE, --name=VALUE, flags
// and positionals.
class CommandArgs {
 public:
  // -h or --help prints the command's help (help.hpp) and ends the
  // program with 0.
  CommandArgs(std::string command, const std::vector<std::string>& args)
      : command_(std::move(command)), args_(args) {}
  // Advances to the next argument; false at the end.
  bool next();
  // The current argument is the option `name` (with or without "=VALUE").
  bool is(std::string_view name) const;
  bool is_option() const;
  const std::string& current() const { return current_; }
  // The value of the current option; throws when it is missing.
  std::string value();
  // A finite number of the current option; throws otherwise.
  double number();
  // The text of the value read last.
  const std::string& last_value() const { return last_value_; }
  [[noreturn]] void unknown() const;
  // The last branch of an exporter's loop: -q or --quiet sets `quiet`, the
  // one positional argument is `out`, anything else is unknown.
  void quiet_or_output(bool& quiet, std::string& out);
  [[noreturn]] void fail(const std::string& why) const;
  const std::string& command() const { return command_; }

 private:
  std::string command_;
  const std::vector<std::string>& args_;
  std::size_t index_ = 0;
  std::string current_, inline_value_, last_value_;
  bool has_inline_ = false, only_positionals_ = false;
};

}  // namespace fylktrans
