// PrivateCopiesBatch: see point_batch.hpp.
#include "point_batch.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "entry_points.hpp"

namespace fylktrans {
namespace {

// Points handed to a worker at a time: large enough to keep the counter
// cold, small enough to balance the slow and the fast parts of the county.
constexpr std::size_t kChunk = 2048;

// One private load: the library file is copied to a fresh temporary name,
// loaded from there and the copy unlinked at once, so the load shares no
// state with any other load of the same library.
class PrivateLoad {
 public:
  explicit PrivateLoad(const std::string& path) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path() / "fylk-XXXXXX.so";
    std::string name = temp.string();
    // The 3 is the length of the .so suffix, which mkstemps leaves alone while it fills in the X's
    // before it and creates the file.
    const int fd = mkstemps(name.data(), 3);
    if (fd < 0) throw std::runtime_error("cannot create a private copy of " + path);
    close(fd);
    {
      std::ifstream src(path, std::ios::binary);
      std::ofstream dst(name, std::ios::binary | std::ios::trunc);
      dst << src.rdbuf();
      if (!src || !dst) {
        std::remove(name.c_str());
        throw std::runtime_error("cannot copy " + path + " to " + name);
      }
    }
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The name can go whether or not the load worked, because a mapped file outlives its directory
    // entry until it is unloaded.
    std::remove(name.c_str());
    if (!handle_) {
      const char* why = dlerror();
      throw std::runtime_error("cannot load a private copy of " + path + ": " +
                               (why ? why : "dlopen failed"));
    }
    const std::string missing = fylkhost::bind_entry_points(handle_, api_, false);
    if (!missing.empty()) throw std::runtime_error(path + " lacks the entry points" + missing);
  }
  ~PrivateLoad() {
    if (handle_) dlclose(handle_);
  }
  PrivateLoad(const PrivateLoad&) = delete;
  PrivateLoad& operator=(const PrivateLoad&) = delete;

  const fylkhost::EntryPoints& api() const { return api_; }

 private:
  void* handle_ = nullptr;
  fylkhost::EntryPoints api_{};
};

// Converts points in parallel with one private load for each worker, so that no two threads of a
// convert() call enter the same copy. The loads are made once and reused by later calls. Two
// convert() calls must not overlap on one batch, since both would hand out the loads from the
// first one on.
class PrivateCopiesBatch final : public PointBatch {
 public:
  PrivateCopiesBatch(const std::string& path, unsigned workers) {
    // hardware_concurrency may return 0 when the count is unknown; the max keeps at least one
    // load, which convert() needs for loads_.front().
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned k = 0; k < workers; ++k) loads_.push_back(std::make_unique<PrivateLoad>(path));
  }

  unsigned workers() const override { return static_cast<unsigned>(loads_.size()); }

  void convert(const Road& road, std::span<const Triple> in, std::span<Triple> out,
               std::span<std::int16_t> codes) override {
    if (out.size() != in.size() || codes.size() != in.size())
      throw std::logic_error("PointBatch::convert: spans of different sizes");
    std::atomic<std::size_t> next{0};
    auto work = [&](const fylkhost::EntryPoints& api) {
      for (;;) {
        // Each fetch_add claims a range that no other thread gets, so the writes to out and codes
        // need no lock. With 5000 points the ranges start at 0, 2048 and 4096, and the last is cut
        // off at 5000.
        const std::size_t begin = next.fetch_add(kChunk);
        if (begin >= in.size()) return;
        const std::size_t end = std::min(in.size(), begin + kChunk);
        for (std::size_t k = begin; k < end; ++k) {
          // Set anew for each point, as both are passed by address and a value written by one call
          // must not reach the next.
          std::int16_t to_zone = road.to_zone, error = 0;
          api.GeoTrans(&road.from_type, &road.from_zone, &in[k].n, &in[k].e, &in[k].h,
                       &road.to_type, &to_zone, &out[k].n, &out[k].e, &out[k].h, &error);
          codes[k] = error;
        }
      }
    };
    // Rounded up, and never more threads than chunks: 5000 points give (5000 + 2047) / 2048 = 3
    // threads even when eight loads exist. A single chunk, or no points at all, runs on the
    // calling thread.
    const std::size_t needed = std::min(loads_.size(), (in.size() + kChunk - 1) / kChunk);
    if (needed <= 1) {
      work(loads_.front()->api());
      return;
    }
    // Declared after the counter and the lambda, so it is destroyed first; each jthread joins
    // then, and the results are complete when convert() returns.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < needed; ++t)
      threads.emplace_back([&, t] { work(loads_[t]->api()); });
  }

 private:
  std::vector<std::unique_ptr<PrivateLoad>> loads_;
};

}  // namespace

std::unique_ptr<PointBatch> make_private_copies_batch(const std::string& library_path,
                                                      unsigned workers) {
  return std::make_unique<PrivateCopiesBatch>(library_path, workers);
}

}  // namespace fylktrans
