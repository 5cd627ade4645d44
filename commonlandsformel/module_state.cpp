/*
 * Hands every caller the same lazily reached ModuleState by reference.
 */
#include "module_state.hpp"

namespace fylk {

ModuleState& module_state() {
  // Function-local, so it is ready whatever the static initialisation order.
  static ModuleState state;
  return state;
}

}  // namespace fylk
