/*
 * fylkdemo: a small host program.  Loads a deliverable by its file name,
 * binds TaviTrans by its exported name _TaviTrans, and converts a few
 * positions of the county's local plane system (Tavi code 53) to MRB 1948
 * axis 1 (code 1) and back.
 *
 * usage: fylkdemo [old|renovated] [library directory]
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "fylk.h"

typedef int32_t (*tavi_trans_fn)(const int16_t*, const double*, const double*, const double*,
                                 const int16_t*, double*, double*, double*, int16_t*);
typedef void (*influtr_fn)(char*, int16_t*);

int main(int argc, char** argv) {
  const char* basis = argc > 1 ? argv[1] : "old";
  const char* dir = argc > 2 ? argv[2] : FYLK_LIBRARY_DIR;
  const char* file = strcmp(basis, "renovated") == 0 ? "libfylkren.so" : "libfylkold.so";
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, file);

  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "fylkdemo: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  tavi_trans_fn tavi_trans = (tavi_trans_fn)dlsym(lib, "_TaviTrans");
  influtr_fn influtr = (influtr_fn)dlsym(lib, "_Influtr");
  if (!tavi_trans || !influtr) {
    fprintf(stderr, "fylkdemo: %s lacks the expected entry points\n", path);
    return 1;
  }

  char text[64];
  int16_t length = 0;
  influtr(text, &length);
  printf("%.*s\n", (int)length, text);
  printf("%14s %14s   %14s %14s   %14s %14s  code\n", "local N", "local E", "axis-1 N",
         "axis-1 E", "back N", "back E");

  static const double points[][2] = {
      {466705.373, -48153.626}, {500000.000, 50000.000}, {550000.000, 120000.000},
      {600000.000, 150000.000}, {450000.000, 0.000}};
  const int16_t local = 53, axis1 = 1;
  int failures = 0;
  for (size_t i = 0; i < sizeof points / sizeof points[0]; ++i) {
    const double h = 100.0;
    double n1, e1, h1, n2, e2, h2;
    int16_t err1, err2;
    tavi_trans(&local, &points[i][0], &points[i][1], &h, &axis1, &n1, &e1, &h1, &err1);
    tavi_trans(&axis1, &n1, &e1, &h1, &local, &n2, &e2, &h2, &err2);
    const int code = err1 > 0 ? err1 : err2;
    if (code > 0) ++failures;
    printf("%14.3f %14.3f   %14.3f %14.3f   %14.3f %14.3f  %d\n", points[i][0], points[i][1], n1,
           e1, n2, e2, code);
  }
  dlclose(lib);
  return failures ? 1 : 0;
}
