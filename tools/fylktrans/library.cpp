/*
 * Finds one of two shared libraries, chosen by the basis, loads it at run time and binds its entry
 * points to function pointers. The constructor walks the candidate paths in order and keeps the
 * first one that dlopen accepts; a candidate that fails adds a line to the text of the final
 * exception. Once a library has loaded, a lacking required symbol ends the construction instead of
 * moving on to the next candidate. The handle stays open until the destructor runs, so the bound
 * pointers must not be used after that.
 */
#include "library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <type_traits>

#ifndef FYLK_BIN_TO_LIB
#define FYLK_BIN_TO_LIB "../lib"
#endif

namespace fylktrans {

const char* library_file(Basis basis) {
  return basis == Basis::Old ? "libfylkold.so" : "libfylkren.so";
}

const char* basis_name(Basis basis) { return basis == Basis::Old ? "fylkold" : "fylkren"; }

std::string executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

namespace {

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Candidate paths in search order; an empty directory stands for the loader.
std::vector<std::string> candidates(Basis basis, const std::string& library_dir) {
  const std::string file = library_file(basis);
  std::vector<std::string> paths;
  auto add_dir = [&](const std::string& dir) {
    if (!dir.empty()) paths.push_back((std::filesystem::path(dir) / file).string());
  };
  if (!library_dir.empty()) {
    // A path to a library file itself is taken as it is.
    if (is_file(library_dir)) {
      paths.push_back(library_dir);
      return paths;
    }
    add_dir(library_dir);
    return paths;  // an explicit choice is not second-guessed
  }
  if (const char* env = std::getenv("FYLK_LIBRARY_DIR"); env && *env) add_dir(env);
  const std::string exe_dir = executable_dir();
  if (!exe_dir.empty()) {
    add_dir(exe_dir);
    // An executable in /opt/x/bin with the default ../lib gives /opt/x/lib, normalised by text
    // alone without asking the file system.
    add_dir((std::filesystem::path(exe_dir) / FYLK_BIN_TO_LIB).lexically_normal().string());
  }
  paths.push_back(file);  // the dynamic loader's own search
  return paths;
}

}  // namespace

Library::Library(Basis basis, const std::string& library_dir) : basis_(basis) {
  std::string tried;
  for (const auto& candidate : candidates(basis, library_dir)) {
    // dlopen searches its own paths for a name without a slash, so the file test, which would look
    // in the current directory, says nothing about such a name.
    const bool bare = candidate.find('/') == std::string::npos;
    if (!bare && !is_file(candidate)) {
      tried += "\n  " + candidate + ": no such file";
      continue;
    }
    // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be tried,
    // and not at a first call later. RTLD_LOCAL keeps the library's symbols out of the lookup for
    // libraries loaded afterwards.
    handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) {
      path_ = candidate;
      break;
    }
    const char* why = dlerror();
    tried += "\n  " + candidate + ": " + (why ? why : "cannot be loaded");
  }
  if (!handle_) {
    throw std::runtime_error(std::string("cannot load ") + library_file(basis) +
                             " (set --library-dir or FYLK_LIBRARY_DIR); tried:" + tried);
  }

  std::string missing;
  auto bind = [&](auto& fn, const char* underscored, bool required) {
    void* p = dlsym(handle_, underscored);
    if (!p && required) missing += std::string(" ") + underscored;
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
  // Required of the old basis only; with the other one this pointer may be null, so test it before
  // a call.
  bind(api_.SkrivFellespkt, "_SkrivFellespkt", basis == Basis::Old);
  bind(api_.FinnAkse, "_FinnAkse", true);
  bind(api_.FinnSone, "_FinnSone", true);
  bind(api_.merskl, "_merskl", true);
  bind(api_.grmise, "_grmise", true);
  bind(api_.T844, "_T844", true);
  if (!missing.empty()) {
    // The destructor does not run for an object whose constructor throws, so the handle is closed
    // by hand.
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error(path_ + " lacks the entry points" + missing);
  }
}

Library::~Library() {
  if (handle_) dlclose(handle_);
}

}  // namespace fylktrans
