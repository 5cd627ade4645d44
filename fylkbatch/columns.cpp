/*
 * Decides, before any point is converted, whether a job's columns can be read and written without
 * one point's result destroying another's data. check_job turns the job's raw columns into Column
 * records, returning the first complaint it meets, and then hands each output to columns_overlap
 * against the inputs and the outputs after it. That test reduces overlap to finding whole element
 * indices inside an open interval, so its cost does not depend on the count when strides agree.
 */
#include "columns.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fylkbatch {
namespace {

// 128 bits, because a 64-bit count times a 64-bit stride is formed before it is known to lie in
// the address space.
__extension__ typedef __int128 Wide;

Wide floor_div(Wide p, Wide q) {
  Wide r = p / q;
  // Division truncates towards zero, so an inexact negative quotient is one too high: -7 / 2 gives
  // -3 and becomes -4.
  if ((p % q != 0) && ((p < 0) != (q < 0))) --r;
  return r;
}

// Integers k strictly between p/q and r/q (q != 0), as [lo, hi].
void open_interval(Wide p, Wide r, Wide q, Wide* lo, Wide* hi) {
  if (q < 0) {
    p = -p;
    r = -r;
    q = -q;
  }
  // Negating both bounds reverses their order, so they are sorted again. Both ends are exclusive:
  // -8, 8 over 8 gives [0, 0], and an interval without an integer gives lo > hi.
  if (p > r) std::swap(p, r);
  *lo = floor_div(p, q) + 1;
  *hi = -floor_div(-r, q) - 1;  // ceil(r / q) - 1
}

// Needs count >= 1, since count - 1 would wrap. With a negative stride the last element has the
// lowest address.
Wide first_byte(const Column& c) {
  const Wide last = static_cast<Wide>(c.address) + static_cast<Wide>(c.count - 1) * c.stride;
  return std::min<Wide>(c.address, last);
}

Wide end_byte(const Column& c) {
  const Wide last = static_cast<Wide>(c.address) + static_cast<Wide>(c.count - 1) * c.stride;
  return std::max<Wide>(c.address, last) + c.width;
}

// Does the element range [lo, hi] of a column of `count` elements hold an
// index, other than `except` (-1: none)?
bool holds_index(Wide lo, Wide hi, Wide count, Wide except) {
  lo = std::max<Wide>(lo, 0);
  hi = std::min<Wide>(hi, count - 1);
  if (lo > hi) return false;
  return !(lo == hi && lo == except);
}

}  // namespace

bool columns_overlap(const Column& a, const Column& b, bool same_index_allowed) {
  if (a.count == 0 || b.count == 0) return false;
  // Spans that merely touch are apart. Interleaved columns have spans that meet and go on to the
  // exact test.
  if (end_byte(a) <= first_byte(b) || end_byte(b) <= first_byte(a)) return false;
  const Wide d = static_cast<Wide>(b.address) - a.address;
  if (a.stride == b.stride) {
    // Element i of a, element i + k of b: -b.width < d + k * stride < a.width.
    Wide lo = 0, hi = 0;
    // Fields at offsets 0 and 8 of 16-byte records have d = 8, so k lies between -16/16 and 0/16,
    // giving [0, -1]: no overlap.
    open_interval(-b.width - d, a.width - d, a.stride, &lo, &hi);
    // Each k from -(a.count - 1) to b.count - 1 is the difference of some real index pair, so any
    // k left after clamping is a true overlap.
    lo = std::max<Wide>(lo, -static_cast<Wide>(a.count - 1));
    hi = std::min<Wide>(hi, static_cast<Wide>(b.count - 1));
    if (lo > hi) return false;
    return !(same_index_allowed && lo == 0 && hi == 0);
  }
  // Element by element over the shorter column.
  const bool a_shorter = a.count <= b.count;
  const Column& s = a_shorter ? a : b;
  const Column& l = a_shorter ? b : a;
  for (std::size_t i = 0; i < s.count; ++i) {
    const Wide x = static_cast<Wide>(s.address) + static_cast<Wide>(i) * s.stride;
    // l's element j meets [x, x + s.width) when x - l.width < l.address + j * l.stride < x + s.width.
    Wide lo = 0, hi = 0;
    open_interval(x - l.width - l.address, x + s.width - l.address, l.stride, &lo, &hi);
    // The index i names the same point in both columns, whichever is the shorter.
    const Wide except = same_index_allowed ? static_cast<Wide>(i) : -1;
    if (holds_index(lo, hi, static_cast<Wide>(l.count), except)) return true;
  }
  return false;
}

std::string check_job(const fylkbatch_job& job, std::size_t* points) {
  const std::size_t count = job.n.length;
  *points = count;
  std::vector<Column> columns;
  auto add = [&](const char* name, const void* data, std::size_t length, std::ptrdiff_t stride,
                 long long width, bool output, bool required) -> std::string {
    if (data == nullptr && length > 0)
      return std::string("column ") + name + " has no address but a length of " +
             std::to_string(length);
    // An absent optional column is skipped; an absent required one falls through to the length
    // message.
    if (data == nullptr && !(required && count > 0)) return "";
    if (length != count)
      return std::string("columns of different lengths: n has ") + std::to_string(count) +
             " points, " + name + " " + std::to_string(length);
    if (count == 0) return "";
    Column c{name, static_cast<long long>(reinterpret_cast<std::uintptr_t>(data)), length,
             stride == 0 ? width : static_cast<long long>(stride), width, output};
    const Wide span = static_cast<Wide>(length - 1) * c.stride;
    const Wide last = static_cast<Wide>(c.address) + span;
    if (last < 0 || last + width > static_cast<Wide>(INTPTR_MAX))
      return std::string("column ") + name + " runs past the address space";
    // Inputs may overlap themselves, as they are only read. The stride is already filled in here,
    // so 0 has become the width.
    if (output && length > 1 && (c.stride < width && c.stride > -width))
      return std::string("column ") + name + ": a stride of " + std::to_string(c.stride) +
             " bytes overlaps its own elements of " + std::to_string(width) + " bytes";
    columns.push_back(c);
    return "";
  };
  const struct {
    const char* name;
    const void* data;
    std::size_t length;
    std::ptrdiff_t stride;
    long long width;
    bool output, required;
  } table[] = {
      {"n", job.n.data, job.n.length, job.n.stride, 8, false, true},
      {"e", job.e.data, job.e.length, job.e.stride, 8, false, true},
      {"h", job.h.data, job.h.length, job.h.stride, 8, false, false},
      {"n_out", job.n_out.data, job.n_out.length, job.n_out.stride, 8, true, true},
      {"e_out", job.e_out.data, job.e_out.length, job.e_out.stride, 8, true, true},
      {"h_out", job.h_out.data, job.h_out.length, job.h_out.stride, 8, true, false},
      {"code", job.code.data, job.code.length, job.code.stride, 2, true, true},
      {"zone", job.zone.data, job.zone.length, job.zone.stride, 2, true, false},
      {"used", job.used.data, job.used.length, job.used.stride, 4, true, false},
      {"names", job.names.data, job.names.length, job.names.stride, FYLKBATCH_NAMES_SIZE, true,
       false},
  };
  for (const auto& t : table) {
    std::string why = add(t.name, t.data, t.length, t.stride, t.width, t.output, t.required);
    if (!why.empty()) return why;
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].output) continue;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      // A pair of outputs is compared once, from the earlier one; two inputs are not compared.
      if (j == i || (columns[j].output && j < i)) continue;
      const bool input = !columns[j].output;
      // An output may take the place of its own point's inputs (in place).
      if (columns_overlap(columns[i], columns[j], input))
        return std::string("column ") + columns[i].name + " overlaps " +
               (input ? "the input of another point in column " : "column ") + columns[j].name;
    }
  }
  return "";
}

}  // namespace fylkbatch
