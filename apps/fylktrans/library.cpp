/*
 * Turns a basis into a loaded shared library with its entry points bound. The constructor walks
 * the candidate paths, stops at the first one that dlopen accepts, binds the entry points into
 * api_ and then compares the version the library reports with the one from identity(). Failures
 * come out as std::runtime_error, listing the paths tried with their reasons when nothing loads.
 * owned_ records whether the handle belongs to the object, and so whether the destructor closes
 * it.
 */
#include "library.hpp"

#include "fylk_versions.h"

#include <dlfcn.h>
#include <link.h>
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

std::string library_soname(Basis basis) {
  return std::string(library_file(basis)) + "." FYLK_ABI_VERSION_TEXT;
}

const char* basis_name(Basis basis) { return basis == Basis::Old ? "fylkold" : "fylkren"; }

Identity identity(Basis basis) {
  return basis == Basis::Old ? Identity{FYLK_FYLKOLD_MAJOR, FYLK_FYLKOLD_MINOR, "fylkold"}
                             : Identity{FYLK_FYLKREN_MAJOR, FYLK_FYLKREN_MINOR, "fylkren"};
}

std::string executable_dir() {
  std::error_code ec;
  // An unreadable link gives an empty string, and candidates() then leaves out both folders that
  // are based on it.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

namespace {

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Candidate paths in search order; a bare name is the dynamic loader's own
// search.  In each folder the development link libfylkold.so, then the
// SONAME libfylkold.so.1, the one name a runtime installation has.
std::vector<std::string> candidates(Basis basis, const std::string& library_dir) {
  const std::string file = library_file(basis), soname = library_soname(basis);
  std::vector<std::string> paths;
  auto add_dir = [&](const std::string& dir) {
    if (dir.empty()) return;
    paths.push_back((std::filesystem::path(dir) / file).string());
    paths.push_back((std::filesystem::path(dir) / soname).string());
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
    // The ".." is resolved on the text alone: /opt/x/bin with ../lib becomes /opt/x/lib. An
    // absolute FYLK_BIN_TO_LIB would replace exe_dir altogether.
    add_dir((std::filesystem::path(exe_dir) / FYLK_BIN_TO_LIB).lexically_normal().string());
  }
  paths.push_back(soname);  // the dynamic loader's own search
  return paths;
}

}  // namespace

Library::Library(Basis basis, const std::string& library_dir) : basis_(basis) {
  std::string tried;
  for (const auto& candidate : candidates(basis, library_dir)) {
    // A name without a slash cannot be tested on disk first, since dlopen itself chooses the
    // folders to search.
    const bool bare = candidate.find('/') == std::string::npos;
    if (!bare && !is_file(candidate)) {
      tried += "\n  " + candidate + ": no such file";
      continue;
    }
    // RTLD_NOW makes unresolved symbols fail here, while the next candidate can still be tried.
    // RTLD_LOCAL keeps the exports of one deliverable out of symbol lookups for the other, which
    // shares entry point names with it.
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

  const std::string missing =
      fylkhost::bind_entry_points(handle_, api_, basis == Basis::Old);
  if (!api_.VRlutr) {
    // The destructor does not run when a constructor throws, so the failures from here on close
    // the handle themselves.
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error(path_ + " lacks the entry points" + missing);
  }

  // Each deliverable names itself by its version: a file of the other one
  // (or the same file loaded for both) is refused.
  int16_t major = 0, minor = 0;
  api_.VRlutr(&major, &minor);
  const Identity wanted = identity(basis), other = identity(basis == Basis::Old ? Basis::Renovated : Basis::Old);
  if (major != wanted.major || minor != wanted.minor) {
    const std::string found = std::to_string(major) + "." + std::to_string(minor);
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error(
        path_ + " is not " + basis_name(basis) + ": it identifies itself as version " + found +
        (major == other.major && minor == other.minor ? std::string(", which is ") + other.name
                                                      : std::string()) +
        " (" + basis_name(basis) + " is version " + std::to_string(wanted.major) + "." +
        std::to_string(wanted.minor) + ")");
  }
  // Left until after the version check, so that the wrong deliverable is reported as such and not
  // as one with missing entry points.
  if (!missing.empty()) {
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error(path_ + " lacks the entry points" + missing);
  }
}

Library::Library(Basis basis, void* handle, const std::string& path)
    : basis_(basis), handle_(handle), owned_(false), path_(path) {
  const std::string missing =
      fylkhost::bind_entry_points(handle_, api_, basis == Basis::Old);
  // The handle stays open on this failure, as it belongs to whoever loaded it.
  if (!missing.empty()) throw std::runtime_error(path_ + " lacks the entry points" + missing);
}

Library::~Library() {
  if (handle_ && owned_) dlclose(handle_);
}

std::string Library::file() const {
  link_map* map = nullptr;
  // After the loader's own search path_ is a bare SONAME, while the link map holds the name of the
  // file opened.
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
    return map->l_name;
  return path_;
}

}  // namespace fylktrans
