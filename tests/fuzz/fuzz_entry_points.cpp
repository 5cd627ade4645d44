// Fuzz target: the transformation and utility entry points with arbitrary
// codes, system types, zones and coordinates (NaN, infinities, huge and tiny
// values, every int16 code), up to 32 calls per input in any order.
//
// Input: a sequence of calls; the first byte of each chooses the entry point
// (fuzz_support.cpp, fuzz_one_call), the bytes after it its arguments.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  for (int k = 0; k < 32 && !in.empty(); ++k) fuzz::fuzz_one_call(in);
  fuzz::restore_and_check_state();
  return 0;
}
