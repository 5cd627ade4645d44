/* A host linked with an installed deliverable: prints its version and
 * converts a local-plane position to MRB 1948 axis 1 and back. */
#include <math.h>
#include <stdio.h>

#include "fylk.h"

int main(void) {
  int16_t major = 0, minor = 0, length = 0;
  char text[64];
  VRlutr(&major, &minor);
  Influtr(text, &length);
  printf("version %d.%d %.*s\n", major, minor, (int)length, text);

  const int16_t local = 53, axis1 = 1;
  const double n = 466705.373, e = -48153.626, h = 100.0;
  double n1, e1, h1, n2, e2, h2;
  int16_t err1 = -1, err2 = -1;
  TaviTrans(&local, &n, &e, &h, &axis1, &n1, &e1, &h1, &err1);
  TaviTrans(&axis1, &n1, &e1, &h1, &local, &n2, &e2, &h2, &err2);
  printf("axis1 %.3f %.3f code %d back %.3f %.3f code %d\n", n1, e1, err1, n2, e2, err2);
  return err1 == 0 && err2 == 0 && fabs(n2 - n) < 0.001 && fabs(e2 - e) < 0.001 ? 0 : 1;
}
