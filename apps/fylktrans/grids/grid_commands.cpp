// The table of the grid commands and their shared option reader; see
// grid_commands.hpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "grid_commands.hpp"
#include "help.hpp"

namespace fylktrans {

// Maps a command name to its handler, null for any other name, and walks that command's arguments.
// next() loads one argument and splits --name=value; is() tests it, and value() or number() takes
// the inline part or else consumes the following argument. They share one index, so next() comes
// first and a value is read once. Errors leave through fail() as std::invalid_argument.
GridCommand find_grid_command(std::string_view name) {
  if (name == "export-grid") return export_grid_command;
  if (name == "export-height-grid") return export_height_grid_command;
  if (name == "proj-pipeline") return proj_pipeline_command;
  return nullptr;
}

bool CommandArgs::next() {
  if (index_ >= args_.size()) return false;
  current_ = args_[index_++];
  has_inline_ = false;
  if (!only_positionals_ && current_ == "--" ) {
    // From here a leading dash marks no option: in "-- -x" the -x is a positional, and so is a
    // second "--".
    only_positionals_ = true;
    return next();
  }
  if (!only_positionals_ && (current_ == "-h" || current_ == "--help")) {
    const char* help = command_help(command_);
    std::fputs(help ? help : overview_help(), stdout);
    std::exit(0);
  }
  if (is_option() && current_.rfind("--", 0) == 0) {
    if (const auto eq = current_.find('='); eq != std::string::npos) {
      inline_value_ = current_.substr(eq + 1);
      current_.erase(eq);
      has_inline_ = true;
    }
  }
  return true;
}

bool CommandArgs::is_option() const {
  // A lone "-" is too short for an option and counts as a positional.
  return !only_positionals_ && current_.size() > 1 && current_[0] == '-';
}

bool CommandArgs::is(std::string_view name) const { return is_option() && current_ == name; }

std::string CommandArgs::value() {
  if (has_inline_) {
    last_value_ = inline_value_;
  } else {
    if (index_ >= args_.size()) fail(current_ + " needs a value");
    // Taken even with a leading dash, so "--spacing -1" reaches the caller's range check.
    last_value_ = args_[index_++];
  }
  return last_value_;
}

double CommandArgs::number() {
  const std::string option = current_;
  const std::string text = value();
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The end pointer rejects "4x"; empty text would pass that comparison, hence its own test.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
    fail(option + " takes a finite number, not \"" + text + "\"");
  return v;
}

void CommandArgs::unknown() const {
  fail(is_option() ? "unknown option " + current_ : "unexpected argument \"" + current_ + "\"");
}

// Once out is filled, a further positional ends in unknown(), which throws.
void CommandArgs::quiet_or_output(bool& quiet, std::string& out) {
  if (is("-q") || is("--quiet"))
    quiet = true;
  else if (!is_option() && out.empty())
    out = current_;
  else
    unknown();
}

void CommandArgs::fail(const std::string& why) const {
  throw std::invalid_argument(command_ + ": " + why + " (see fylktrans " + command_ + " --help)");
}

}  // namespace fylktrans
