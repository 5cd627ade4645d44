// fylktrans list-points FILE: fylkold's common points written to FILE
// (SkrivFellespkt).
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "services.hpp"
#include "setup.hpp"
#include "systems.hpp"

namespace fylktrans {

// Each loaded library in turn writes the file itself; this function only passes the name and
// reports. A failure doesn't stop the loop, and a later success doesn't reset the exit code.
int command_list_points(const Options& o) {
  expect_arguments(o, 1, "the name of the file to write");
  auto libs = load_libraries(o);
  int exit_code = 0;
  for (const auto& lib : libs) {
    // The entry can be null, so it is tested before the call. Another library may still write its
    // file, but the run then returns a failure code.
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
    if (error != 0) {
      // Codes 1 and 5 are worded here, before the general point code meanings get a turn.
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

}  // namespace fylktrans
