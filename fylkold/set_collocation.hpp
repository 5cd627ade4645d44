// fylkold's collocation of one set of common points at a node of a fixed
// grid of cos_lat, with its first derivatives by cos_lat, and its value at a
// point near the node (set_collocation.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "common_points.hpp"
#include "county_cache.hpp"

namespace fylk {

// The node of cos_lat: the nearest multiple of kCosLatNodeSpacing.
std::int64_t cos_lat_node(double cos_lat);

// The collocation of the rows (ascending, at most 20) of the table in the
// direction's datum at the node, into out (its key included).
void collocate_at_node(const CommonPointArrays<kMaxWorkingPoints>& t, bool backward,
                       std::span<const std::int32_t> rows, std::int64_t node, VectorIsa isa,
                       NodeCollocationCache::Scratch& scratch, NodeCollocation& out);

// Trend plus signal at the point (y, x) degrees with its cos_lat (of the
// node's cell) from the node collocation c (usable): d2 holds the squared
// distances of the point from the rows' source positions, longitudes times
// cos_lat, in the order of c.rows.  s_lat, s_lon as the collocation gives
// them: degrees, the longitude times cos_lat.
void node_value(const NodeCollocation& c, const double* d2, double y, double x, double cos_lat,
                VectorIsa isa, double& s_lat, double& s_lon);

}  // namespace fylk
