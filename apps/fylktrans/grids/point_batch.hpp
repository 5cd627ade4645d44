// Converting arrays of points with a deliverable, on several cores.
//
// The deliverables keep their state per load and are not re-entrant, so
// parallel work needs one load per worker.  PointBatch is the small interface
// the grid exporters sample through (one GeoTrans call per point, in
// interface units), implemented over the batch engine (fylkbatch.h): every
// worker thread owns a private dlopen'ed copy of the shared library, made
// from the file that the converter found.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "library.hpp"

namespace fylktrans {

struct Triple {
  double n = 0, e = 0, h = 0;
};

// A GeoTrans road: system types and zones (a target zone of 0 lets the
// library choose; the choice is not reported).
struct Road {
  std::int16_t from_type = 0, from_zone = 0, to_type = 0, to_zone = 0;
};

class PointBatch {
 public:
  virtual ~PointBatch() = default;
  // Converts in[k] along the road into out[k] with its code in codes[k], as
  // GeoTrans does on a fresh load; the three spans have the same size.
  virtual void convert(const Road& road, std::span<const Triple> in, std::span<Triple> out,
                       std::span<std::int16_t> codes) = 0;
  virtual unsigned workers() const = 0;
};

// `workers` threads (0: one per core), each with its private copy of the
// library file at `library_path` (the deliverable `basis`); throws
// std::runtime_error when a copy cannot be made or loaded.
std::unique_ptr<PointBatch> make_private_copies_batch(Basis basis,
                                                      const std::string& library_path,
                                                      unsigned workers);

}  // namespace fylktrans
