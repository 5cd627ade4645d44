// The batch engine: worker threads, each with a private load of one
// deliverable set up alike, converting chunks of a job's points in order.
//
// Every point is one call of TaviTrans or GeoTrans (TaviTrans2, GeoTrans2
// for the common points used) with the point's own input and output
// variables, exactly as a host converting the points one after another in
// one load; the deliverables' results depend on the point and the set-up
// alone, so the results do not depend on the workers or the chunks.  A
// chunk of at least order_from points is converted, in blocks of at most
// kOrderBlock points, in the Z-order (Morton order) of the block's input
// positions, each point's results written to its own place: neighbouring
// points follow one another, so the deliverables' caches of the county
// formula and the processor's serve more of them; the results are those of
// the input order.  The threads are started for each run and joined before
// it returns; with one worker, or one chunk, the run stays in the calling
// thread.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "columns.hpp"
#include "fylk_versions.h"
#include "fylkbatch.h"
#include "private_copy.hpp"

namespace {

constexpr std::size_t kDefaultChunk = 1024;
// Chunks from this size on are converted in spatial order (measured:
// docs/batch-engine.md).
constexpr std::size_t kDefaultOrderFrom = FYLKBATCH_ORDER_FROM;
constexpr std::size_t kOrderBlock = 65536;

// Tavi codes and system types the deliverables know.
bool known_tavi(int code) {
  return (code >= 1 && code <= 9) || (code >= 21 && code <= 26) || (code >= 31 && code <= 36) ||
         code == 50 || code == 53 || code == 54 || code == 84;
}
bool known_type(int type) { return (type >= 2 && type <= 8) || type == 10; }

// How each deliverable names itself (VRlutr), as the converter and the
// Python module check it: a file of the other deliverable, or one renamed to
// the other's name, is refused.
struct Identity {
  int16_t major, minor;
  const char* name;
};
constexpr Identity kFylkold{FYLK_FYLKOLD_MAJOR, FYLK_FYLKOLD_MINOR, "fylkold"};
constexpr Identity kFylkren{FYLK_FYLKREN_MAJOR, FYLK_FYLKREN_MINOR, "fylkren"};

// Empty when the load is the deliverable wanted, else the reason.
std::string identity_mismatch(const fylkhost::EntryPoints& api, const std::string& library,
                              int basis) {
  const Identity& wanted = basis == FYLKBATCH_FYLKOLD ? kFylkold : kFylkren;
  const Identity& other = basis == FYLKBATCH_FYLKOLD ? kFylkren : kFylkold;
  int16_t major = 0, minor = 0;
  api.VRlutr(&major, &minor);
  const auto version = [](int a, int b) { return std::to_string(a) + "." + std::to_string(b); };
  if (major != wanted.major || minor != wanted.minor)
    return library + " is not " + wanted.name + ": it identifies itself as version " +
           version(major, minor) +
           (major == other.major && minor == other.minor ? std::string(", which is ") + other.name
                                                         : std::string()) +
           " (" + wanted.name + " is version " + version(wanted.major, wanted.minor) + ")";
  if (basis == FYLKBATCH_FYLKOLD && api.SkrivFellespkt == nullptr)
    return library + " lacks the entry points _SkrivFellespkt";
  return "";
}

int fail(char* message, std::size_t size, int status, const std::string& text) {
  if (message != nullptr && size > 0) std::snprintf(message, size, "%s", text.c_str());
  return status;
}

int succeed(char* message, std::size_t size) {
  if (message != nullptr && size > 0) message[0] = '\0';
  return FYLKBATCH_OK;
}

template <class T>
const T& at(const fylkbatch_in& c, std::size_t i) {
  const std::ptrdiff_t stride = c.stride == 0 ? static_cast<std::ptrdiff_t>(sizeof(T)) : c.stride;
  return *reinterpret_cast<const T*>(static_cast<const char*>(c.data) +
                                     static_cast<std::ptrdiff_t>(i) * stride);
}

template <class T>
T& at(const fylkbatch_out& c, std::size_t i, std::ptrdiff_t width = sizeof(T)) {
  const std::ptrdiff_t stride = c.stride == 0 ? width : c.stride;
  return *reinterpret_cast<T*>(static_cast<char*>(c.data) +
                               static_cast<std::ptrdiff_t>(i) * stride);
}

std::string check_systems(const fylkbatch_systems& s) {
  if (s.by_type == 0) {
    if (!known_tavi(s.from)) return "unknown Tavi code " + std::to_string(s.from);
    if (!known_tavi(s.to)) return "unknown Tavi code " + std::to_string(s.to);
    return "";
  }
  if (s.by_type != 1) return "by_type must be 0 (Tavi codes) or 1 (system types)";
  if (!known_type(s.from)) return "unknown system type " + std::to_string(s.from);
  if (!known_type(s.to)) return "unknown system type " + std::to_string(s.to);
  return "";
}

}  // namespace

struct fylkbatch_engine {
  std::string library;
  std::vector<std::unique_ptr<fylkhost::PrivateLoad>> loads;
  std::size_t chunk = kDefaultChunk;
  std::size_t order_from = kDefaultOrderFrom;  // 0: never

  std::mutex failure_mutex;
  std::string failure;  // reason of the first failing task
};

namespace {

// Points [begin, end) of a checked job on one load, as a host converting
// them one after another into the output columns; in the order of `order`
// (offsets from begin in the low 32 bits) when it is given.
void convert_range(const fylkhost::EntryPoints& api, const fylkbatch_systems& s,
                   const fylkbatch_job& job, std::size_t begin, std::size_t end,
                   const std::vector<std::uint64_t>* order = nullptr) {
  const bool pass_through = job.used.data != nullptr || job.names.data != nullptr;
  const bool heights = job.h.data != nullptr;
  const int16_t from = s.from, to = s.to, from_zone = s.from_zone;
  char pass3[8];
  char names[FYLKBATCH_NAMES_SIZE];
  for (std::size_t p = begin; p < end; ++p) {
    const std::size_t i = order ? begin + ((*order)[p - begin] & 0xffffffffu) : p;
    const double n = at<double>(job.n, i), e = at<double>(job.e, i);
    const double h = heights ? at<double>(job.h, i) : 0.0;
    // Outputs the library leaves alone (a failed point) keep what they held.
    double n_out = at<double>(job.n_out, i), e_out = at<double>(job.e_out, i);
    double h_out = job.h_out.data ? at<double>(job.h_out, i) : 0.0;
    int16_t error = 0, zone = s.to_zone;
    int32_t status = 0, used = -1;
    double pass1 = 0, pass2 = 0;
    if (pass_through) {
      std::memset(pass3, ' ', sizeof pass3);
      std::memset(names, ' ', sizeof names);
      if (s.by_type) {
        api.GeoTrans2(&from, &from_zone, &n, &e, &h, &to, &zone, &n_out, &e_out, &h_out, &error,
                      &status, &pass1, &pass2, pass3, &used, names);
      } else {
        api.TaviTrans2(&from, &n, &e, &h, &to, &n_out, &e_out, &h_out, &error, &status, &pass1,
                       &pass2, pass3, &used, names);
      }
    } else if (s.by_type) {
      api.GeoTrans(&from, &from_zone, &n, &e, &h, &to, &zone, &n_out, &e_out, &h_out, &error);
    } else {
      api.TaviTrans(&from, &n, &e, &h, &to, &n_out, &e_out, &h_out, &error);
    }
    at<double>(job.n_out, i) = n_out;
    at<double>(job.e_out, i) = e_out;
    if (job.h_out.data) at<double>(job.h_out, i) = h_out;
    at<int16_t>(job.code, i) = error;
    if (job.zone.data) at<int16_t>(job.zone, i) = zone;
    if (job.used.data) at<int32_t>(job.used, i) = used;
    if (job.names.data)
      std::memcpy(&at<char>(job.names, i, FYLKBATCH_NAMES_SIZE), names, sizeof names);
  }
}

// Spreads the 16 bits of v over the even bits of a 32-bit word.
std::uint64_t spread_bits(std::uint64_t v) {
  v &= 0xffff;
  v = (v | (v << 8)) & 0x00ff00ffu;
  v = (v | (v << 4)) & 0x0f0f0f0fu;
  v = (v | (v << 2)) & 0x33333333u;
  v = (v | (v << 1)) & 0x55555555u;
  return v;
}

// The points [begin, end) in the Z-order of their input positions (northing
// and easting, or latitude and longitude, on a grid of 65536 by 65536 over
// the chunk's box; positions that are not numbers last), as keys whose low
// 32 bits are the offset from begin (so points of one grid cell keep the
// input order).  Empty when there is no room for the keys: the chunk is then
// converted in input order.
std::vector<std::uint64_t> spatial_order(const fylkbatch_job& job, std::size_t begin,
                                         std::size_t end) {
  std::vector<std::uint64_t> keys;
  try {
    keys.resize(end - begin);
  } catch (const std::bad_alloc&) {
    return {};
  }
  double n_lo = INFINITY, n_hi = -INFINITY, e_lo = INFINITY, e_hi = -INFINITY;
  for (std::size_t i = begin; i < end; ++i) {
    const double n = at<double>(job.n, i), e = at<double>(job.e, i);
    if (!std::isfinite(n) || !std::isfinite(e)) continue;
    n_lo = std::min(n_lo, n);
    n_hi = std::max(n_hi, n);
    e_lo = std::min(e_lo, e);
    e_hi = std::max(e_hi, e);
  }
  const double n_scale = n_hi > n_lo ? 65535.0 / (n_hi - n_lo) : 0.0;
  const double e_scale = e_hi > e_lo ? 65535.0 / (e_hi - e_lo) : 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    const double n = at<double>(job.n, i), e = at<double>(job.e, i);
    std::uint64_t cell = 0xffffffffu;
    if (std::isfinite(n) && std::isfinite(e) && std::isfinite(n_scale) && std::isfinite(e_scale)) {
      const auto qn = static_cast<std::uint64_t>(std::clamp((n - n_lo) * n_scale, 0.0, 65535.0));
      const auto qe = static_cast<std::uint64_t>(std::clamp((e - e_lo) * e_scale, 0.0, 65535.0));
      cell = (spread_bits(qn) << 1) | spread_bits(qe);
    }
    keys[i - begin] = (cell << 32) | (i - begin);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Hands out tasks 0..tasks-1 in order to the workers; true unless a task
// failed.
bool run_tasks(fylkbatch_engine* engine, std::size_t tasks, fylkbatch_task task, void* context) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false}, failed{false};
  auto work = [&](int worker) {
    while (!stop.load(std::memory_order_acquire)) {
      const std::size_t index = next.fetch_add(1, std::memory_order_acq_rel);
      if (index >= tasks) break;
      int result = FYLKBATCH_TASK_FAIL;
      try {
        result = task(context, index, worker);
      } catch (...) {
        fylkbatch_task_fail(engine, "a task failed with an exception");
      }
      if (result == FYLKBATCH_TASK_STOP) stop.store(true, std::memory_order_release);
      if (result != FYLKBATCH_TASK_CONTINUE && result != FYLKBATCH_TASK_STOP) {
        failed.store(true, std::memory_order_release);
        stop.store(true, std::memory_order_release);
      }
    }
  };
  const int workers = static_cast<int>(engine->loads.size());
  const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), tasks));
  if (threads <= 1) {
    work(0);
    return !failed.load();
  }
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads - 1));
  try {
    for (int w = 1; w < threads; ++w) pool.emplace_back(work, w);
  } catch (...) {
    // Fewer threads than asked for: the ones started and this one do the work.
  }
  work(0);
  for (auto& t : pool) t.join();
  return !failed.load();
}

}  // namespace

extern "C" {

void fylkbatch_options_init(fylkbatch_options* o) {
  if (o == nullptr) return;
  *o = fylkbatch_options{};
  o->basis = FYLKBATCH_FYLKOLD;
  o->height_mode = FYLKBATCH_HEIGHT_NONE;
  o->extra_mode = 1;
  o->workers = fylkbatch_cores();
  o->chunk = kDefaultChunk;
}

int fylkbatch_cores(void) {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

int fylkbatch_open(const fylkbatch_options* o, fylkbatch_engine** out, char* message,
                   std::size_t size) {
  if (out == nullptr || o == nullptr)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT, "no options or no place for the engine");
  *out = nullptr;
  if (o->basis != FYLKBATCH_FYLKOLD && o->basis != FYLKBATCH_FYLKREN)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT,
                "unknown basis " + std::to_string(o->basis) +
                    " (FYLKBATCH_FYLKOLD or FYLKBATCH_FYLKREN)");
  if (o->workers < 1)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT,
                "the number of workers must be at least 1, not " + std::to_string(o->workers));
  if (o->chunk < 1) return fail(message, size, FYLKBATCH_BAD_ARGUMENT, "the chunk size must be at least 1");
  if (o->height_mode != FYLKBATCH_HEIGHT_NONE && o->height_mode != FYLKBATCH_HEIGHT_FILE &&
      o->height_mode != FYLKBATCH_HEIGHT_INI)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT,
                "unknown height-model mode " + std::to_string(o->height_mode));
  if (o->height_mode == FYLKBATCH_HEIGHT_FILE && (o->height_model == nullptr || !*o->height_model))
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT, "the height-model mode asks for a file name");
  if (o->extra_points != nullptr && o->extra_mode != 1 && o->extra_mode != 2)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT,
                "the extra-points mode must be 1 (add) or 2 (replace), not " +
                    std::to_string(o->extra_mode));

  const char* file = o->basis == FYLKBATCH_FYLKOLD ? "libfylkold.so" : "libfylkren.so";
  // In a folder: the development link libfylkold.so, else the SONAME
  // libfylkold.so.1, the one name a runtime installation has.
  const auto in_folder = [file](const std::string& folder) {
    const std::string link = folder + "/" + file;
    const std::string soname = link + "." FYLK_ABI_VERSION_TEXT;
    struct stat st{};
    return stat(link.c_str(), &st) != 0 && stat(soname.c_str(), &st) == 0 ? soname : link;
  };
  std::string library;
  if (o->library == nullptr || !*o->library) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&fylkbatch_open), &info) == 0 || info.dli_fname == nullptr)
      return fail(message, size, FYLKBATCH_LOAD_FAILED, "cannot tell the folder of libfylkbatch.so");
    std::string self = info.dli_fname;
    const auto slash = self.rfind('/');
    library = in_folder(slash == std::string::npos ? std::string(".") : self.substr(0, slash));
  } else {
    library = o->library;
    struct stat st{};
    if (stat(library.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) library = in_folder(library);
  }

  std::unique_ptr<fylkbatch_engine> engine;
  try {
    engine = std::make_unique<fylkbatch_engine>();
    engine->library = library;
    engine->chunk = o->chunk;
    const std::string copy_dir = o->copy_dir ? o->copy_dir : "";
    for (int w = 0; w < o->workers; ++w) {
      const std::string where =
          "worker " + std::to_string(w + 1) + " of " + std::to_string(o->workers) + ": ";
      try {
        // The listing entry point is asked for after the version, so that a
        // fylkren file given as fylkold is named for what it is.
        engine->loads.push_back(std::make_unique<fylkhost::PrivateLoad>(library, false, copy_dir));
      } catch (const std::exception& e) {
        return fail(message, size, FYLKBATCH_LOAD_FAILED, where + e.what());
      }
      if (const std::string why = identity_mismatch(engine->loads.back()->api(), library, o->basis);
          !why.empty())
        return fail(message, size, FYLKBATCH_LOAD_FAILED, where + why);
    }
    // The same set-up in every load, before any point.
    for (std::size_t w = 0; w < engine->loads.size(); ++w) {
      const auto& api = engine->loads[w]->api();
      const std::string where = "worker " + std::to_string(w + 1) + ": ";
      int16_t error = 0;
      if (o->height_mode == FYLKBATCH_HEIGHT_FILE) {
        const std::string name = o->height_model;
        const auto length = static_cast<int16_t>(std::min<std::size_t>(name.size(), 32767));
        api.InitLuTrans(name.data(), &length, &error);
        if (error != 0)
          return fail(message, size, FYLKBATCH_SETUP_FAILED,
                      where + "height model " + name + ": " +
                          (error == 1 ? "file name of 128 characters or more"
                                      : "the file cannot be opened") +
                          " (InitLuTrans " + std::to_string(error) + ")");
      } else if (o->height_mode == FYLKBATCH_HEIGHT_INI) {
        api.InitLutrf(&error);
        if (error != 0)
          return fail(message, size, FYLKBATCH_SETUP_FAILED,
                      where + "lutrfnor.ini in the current directory does not name a usable grid"
                              " (InitLutrf " + std::to_string(error) + ")");
      }
      if (o->extra_points != nullptr) {
        const std::string name = o->extra_points;
        const auto length = static_cast<int16_t>(std::min<std::size_t>(name.size(), 32767));
        const auto mode = static_cast<int16_t>(o->extra_mode);
        api.EkstrapktOn(name.data(), &length, &mode, &error);
        if (error != 0) {
          api.EkstrapktOff();
          return fail(message, size, FYLKBATCH_SETUP_FAILED,
                      where + "extra points " + name + ": status " + std::to_string(error) +
                          " of EkstrapktOn (see fylk.h)");
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(message, size, FYLKBATCH_NO_MEMORY, "out of memory");
  }
  *out = engine.release();
  return succeed(message, size);
}

void fylkbatch_close(fylkbatch_engine* engine) { delete engine; }

std::size_t fylkbatch_set_spatial_order(fylkbatch_engine* engine, std::size_t points) {
  if (engine == nullptr) return 0;
  const std::size_t before = engine->order_from;
  engine->order_from = points;
  return before;
}

int fylkbatch_workers(const fylkbatch_engine* engine) {
  return engine ? static_cast<int>(engine->loads.size()) : 0;
}

const char* fylkbatch_library_path(const fylkbatch_engine* engine) {
  return engine ? engine->library.c_str() : "";
}

void* fylkbatch_worker_handle(const fylkbatch_engine* engine, int worker) {
  if (engine == nullptr || worker < 0 || static_cast<std::size_t>(worker) >= engine->loads.size())
    return nullptr;
  return engine->loads[static_cast<std::size_t>(worker)]->handle();
}

void fylkbatch_task_fail(fylkbatch_engine* engine, const char* reason) {
  if (engine == nullptr) return;
  std::lock_guard<std::mutex> lock(engine->failure_mutex);
  if (engine->failure.empty()) engine->failure = reason && *reason ? reason : "a task failed";
}

int fylkbatch_run(fylkbatch_engine* engine, std::size_t tasks, fylkbatch_task task, void* context,
                  char* message, std::size_t size) {
  if (engine == nullptr || task == nullptr)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT, "no engine or no task");
  {
    std::lock_guard<std::mutex> lock(engine->failure_mutex);
    engine->failure.clear();
  }
  if (!run_tasks(engine, tasks, task, context)) {
    std::lock_guard<std::mutex> lock(engine->failure_mutex);
    return fail(message, size, FYLKBATCH_TASK_FAILED,
                engine->failure.empty() ? "a task failed" : engine->failure);
  }
  return succeed(message, size);
}

int fylkbatch_worker_convert(fylkbatch_engine* engine, int worker,
                             const fylkbatch_systems* systems, const fylkbatch_job* job,
                             char* message, std::size_t size) {
  if (engine == nullptr || systems == nullptr || job == nullptr)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT, "no engine, systems or job");
  if (worker < 0 || static_cast<std::size_t>(worker) >= engine->loads.size())
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT, "no worker " + std::to_string(worker));
  std::string why = check_systems(*systems);
  std::size_t points = 0;
  if (why.empty()) why = fylkbatch::check_job(*job, &points);
  if (!why.empty()) return fail(message, size, FYLKBATCH_BAD_ARGUMENT, why);
  convert_range(engine->loads[static_cast<std::size_t>(worker)]->api(), *systems, *job, 0, points);
  return succeed(message, size);
}

int fylkbatch_convert(fylkbatch_engine* engine, const fylkbatch_systems* systems,
                      const fylkbatch_job* job, char* message, std::size_t size) {
  if (engine == nullptr || systems == nullptr || job == nullptr)
    return fail(message, size, FYLKBATCH_BAD_ARGUMENT, "no engine, systems or job");
  std::string why = check_systems(*systems);
  std::size_t points = 0;
  if (why.empty()) why = fylkbatch::check_job(*job, &points);
  if (!why.empty()) return fail(message, size, FYLKBATCH_BAD_ARGUMENT, why);
  struct Context {
    fylkbatch_engine* engine;
    const fylkbatch_systems* systems;
    const fylkbatch_job* job;
    std::size_t points;
  } context{engine, systems, job, points};
  const std::size_t chunk = engine->chunk;
  const std::size_t tasks = points / chunk + (points % chunk != 0);
  auto task = [](void* c, std::size_t index, int worker) -> int {
    auto* ctx = static_cast<Context*>(c);
    const std::size_t begin = index * ctx->engine->chunk;
    const std::size_t end = std::min(ctx->points, begin + ctx->engine->chunk);
    const auto& api = ctx->engine->loads[static_cast<std::size_t>(worker)]->api();
    const std::size_t from = ctx->engine->order_from;
    if (from != 0 && end - begin >= from) {
      // In blocks of at most kOrderBlock points, whose columns stay in the
      // processor's caches while their points are taken in spatial order.
      for (std::size_t b = begin; b < end; b += kOrderBlock) {
        const std::size_t e = std::min(end, b + kOrderBlock);
        const std::vector<std::uint64_t> order = spatial_order(*ctx->job, b, e);
        convert_range(api, *ctx->systems, *ctx->job, b, e, order.empty() ? nullptr : &order);
      }
    } else {
      convert_range(api, *ctx->systems, *ctx->job, begin, end);
    }
    return FYLKBATCH_TASK_CONTINUE;
  };
  return fylkbatch_run(engine, tasks, task, &context, message, size);
}

}  // extern "C"
