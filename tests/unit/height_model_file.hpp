// For the unit tests of the height lookups: a fresh module state whose height
// model names the grid file at path (blank-padded, as InitLuTrans stores it).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module_state.hpp"

namespace fylk {

inline void use_grid(const std::string& path) {
  module_state() = ModuleState{};
  ASSERT_LT(path.size(), 128u);
  auto& name = module_state().height_model_file;
  name.fill(' ');
  std::memcpy(name.data(), path.data(), path.size());
}

}  // namespace fylk
