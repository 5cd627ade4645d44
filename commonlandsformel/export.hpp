// Export of the entry points of a deliverable.
//
// Everything in the libraries is built with hidden visibility; an entry point
// is defined with FYLK_EXPORT and then given its underscored twin with
// FYLK_EXPORT_ALIAS, so that the export table lists both TaviTrans and
// _TaviTrans.  The linker version script of each deliverable lists the same
// names and hides everything else.
#pragma once

#include "fylk.h"

#define FYLK_EXPORT extern "C" __attribute__((visibility("default")))

#define FYLK_EXPORT_ALIAS(name)                                              \
  extern "C" __attribute__((visibility("default"), alias(#name))) decltype( \
      name) _##name
