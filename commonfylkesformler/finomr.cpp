// Placeholder: this entry point is not part of the build yet.  Entry points
// with an error argument report FYLK_NOT_AVAILABLE; the others leave their
// outputs unchanged.
#include "export.hpp"

FYLK_EXPORT void finomr(const double*, const double*, int32_t*) {}
FYLK_EXPORT_ALIAS(finomr);

FYLK_EXPORT void finomr2(const double*, const double*, int32_t*, double*, double*, int32_t*) {}
FYLK_EXPORT_ALIAS(finomr2);
