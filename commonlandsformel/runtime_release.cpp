// Release of the C++ runtime's memory when a deliverable is unloaded.
//
// Each deliverable links the C++ runtime statically, and that runtime
// allocates an emergency pool for exceptions (about 71 KB) when the library
// is loaded.  Nothing frees it at unload, so a host that loads and unloads
// the library repeatedly would lose the pool at every unload.  The runtime
// offers __gnu_cxx::__freeres to free it; it is called here when the
// library is unloaded (or the process ends), and only when that runtime is
// the library's own copy: linked into a program with the shared runtime
// (the unit tests), the pool belongs to the program and is left alone.
#include <dlfcn.h>

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace fylk {
namespace {

__attribute__((destructor)) void release_runtime() {
  Dl_info self{}, runtime{};
  if (dladdr(reinterpret_cast<void*>(&release_runtime), &self) == 0 ||
      dladdr(reinterpret_cast<void*>(&__gnu_cxx::__freeres), &runtime) == 0)
    return;
  if (self.dli_fbase == runtime.dli_fbase) __gnu_cxx::__freeres();
}

}  // namespace
}  // namespace fylk
