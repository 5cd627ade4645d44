/*
 * Serves help texts from kCommandHelp, a table that ends at an entry with a null name; "convert"
 * is answered before the search, with the same text as the overview.
 */
#include "help.hpp"

#include "fylktrans_help.hpp"

namespace fylktrans {

const char* overview_help() { return help::kHelp; }

const char* command_help(std::string_view command) {
  if (command == "convert") return help::kHelp;
  for (const help::CommandHelp* c = help::kCommandHelp; c->name; ++c)
    if (command == c->name) return c->text;
  return nullptr;
}

std::string command_names() {
  std::string names;
  for (const help::CommandHelp* c = help::kCommandHelp; c->name; ++c)
    names += std::string(names.empty() ? "" : ", ") + c->name;
  return names;
}

}  // namespace fylktrans
