// fylktrans version (or --version): the package's version and each
// deliverable's.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "library.hpp"
#include "setup.hpp"

#ifndef FYLK_PACKAGE_VERSION
#define FYLK_PACKAGE_VERSION "unknown"
#endif

namespace fylktrans {

// The package's version, then each deliverable's own (VRlutr) and its
// information text (Influtr).
int command_version(const Options& o) {
  auto libs = load_libraries(o);
  std::printf("fylk %s\n", FYLK_PACKAGE_VERSION);
  for (const auto& lib : libs) {
    int16_t major = 0, minor = 0, length = 0;
    char text[64];
    (*lib)->VRlutr(&major, &minor);
    (*lib)->Influtr(text, &length);
    if (length < 0 || length > 64) length = 0;
    std::printf("%s %d.%d  %.*s%s\n", basis_name(lib->basis()), major, minor,
                static_cast<int>(length), text,
                o.verbose ? ("  (" + lib->path() + ")").c_str() : "");
  }
  return 0;
}

}  // namespace fylktrans
