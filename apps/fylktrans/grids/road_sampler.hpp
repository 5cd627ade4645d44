// The grid of a whole road: the shift that makes PROJ's pipeline of the road
// (the source system's PROJ steps, hgridshift with this grid, the target
// system's PROJ steps) give the library's result of the road at every node.
//
// At a node p of the source datum's geographic coordinates the source
// position x is PROJ's own projection of p (the inverse of the pipeline's
// first steps), the library converts x along the road into y, and PROJ's
// inverse of the pipeline's last steps takes y to q in the target datum's
// geographic coordinates; the node holds q - p.  So the grid holds, beside
// the county formula, the difference between the library's projection
// series and PROJ's exact projections on both ends of the road (up to
// 0.16 mm, with a step of 0.128 mm in latitude at 59.18 deg N where the
// library's inverse projection changes method), which a pipeline with the
// county formula's grid alone cannot reproduce.
#pragma once

#include <memory>

#include "point_batch.hpp"
#include "proj_systems.hpp"
#include "shift_grid.hpp"

namespace fylktrans {

// True when the converter is built with PROJ, which road grids need.
bool have_road_grids();

// The sampler of the road from `from` to `to` (systems of different datums,
// neither geocentric); throws std::runtime_error when PROJ is not built in
// or refuses a system's steps.
std::unique_ptr<ShiftSampler> road_sampler(PointBatch& batch, const ProjSystem& from,
                                           const ProjSystem& to);

}  // namespace fylktrans
