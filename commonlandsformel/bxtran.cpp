// Placeholder: this entry point is not part of the build yet.  Entry points
// with an error argument report FYLK_NOT_AVAILABLE; the others leave their
// outputs unchanged.
#include "export.hpp"

FYLK_EXPORT void bxtran(double*, double*, double*, double*, double*, double*, double*,
                        double*, int32_t* error) {
  *error = FYLK_NOT_AVAILABLE;
}
FYLK_EXPORT_ALIAS(bxtran);
