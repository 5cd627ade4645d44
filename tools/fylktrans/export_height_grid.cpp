#include "grid_commands.hpp"
namespace fylktrans { int export_height_grid_command(const std::vector<std::string>&) { return 2; } }
