// fylkren's built-in common points as data of the converter (see
// builtin_tables.hpp): the generated table under a name of its own.
#define builtin_common_points fylkren_builtin_common_points
#include "../../../fylkren/rogal_tables.cpp"
