#include "loaded_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fylktest {

std::string LoadedLibrary::path(Basis basis) {
  return basis == Basis::Old ? FYLKOLD_PATH : FYLKREN_PATH;
}

std::string source_dir() { return FYLK_SOURCE_DIR; }

LoadedLibrary::LoadedLibrary(Basis basis) {
  // A private copy: dlopen of the same path twice would share one load.
  char copy[] = "/tmp/fylktest-XXXXXX.so";
  const int fd = mkstemps(copy, 3);
  if (fd < 0) throw std::runtime_error("cannot create a copy of the library");
  close(fd);
  {
    std::ifstream src(path(basis), std::ios::binary);
    std::ofstream dst(copy, std::ios::binary | std::ios::trunc);
    dst << src.rdbuf();
    if (!src || !dst) throw std::runtime_error("cannot copy " + path(basis));
  }
  handle_ = dlopen(copy, RTLD_NOW | RTLD_LOCAL);
  unlink(copy);
  if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());

  const std::string missing =
      fylkhost::bind_entry_points(handle_, api_, basis == Basis::Old);
  if (!missing.empty()) throw std::runtime_error("missing exports" + missing);
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_) dlclose(handle_);
}

void* LoadedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace fylktest
