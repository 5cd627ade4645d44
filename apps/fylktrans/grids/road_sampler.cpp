// Sampling the grid of a whole road through PROJ; see road_sampler.hpp.
#include "road_sampler.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#ifdef FYLK_HAVE_PROJ
#include <proj.h>
#endif

namespace fylktrans {

#ifndef FYLK_HAVE_PROJ

bool have_road_grids() { return false; }

std::unique_ptr<ShiftSampler> road_sampler(PointBatch&, const ProjSystem&, const ProjSystem&) {
  throw std::runtime_error(
      "this fylktrans is built without PROJ, so it cannot write the grid of a whole road; "
      "rebuild with PROJ (Debian libproj-dev)");
}

#else

namespace {

// Shifts are formed in radians and returned in seconds of arc; pi radians is 180 * 3600 = 648000
// seconds.
constexpr double kRadianToSecond = 648000.0 / std::numbers::pi;
constexpr double kDegreeToSecond = 3600.0;

// Owns one PROJ transformation. Copying is deleted because two owners would destroy the same PJ.
class Pipeline {
 public:
  Pipeline(PJ_CONTEXT* ctx, const std::string& steps) {
    // Each steps string begins with " +step", so it is appended without a separator, as in
    // "+proj=pipeline +step +inv ...".
    pj_ = proj_create(ctx, ("+proj=pipeline" + steps).c_str());
    if (!pj_) throw std::runtime_error("PROJ refuses the steps" + steps);
  }
  ~Pipeline() { proj_destroy(pj_); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  PJ* get() const { return pj_; }

 private:
  PJ* pj_ = nullptr;
};

// The work arrays are members, so batches reuse their storage; one sampler therefore cannot serve
// two sample calls at once.
class RoadSampler final : public ShiftSampler {
 public:
  RoadSampler(PointBatch& batch, const ProjSystem& from, const ProjSystem& to)
      : batch_(batch),
        ctx_(proj_context_create()),
        source_(ctx_, from.from_steps),
        target_(ctx_, to.to_steps),
        from_(from),
        to_(to) {}
  ~RoadSampler() override { proj_context_destroy(ctx_); }

  void sample(std::span<const double> lat, std::span<const double> lon, std::span<float> dlat,
              std::span<float> dlon, std::span<unsigned char> valid) override {
    const std::size_t n = lat.size();
    in_.resize(n);
    out_.resize(n);
    codes_.resize(n);
    // assign, unlike resize, also clears the failure marks left by the previous batch.
    ok_.assign(n, 1);
    // The source positions: PROJ's projection of the nodes, in the
    // library's units (northing, easting in metres; seconds of arc).
    for (std::size_t m = 0; m < n; ++m) {
      // from_steps lead from the system to geographic radians, so PJ_INV runs them backwards, from
      // the node to a source position.
      const PJ_COORD c = proj_trans(source_.get(), PJ_INV, proj_coord(lon[m], lat[m], 0, 0));
      // PROJ reports a failed point as HUGE_VAL. The node keeps its slot with a zero triple, so
      // that in_, out_ and codes_ stay aligned by index, and ok_ drops it afterwards.
      if (!std::isfinite(c.v[0]) || !std::isfinite(c.v[1]) || c.v[0] == HUGE_VAL) {
        ok_[m] = 0;
        in_[m] = {};
        continue;
      }
      in_[m] = from_.plane ? Triple{c.v[1], c.v[0], 0.0}
                           : Triple{c.v[1] * kDegreeToSecond, c.v[0] * kDegreeToSecond, 0.0};
    }
    batch_.convert(Road{static_cast<std::int16_t>(from_.type), static_cast<std::int16_t>(from_.zone),
                        static_cast<std::int16_t>(to_.type), static_cast<std::int16_t>(to_.zone)},
                   in_, out_, codes_);
    for (std::size_t m = 0; m < n; ++m) {
      // Cleared first, so each continue below leaves the node invalid with its shifts unwritten.
      valid[m] = 0;
      // Only positive codes reject a node; zero and negative ones keep the result.
      if (!ok_[m] || codes_[m] > 0) continue;
      // Back to PROJ's order, easting or longitude first; 212400 seconds become 59 degrees.
      const PJ_COORD y = to_.plane ? proj_coord(out_[m].e, out_[m].n, 0, 0)
                                   : proj_coord(out_[m].e / kDegreeToSecond,
                                                out_[m].n / kDegreeToSecond, 0, 0);
      const PJ_COORD q = proj_trans(target_.get(), PJ_INV, y);
      if (!std::isfinite(q.v[0]) || !std::isfinite(q.v[1]) || q.v[0] == HUGE_VAL) continue;
      // Subtracted in double and only then narrowed: a float near 1 rad resolves about 1.2e-7 rad,
      // or 0.025 seconds, far too coarse for the latitude itself.
      dlat[m] = static_cast<float>((q.v[1] - lat[m]) * kRadianToSecond);
      dlon[m] = static_cast<float>((q.v[0] - lon[m]) * kRadianToSecond);
      valid[m] = 1;
    }
  }

 private:
  // Held by reference, so the batch must outlive the sampler; the two systems are copied.
  PointBatch& batch_;
  PJ_CONTEXT* ctx_;
  Pipeline source_, target_;
  ProjSystem from_, to_;
  std::vector<Triple> in_, out_;
  std::vector<std::int16_t> codes_;
  std::vector<unsigned char> ok_;
};

}  // namespace

bool have_road_grids() { return true; }

std::unique_ptr<ShiftSampler> road_sampler(PointBatch& batch, const ProjSystem& from,
                                           const ProjSystem& to) {
  // Type 0 marks a system without a library type, which leaves nothing to put in the Road that
  // sample converts along.
  if (from.geocentric || to.geocentric || from.type == 0 || to.type == 0 ||
      from.datum == to.datum)
    throw std::runtime_error("a road grid joins a system of MRB 1948 to one of EUREF89, "
                             "neither geocentric nor MRB 1948 geographic from Greenwich");
  return std::make_unique<RoadSampler>(batch, from, to);
}

#endif

}  // namespace fylktrans
