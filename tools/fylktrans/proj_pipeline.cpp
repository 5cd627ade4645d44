#include "grid_commands.hpp"
namespace fylktrans { int proj_pipeline_command(const std::vector<std::string>&) { return 2; } }
