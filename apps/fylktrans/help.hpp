// The help texts of fylktrans, rendered from its manual page (fylktrans.1)
// when the program is built, so that --help and the manual never differ.
#pragma once

#include <string>
#include <string_view>

namespace fylktrans {

// The overview: usage, the conversion's options and the list of commands.
const char* overview_help();

// The help of a command named as the first argument (its usage and
// options); the overview for "convert", the default command; null for a
// name that is no command.
const char* command_help(std::string_view command);

// The names of the commands the manual describes, separated by ", ".
std::string command_names();

}  // namespace fylktrans
