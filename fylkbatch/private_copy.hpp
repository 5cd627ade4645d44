// A private load of a deliverable: the library file copied to a fresh file
// and loaded from there with dlopen, so that the load has a module state of
// its own (dlopen of one path twice would share one load).  The copy is
// removed as soon as it is loaded; the mapping stays until dlclose.
//
// Used by the batch engine (one load per worker) and by the tests that need
// the state of a fresh load.
#pragma once

#include <string>

#include "entry_points.hpp"

namespace fylkhost {

class PrivateLoad {
 public:
  // Copies `library` into `copy_dir` (empty: $TMPDIR, else /tmp), loads the
  // copy and binds every entry point (SkrivFellespkt only when
  // with_listing).  Throws std::runtime_error with the reason: the library
  // cannot be read, the copy cannot be written (disk full, no such folder),
  // dlopen refuses it, or an entry point is missing.
  PrivateLoad(const std::string& library, bool with_listing, const std::string& copy_dir = "");
  ~PrivateLoad();
  PrivateLoad(const PrivateLoad&) = delete;
  PrivateLoad& operator=(const PrivateLoad&) = delete;

  void* handle() const { return handle_; }
  const EntryPoints& api() const { return api_; }

 private:
  void* handle_ = nullptr;
  EntryPoints api_{};
};

}  // namespace fylkhost
