/* A host that loads an installed deliverable by file name and binds its
 * entry points by their underscored exports. */
#include <dlfcn.h>
#include <stdio.h>

#include "fylk.h"

/* dlsym yields an untyped pointer, so the compiler cannot check these signatures: they must match
   the library's exports exactly. */
typedef void (*vrlutr_fn)(int16_t*, int16_t*);
typedef int32_t (*tavi_fn)(const int16_t*, const double*, const double*, const double*,
                           const int16_t*, double*, double*, double*, int16_t*);

int main(void) {
  /* RTLD_NOW makes an unresolved symbol fail here, not at a later call; RTLD_LOCAL keeps the
     library's symbols from resolving those of libraries loaded afterwards. */
  void* lib = dlopen(FYLK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "cannot load %s: %s\n", FYLK_LIBRARY, dlerror());
    return 1;
  }
  vrlutr_fn vrlutr = (vrlutr_fn)dlsym(lib, "_VRlutr");
  tavi_fn tavi = (tavi_fn)dlsym(lib, "_TaviTrans");
  if (!vrlutr || !tavi) {
    fprintf(stderr, "missing entry points\n");
    return 1;
  }
  int16_t major = 0, minor = 0;
  vrlutr(&major, &minor);
  const int16_t local = 53, axis1 = 1;
  const double n = 466705.373, e = -48153.626, h = 100.0;
  double n1, e1, h1;
  /* Starts at -1 so that a code never written fails the final check. */
  int16_t err = -1;
  const int32_t returned = tavi(&local, &n, &e, &h, &axis1, &n1, &e1, &h1, &err);
  printf("version %d.%d axis1 %.3f %.3f code %d data %s\n", major, minor, n1, e1, err,
         FYLK_DATA_DIR);
  dlclose(lib);
  /* The returned value and the output code must agree, and both be 0. */
  return returned == err && err == 0 ? 0 : 1;
}
