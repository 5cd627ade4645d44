// PointBatch over the batch engine: see point_batch.hpp.
#include "point_batch.hpp"

#include <stdexcept>

#include "fylkbatch.h"

namespace fylktrans {
namespace {

// Points handed to a worker at a time: large enough to keep the counter
// cold, small enough to balance the slow and the fast parts of the county.
constexpr std::size_t kChunk = 2048;

fylkbatch::Options engine_options(Basis basis, const std::string& path, unsigned workers) {
  fylkbatch::Options o;
  o.basis = basis == Basis::Old ? FYLKBATCH_FYLKOLD : FYLKBATCH_FYLKREN;
  o.library = path.c_str();
  if (workers > 0) o.workers = static_cast<int>(workers);
  o.chunk = kChunk;
  return o;
}

// Every worker of the engine owns a private load of the library file, with
// no set-up, as a fresh load.
class EngineBatch final : public PointBatch {
 public:
  EngineBatch(Basis basis, const std::string& path, unsigned workers)
      : engine_(engine_options(basis, path, workers)) {}

  unsigned workers() const override { return static_cast<unsigned>(engine_.workers()); }

  void convert(const Road& road, std::span<const Triple> in, std::span<Triple> out,
               std::span<std::int16_t> codes) override {
    if (out.size() != in.size() || codes.size() != in.size())
      throw std::logic_error("PointBatch::convert: spans of different sizes");
    const std::size_t count = in.size();
    if (count == 0) return;
    fylkbatch_job job{};
    job.n = fylkbatch::in(&in[0].n, count, sizeof(Triple));
    job.e = fylkbatch::in(&in[0].e, count, sizeof(Triple));
    job.h = fylkbatch::in(&in[0].h, count, sizeof(Triple));
    job.n_out = fylkbatch::out(&out[0].n, count, sizeof(Triple));
    job.e_out = fylkbatch::out(&out[0].e, count, sizeof(Triple));
    job.h_out = fylkbatch::out(&out[0].h, count, sizeof(Triple));
    job.code = fylkbatch::out(codes.data(), count);
    engine_.convert(fylkbatch::types(road.from_type, road.from_zone, road.to_type, road.to_zone),
                    job);
  }

 private:
  fylkbatch::Engine engine_;
};

}  // namespace

std::unique_ptr<PointBatch> make_private_copies_batch(Basis basis,
                                                      const std::string& library_path,
                                                      unsigned workers) {
  return std::make_unique<EngineBatch>(basis, library_path, workers);
}

}  // namespace fylktrans
