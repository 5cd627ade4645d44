// Loading a deliverable the way a host does: dlopen the shared library by its
// file name and bind every entry point by its underscored export (_TaviTrans).
//
// Where the library is looked for, first match wins:
//   1. the directory given by --library-dir (or a path to the .so itself);
//   2. the directory in the environment variable FYLK_LIBRARY_DIR;
//   3. the directory of the fylktrans executable (the build tree);
//   4. the library directory of the installation the executable belongs to
//      (<prefix>/lib beside <prefix>/bin);
//   5. the dynamic loader's own search (LD_LIBRARY_PATH, the system folders).
#pragma once

#include <string>
#include <vector>

#include "entry_points.hpp"
#include "fylk.h"

namespace fylktrans {

enum class Basis { Old, Renovated };

const char* library_file(Basis basis);  // "libfylkold.so" or "libfylkren.so"
std::string library_soname(Basis basis);  // "libfylkold.so.1" or "libfylkren.so.1"
const char* basis_name(Basis basis);    // "fylkold" or "fylkren"

// The version a deliverable gives by VRlutr: fylkold 5.1, fylkren 3.3.
struct Identity {
  int16_t major, minor;
  const char* name;
};
Identity identity(Basis basis);

// The entry points of a deliverable; SkrivFellespkt is null in fylkren.
using Api = fylkhost::EntryPoints;

class Library {
 public:
  // Loads the deliverable; throws std::runtime_error with the places tried
  // when it cannot be found or lacks an entry point, and when the file
  // loaded is not the deliverable asked for (VRlutr).
  Library(Basis basis, const std::string& library_dir);
  // A view of a load made elsewhere (a batch engine's worker); not closed here.
  Library(Basis basis, void* handle, const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const Api* operator->() const { return &api_; }
  const Api& api() const { return api_; }
  Basis basis() const { return basis_; }
  const std::string& path() const { return path_; }
  // The file the loader took (also when found by the loader's own search).
  std::string file() const;

 private:
  Basis basis_;
  void* handle_ = nullptr;
  bool owned_ = true;
  std::string path_;
  Api api_;
};

// Directory of the running executable ("" when unknown).
std::string executable_dir();

}  // namespace fylktrans
