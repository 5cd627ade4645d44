// The chain executors.  The links between the system types are not part of
// this build yet: every road that needs an executor reports
// FYLK_NOT_AVAILABLE.
#include "chain.hpp"

#include "fylk.h"

namespace fylk {

std::int32_t chain_forward(ChainCall) { return FYLK_NOT_AVAILABLE; }
std::int32_t chain_backward(ChainCall) { return FYLK_NOT_AVAILABLE; }

}  // namespace fylk
