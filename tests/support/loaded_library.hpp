// Loads a deliverable the way a host does: dlopen, then every entry point
// bound by its underscored name.  Each LoadedLibrary loads a private copy of
// the shared library, so it starts from the state of a fresh load.
#pragma once

#include <memory>
#include <string>

#include "entry_points.hpp"
#include "private_copy.hpp"
#include "fylk.h"

namespace fylktest {

enum class Basis { Old, Renovated };

// The entry points of a deliverable; SkrivFellespkt is null in fylkren.
using Api = fylkhost::EntryPoints;

class LoadedLibrary {
 public:
  explicit LoadedLibrary(Basis basis);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  const Api& api() const { return load_->api(); }
  const Api* operator->() const { return &load_->api(); }
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;

  // Path of the built shared library.
  static std::string path(Basis basis);
  static const char* name(Basis basis) { return basis == Basis::Old ? "fylkold" : "fylkren"; }

 private:
  std::unique_ptr<fylkhost::PrivateLoad> load_;
};

// Both deliverables, for parameterised tests.
inline constexpr Basis kBothBases[] = {Basis::Old, Basis::Renovated};

// Directory of the project's sources (for data files).
std::string source_dir();

}  // namespace fylktest
