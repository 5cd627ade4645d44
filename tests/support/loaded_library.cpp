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

  auto bind = [this](auto& fn, const char* underscored, bool required) {
    void* p = dlsym(handle_, underscored);
    if (!p && required) throw std::runtime_error(std::string("missing export ") + underscored);
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  bind(api_.VRlutr, "_VRlutr", true);
  bind(api_.Influtr, "_Influtr", true);
  bind(api_.InitLutrf, "_InitLutrf", true);
  bind(api_.InitLuTrans, "_InitLuTrans", true);
  bind(api_.GetVref, "_GetVref", true);
  bind(api_.TaviTrans, "_TaviTrans", true);
  bind(api_.TaviTrans2, "_TaviTrans2", true);
  bind(api_.GeoTrans, "_GeoTrans", true);
  bind(api_.GeoTrans2, "_GeoTrans2", true);
  bind(api_.bxtran, "_bxtran", true);
  bind(api_.gdec, "_gdec", true);
  bind(api_.finomr, "_finomr", true);
  bind(api_.finomr2, "_finomr2", true);
  bind(api_.EkstrapktOn, "_EkstrapktOn", true);
  bind(api_.EkstrapktOff, "_EkstrapktOff", true);
  bind(api_.SkrivFellespkt, "_SkrivFellespkt", basis == Basis::Old);
  bind(api_.FinnAkse, "_FinnAkse", true);
  bind(api_.FinnSone, "_FinnSone", true);
  bind(api_.merskl, "_merskl", true);
  bind(api_.grmise, "_grmise", true);
  bind(api_.T844, "_T844", true);
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_) dlclose(handle_);
}

void* LoadedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace fylktest
