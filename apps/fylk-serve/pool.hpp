// The conversion pool of fylk-serve: one batch engine per configuration
// (basis, height model, extra common points), whose workers, each with its
// private load, take chunks of the requests' points from one queue.
//
//   - The engine's run() is started once with one task per worker; every
//     task loops on the queue until the pool stops, converting each chunk
//     it takes with its own worker's load (fylkbatch_worker_convert).  The
//     results are those of the engine's convert(): one call of TaviTrans or
//     GeoTrans per point, whatever the chunk or the worker.
//   - Requests take turns: a worker takes the next chunk of the request at
//     the head of the queue and puts that request back at the tail, so a
//     large request does not hold back small ones behind it.
//   - A request has a deadline; the chunks not started by then are left
//     undone and the request is reported as timed out.  Its arrays live as
//     long as a chunk of it is being converted (shared ownership), so the
//     caller may give up waiting at once.
//   - A caller only waits for its results; it never converts, so the number
//     of connections does not change the number of loads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fylkbatch.h"

namespace fylkserve {

// The points of one request and their results, as the engine's columns.
struct Batch {
  std::vector<double> n, e, h;
  std::vector<double> n_out, e_out, h_out;
  std::vector<int16_t> code, zone;
  std::vector<int32_t> used;  // with common points asked for
  std::vector<char> names;    // FYLKBATCH_NAMES_SIZE per point
  bool want_common_points = false;
  void resize(std::size_t count);  // the outputs, to the number of inputs
};

class Pool {
 public:
  using Clock = std::chrono::steady_clock;

  // Loads the engine (throws fylkbatch::Error) and starts its workers.
  Pool(const fylkbatch_options& options, std::size_t chunk);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  enum class Outcome { Done, TimedOut, Failed, Stopped };
  // Converts the batch; waits at most until the deadline.  On Failed,
  // *why holds the engine's message.
  Outcome convert(const fylkbatch_systems& systems, std::shared_ptr<Batch> batch,
                  Clock::time_point deadline, std::string* why);

  // Stops taking chunks, lets the running ones finish and joins the workers.
  void stop();

  int workers() const { return engine_.workers(); }
  // The loaded deliverable's VRlutr version ("5.1") and Influtr text, read
  // from the first worker's load before the workers start.
  const std::string& version() const { return version_; }
  const std::string& information() const { return information_; }
  std::string library_path() const { return engine_.library_path(); }

 private:
  struct Job;
  void work(int worker);

  fylkbatch::Engine engine_;
  std::size_t chunk_;
  std::string version_, information_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool stopping_ = false;
  std::thread runner_;
};

}  // namespace fylkserve
