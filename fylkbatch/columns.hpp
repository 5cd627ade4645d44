// The checks on the columns of a job, all made before the first point is
// converted: the lengths agree, no column with a length has a null address,
// no output element overlaps another output element or the inputs of
// another point, and no span runs past the address space.
//
// Method: a column is (address, count, stride, width).  Two columns of one
// stride overlap where the distance of their starts, d + k * stride for the
// index difference k, lies strictly between -width_b and width_a: an open
// interval of k, found in constant time.  Columns of different strides
// whose spans meet are compared element by element over the shorter one
// (each element finds the range of the other's elements it meets in
// constant time).
#pragma once

#include <cstddef>
#include <string>

#include "fylkbatch.h"

namespace fylkbatch {

struct Column {
  const char* name;
  long long address;  // of the first element; 0: absent
  std::size_t count;
  long long stride;   // bytes, never 0 (packed filled in)
  long long width;    // bytes of one element
  bool output;
};

// The columns of a job, named as in fylkbatch_job; empty message: good.
std::string check_job(const fylkbatch_job& job, std::size_t* points);

// True when an element of a meets an element of b (other than the element of
// the same index, when same_index_allowed).
bool columns_overlap(const Column& a, const Column& b, bool same_index_allowed);

}  // namespace fylkbatch
