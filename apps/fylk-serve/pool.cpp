/*
 * Cuts a request's columns into fixed-size chunks and converts them on engine tasks that live as
 * long as the pool. convert() queues a Job and sleeps on its condition variable; work() takes
 * chunks under mutex_, converts them unlocked and counts them off. A Job stays in the queue only
 * while it has chunks to hand out, and its finished count covers both converted and abandoned
 * chunks, so the waiter wakes once it reaches chunks. stop() ends the loops and joins the thread
 * that runs the engine.
 */
#include "pool.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace fylkserve {

void Batch::resize(std::size_t count) {
  n_out.assign(count, 0);
  e_out.assign(count, 0);
  h_out.assign(count, 0);
  code.assign(count, 0);
  zone.assign(count, 0);
  // A height column of the wrong length is replaced by zeros as a whole, not padded, so a request
  // without heights converts at height 0.
  if (h.size() != count) h.assign(count, 0);
  if (want_common_points) {
    used.assign(count, -1);
    names.assign(count * FYLKBATCH_NAMES_SIZE, ' ');
  }
}

struct Pool::Job {
  fylkbatch_systems systems{};
  std::shared_ptr<Batch> batch;
  Clock::time_point deadline;
  std::size_t chunks = 0;
  std::size_t next = 0;      // the next chunk to hand out
  std::size_t finished = 0;  // chunks converted or left undone
  bool timed_out = false;
  bool failed = false;
  std::string why;
  std::condition_variable done;
};

Pool::Pool(const fylkbatch_options& options, std::size_t chunk)
    : engine_(options), chunk_(chunk == 0 ? 1 : chunk) {
  using VRlutr = void (*)(int16_t*, int16_t*);
  using Influtr = void (*)(char*, int16_t*);
  // The symbol is looked up at run time, so a library without it leaves version_ empty instead of
  // failing the load.
  if (auto vr = reinterpret_cast<VRlutr>(dlsym(engine_.handle(0), "_VRlutr"))) {
    int16_t major = 0, minor = 0;
    vr(&major, &minor);
    version_ = std::to_string(major) + "." + std::to_string(minor);
  }
  if (auto info = reinterpret_cast<Influtr>(dlsym(engine_.handle(0), "_Influtr"))) {
    char text[64];
    int16_t length = 0;
    info(text, &length);
    // The text is not NUL-terminated for us, so it is copied by its reported length.
    if (length > 0 && length <= 64) information_.assign(text, static_cast<std::size_t>(length));
  }
  // The engine's run() keeps its calling thread until the tasks return, so it gets its own, and
  // joining that thread waits for the workers.
  runner_ = std::thread([this] {
    const auto tasks = static_cast<std::size_t>(engine_.workers());
    try {
      engine_.run(tasks, [this](std::size_t, int worker) {
        work(worker);
        return FYLKBATCH_TASK_CONTINUE;
      });
    } catch (const fylkbatch::Error&) {
      // A task never fails: work() catches every conversion's error.
    }
  });
}

Pool::~Pool() { stop(); }

void Pool::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit stop(), finds the thread joined
    // and returns.
    if (stopping_ && !runner_.joinable()) return;
    stopping_ = true;
    // Requests still queued are finished as stopped.
    for (auto& job : queue_) {
      job->finished += job->chunks - job->next;
      job->next = job->chunks;
      job->failed = true;
      job->why = "the service is stopping";
      job->done.notify_all();
    }
    queue_.clear();
  }
  work_ready_.notify_all();
  if (runner_.joinable()) runner_.join();
}

void Pool::work(int worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Job> job = queue_.front();
    queue_.pop_front();
    const std::size_t index = job->next++;
    // Requeued before the conversion starts, so several workers can convert chunks of the same
    // request at once.
    if (job->next < job->chunks) queue_.push_back(job);
    if (job->failed || Clock::now() >= job->deadline) {
      // Too late, or an earlier chunk failed: this chunk and the rest are
      // left undone.
      if (!job->failed) job->timed_out = true;
      // Counts this chunk and those never handed out: with 10 chunks and index 3 taken, next is 4
      // and 1 + 6 are added.
      job->finished += 1 + (job->chunks - job->next);
      job->next = job->chunks;
      std::erase(queue_, job);
      if (job->finished == job->chunks) job->done.notify_all();
      continue;
    }
    // Chunks cover disjoint ranges of the columns, so the conversion needs no lock.
    lock.unlock();

    Batch& b = *job->batch;
    const std::size_t first = index * chunk_;
    const std::size_t count = std::min(chunk_, b.n.size() - first);
    fylkbatch_job part{};
    part.n = fylkbatch::in(b.n.data() + first, count);
    part.e = fylkbatch::in(b.e.data() + first, count);
    part.h = fylkbatch::in(b.h.data() + first, count);
    part.n_out = fylkbatch::out(b.n_out.data() + first, count);
    part.e_out = fylkbatch::out(b.e_out.data() + first, count);
    part.h_out = fylkbatch::out(b.h_out.data() + first, count);
    part.code = fylkbatch::out(b.code.data() + first, count);
    part.zone = fylkbatch::out(b.zone.data() + first, count);
    if (b.want_common_points) {
      part.used = fylkbatch::out(b.used.data() + first, count);
      part.names = fylkbatch::out(b.names.data() + first * FYLKBATCH_NAMES_SIZE, count,
                                  FYLKBATCH_NAMES_SIZE);
    }
    char message[512] = "";
    const int status = fylkbatch_worker_convert(engine_.get(), worker, &job->systems, &part,
                                                message, sizeof message);

    lock.lock();
    // The first error is kept; later ones do not overwrite its message.
    if (status != FYLKBATCH_OK && !job->failed) {
      job->failed = true;
      job->why = message;
    }
    if (++job->finished == job->chunks) job->done.notify_all();
  }
}

Pool::Outcome Pool::convert(const fylkbatch_systems& systems, std::shared_ptr<Batch> batch,
                            Clock::time_point deadline, std::string* why) {
  auto job = std::make_shared<Job>();
  job->systems = systems;
  job->batch = std::move(batch);
  job->deadline = deadline;
  // Rounds up: 250 points in chunks of 100 make 3 chunks, the last of 50. An empty batch is done
  // without touching the queue.
  job->chunks = (job->batch->n.size() + chunk_ - 1) / chunk_;
  if (job->chunks == 0) return Outcome::Done;
  std::unique_lock lock(mutex_);
  if (stopping_) return Outcome::Stopped;
  queue_.push_back(job);
  work_ready_.notify_all();
  const bool finished =
      job->done.wait_until(lock, deadline, [&] { return job->finished == job->chunks; });
  if (!finished) {
    // Give up at the deadline: what is not started is not started.
    job->timed_out = true;
    // Chunks still running add themselves to finished later; they hold the Job, and through it the
    // batch, so the caller may leave now.
    job->finished += job->chunks - job->next;
    job->next = job->chunks;
    std::erase(queue_, job);
    return Outcome::TimedOut;
  }
  if (job->timed_out) return Outcome::TimedOut;
  if (job->failed) {
    if (why) *why = job->why;
    return stopping_ ? Outcome::Stopped : Outcome::Failed;
  }
  return Outcome::Done;
}

}  // namespace fylkserve
