/*
 * Opens the library file built for a basis through a PrivateLoad the object owns, and finds
 * symbols by name in it.
 */
#include "loaded_library.hpp"

#include <dlfcn.h>

namespace fylktest {

std::string LoadedLibrary::path(Basis basis) {
  return basis == Basis::Old ? FYLKOLD_PATH : FYLKREN_PATH;
}

std::string source_dir() { return FYLK_SOURCE_DIR; }

LoadedLibrary::LoadedLibrary(Basis basis)
    : load_(std::make_unique<fylkhost::PrivateLoad>(path(basis), basis == Basis::Old)) {}

LoadedLibrary::~LoadedLibrary() = default;

// Null when dlsym finds no such name.
void* LoadedLibrary::symbol(const char* name) const { return dlsym(load_->handle(), name); }

}  // namespace fylktest
