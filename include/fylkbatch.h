/*
 * fylkbatch.h: the batch engine of fylk, converting arrays of points on
 * several worker threads through private loads of one deliverable.
 *
 * The deliverables (libfylkold.so, libfylkren.so) keep their state per load
 * and take one call at a time.  The engine therefore gives every worker a
 * load of its own: a private copy of the library file, loaded with dlopen,
 * with the same set-up (height-model file, extra common points and their
 * mode) made in every load before the first point.  A conversion is split
 * into chunks of consecutive points; the workers take the chunks in order
 * (a chunk of FYLKBATCH_ORDER_FROM points or more in spatial order, below).
 * Every point is converted by one call of TaviTrans or GeoTrans (TaviTrans2
 * and GeoTrans2 when the common points used are asked for), exactly as one
 * load converting the points one after another would: the results are bit
 * for bit the same whatever the number of workers and the chunk size.
 *
 * Arrays are strided columns: the address of the first element, the number
 * of elements and the distance in bytes from one element to the next (0:
 * packed), so that interleaved arrays (n, e, h of one point side by side)
 * and separate columns are read and written alike.  Units and codes are
 * those of fylk.h (plane coordinates in metres, geographic in seconds of
 * arc).
 *
 * Every check on the arguments is made before the first point is converted:
 * columns of different lengths, a null column with a non-zero length,
 * outputs that overlap one another (or an input of another point), an
 * unknown Tavi code, system type or basis, zero workers.  A library that
 * cannot be copied or loaded in any worker, one that is not the deliverable
 * of the basis asked for (its VRlutr version: fylkold 5.1, fylkren 3.3; so a
 * file of the other deliverable, also one renamed to this one's name, is
 * refused), or a set-up that fails in any load, fails fylkbatch_open with
 * the reason.
 *
 * Functions return FYLKBATCH_OK (0) or an error code, and write a message
 * (NUL-terminated, cut to message_size) into message when it is not null.
 * One engine runs one job at a time; distinct engines are independent.
 */
#ifndef FYLKBATCH_H
#define FYLKBATCH_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define FYLKBATCH_API __attribute__((visibility("default")))
#else
#define FYLKBATCH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define FYLKBATCH_OK 0
#define FYLKBATCH_BAD_ARGUMENT 1 /* checked before any point */
#define FYLKBATCH_LOAD_FAILED 2  /* a private copy cannot be written or loaded, or it
                                    is not the deliverable of the basis */
#define FYLKBATCH_SETUP_FAILED 3 /* height model or extra points refused by a load */
#define FYLKBATCH_TASK_FAILED 4  /* a task of fylkbatch_run failed */
#define FYLKBATCH_NO_MEMORY 5

/* The deliverables. */
#define FYLKBATCH_FYLKOLD 1
#define FYLKBATCH_FYLKREN 2

/* Height-model set-up of every load. */
#define FYLKBATCH_HEIGHT_NONE 0 /* no initialisation */
#define FYLKBATCH_HEIGHT_FILE 1 /* InitLuTrans with height_model */
#define FYLKBATCH_HEIGHT_INI 2  /* InitLutrf (lutrfnor.ini in the current directory) */

/* Size of one element of the names column: 20 names of 8 characters. */
#define FYLKBATCH_NAMES_SIZE 160

typedef struct fylkbatch_options {
  int basis;           /* FYLKBATCH_FYLKOLD or FYLKBATCH_FYLKREN */
  const char* library; /* the library file, or the folder holding it; NULL:
                          the folder of libfylkbatch.so itself */
  int height_mode;     /* FYLKBATCH_HEIGHT_* */
  const char* height_model; /* grid file for FYLKBATCH_HEIGHT_FILE */
  const char* extra_points; /* extra common points file, or NULL */
  int extra_mode;      /* 1 add to the built-in points, 2 use them alone */
  int workers;         /* worker threads, each with its own load (>= 1) */
  size_t chunk;        /* points per chunk (>= 1) */
  const char* copy_dir; /* where the private copies are written (and removed
                           at once after loading); NULL: $TMPDIR or /tmp */
} fylkbatch_options;

/* Defaults: fylkold, the folder of libfylkbatch.so, no height model, no
 * extra points, one worker per core, chunks of 1024 points. */
FYLKBATCH_API void fylkbatch_options_init(fylkbatch_options* options);

/* The number of cores the defaults use. */
FYLKBATCH_API int fylkbatch_cores(void);

/* The systems of a conversion: Tavi codes (by_type 0: from, to) or system
 * types with zones (by_type 1: from/from_zone to to/to_zone; a target zone
 * of 0 asks for the library's choice, returned in the zone column). */
typedef struct fylkbatch_systems {
  int by_type;
  int16_t from, from_zone, to, to_zone;
} fylkbatch_systems;

typedef struct fylkbatch_in {
  const void* data;
  size_t length;
  ptrdiff_t stride; /* bytes; 0: packed */
} fylkbatch_in;

typedef struct fylkbatch_out {
  void* data;
  size_t length;
  ptrdiff_t stride; /* bytes; 0: packed */
} fylkbatch_out;

/* One array of points.  The point count is n.length.  Required: n, e
 * (double), n_out, e_out (double), code (int16_t, the error code of every
 * point).  Optional (all zero when not wanted): h (double; heights 0 when
 * absent), h_out (double), zone (int16_t, the target zone of a conversion
 * by system types), used (int32_t, the number of common points used, -1
 * when the road did not pass through the county formula) and names
 * (FYLKBATCH_NAMES_SIZE characters, fylkold's common points used, blank
 * padded); used or names select TaviTrans2 / GeoTrans2. */
typedef struct fylkbatch_job {
  fylkbatch_in n, e, h;
  fylkbatch_out n_out, e_out, h_out, code, zone, used, names;
} fylkbatch_job;

typedef struct fylkbatch_engine fylkbatch_engine;

/* Loads options->workers private copies and sets each up.  *engine is null
 * on failure. */
FYLKBATCH_API int fylkbatch_open(const fylkbatch_options* options, fylkbatch_engine** engine,
                                 char* message, size_t message_size);

FYLKBATCH_API void fylkbatch_close(fylkbatch_engine* engine);

/* Converts the job's points, chunk by chunk over the workers. */
FYLKBATCH_API int fylkbatch_convert(fylkbatch_engine* engine, const fylkbatch_systems* systems,
                                    const fylkbatch_job* job, char* message,
                                    size_t message_size);

/* Chunks of at least this many points are converted in spatial order, in
 * blocks of at most 65536 points: a block's points in the Z-order of their
 * input positions on a grid over the block, each point's results written to
 * its own place.  Nearby points then follow one another, which the
 * deliverables' caches and the processor's reward on large chunks of
 * scattered points; the results are bit for bit those of the input order.
 * The default (FYLKBATCH_ORDER_FROM) is where the order was measured to pay
 * (docs/batch-engine.md); 0 turns it off.  Returns the previous value. */
#define FYLKBATCH_ORDER_FROM ((size_t)65536)
FYLKBATCH_API size_t fylkbatch_set_spatial_order(fylkbatch_engine* engine, size_t points);
FYLKBATCH_API int fylkbatch_workers(const fylkbatch_engine* engine);

/* The path of the deliverable whose copies the workers loaded. */
FYLKBATCH_API const char* fylkbatch_library_path(const fylkbatch_engine* engine);

/* ---- Tasks of one's own on the workers ----------------------------------
 * fylkbatch_run hands out the tasks 0, 1, ... tasks-1 in increasing order to
 * the workers; a task runs on one worker thread and may use that worker's
 * load (fylkbatch_worker_handle, fylkbatch_worker_convert) and no other.  A
 * task returns FYLKBATCH_TASK_CONTINUE, FYLKBATCH_TASK_STOP (no task after
 * it is started; the tasks already started finish) or FYLKBATCH_TASK_FAIL
 * (the run fails; the task may write its reason with fylkbatch_task_fail). */
#define FYLKBATCH_TASK_CONTINUE 0
#define FYLKBATCH_TASK_STOP 1
#define FYLKBATCH_TASK_FAIL 2

typedef int (*fylkbatch_task)(void* context, size_t task, int worker);

FYLKBATCH_API int fylkbatch_run(fylkbatch_engine* engine, size_t tasks, fylkbatch_task task,
                                void* context, char* message, size_t message_size);

/* The reason of a failing task (the first one reported is kept). */
FYLKBATCH_API void fylkbatch_task_fail(fylkbatch_engine* engine, const char* reason);

/* The dlopen handle of a worker's load, for binding its entry points. */
FYLKBATCH_API void* fylkbatch_worker_handle(const fylkbatch_engine* engine, int worker);

/* Converts a job on one worker's load, in the calling thread, point after
 * point (from a task running on that worker). */
FYLKBATCH_API int fylkbatch_worker_convert(fylkbatch_engine* engine, int worker,
                                           const fylkbatch_systems* systems,
                                           const fylkbatch_job* job, char* message,
                                           size_t message_size);

#ifdef __cplusplus
}  // extern "C"

#include <stdexcept>
#include <string>
#include <utility>

/* The C++ interface: the same engine with exceptions and lambdas. */
namespace fylkbatch {

class Error : public std::runtime_error {
 public:
  Error(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct Options : fylkbatch_options {
  Options() { fylkbatch_options_init(this); }
};

// A column over T elements at a byte stride (0: packed).
template <class T>
fylkbatch_in in(const T* data, size_t length, ptrdiff_t stride = 0) {
  return {data, length, stride};
}
template <class T>
fylkbatch_out out(T* data, size_t length, ptrdiff_t stride = 0) {
  return {data, length, stride};
}

inline fylkbatch_systems tavi(int16_t from, int16_t to) { return {0, from, 0, to, 0}; }
inline fylkbatch_systems types(int16_t from, int16_t from_zone, int16_t to, int16_t to_zone) {
  return {1, from, from_zone, to, to_zone};
}

class Engine {
 public:
  explicit Engine(const fylkbatch_options& options) {
    char message[512];
    const int status = fylkbatch_open(&options, &engine_, message, sizeof message);
    if (status != FYLKBATCH_OK) throw Error(status, message);
  }
  ~Engine() { fylkbatch_close(engine_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int workers() const { return fylkbatch_workers(engine_); }
  // Chunks of at least `points` points in spatial order (0: never); returns
  // the previous value.
  size_t spatial_order(size_t points) { return fylkbatch_set_spatial_order(engine_, points); }
  std::string library_path() const { return fylkbatch_library_path(engine_); }
  void* handle(int worker) const { return fylkbatch_worker_handle(engine_, worker); }
  fylkbatch_engine* get() const { return engine_; }

  void convert(const fylkbatch_systems& systems, const fylkbatch_job& job) {
    char message[512];
    const int status = fylkbatch_convert(engine_, &systems, &job, message, sizeof message);
    if (status != FYLKBATCH_OK) throw Error(status, message);
  }

  // Converts on one worker's load (from a task of run()).
  void convert_on(int worker, const fylkbatch_systems& systems, const fylkbatch_job& job) {
    char message[512];
    const int status =
        fylkbatch_worker_convert(engine_, worker, &systems, &job, message, sizeof message);
    if (status != FYLKBATCH_OK) throw Error(status, message);
  }

  // Runs task(index, worker) for index 0, 1, ... on the workers; the task
  // returns FYLKBATCH_TASK_*.  An exception thrown by a task fails the run
  // with its text.
  template <class Task>
  void run(size_t tasks, Task&& task) {
    struct Context {
      Task* task;
      fylkbatch_engine* engine;
    } context{&task, engine_};
    auto trampoline = [](void* c, size_t index, int worker) -> int {
      auto* ctx = static_cast<Context*>(c);
      try {
        return (*ctx->task)(index, worker);
      } catch (const std::exception& e) {
        fylkbatch_task_fail(ctx->engine, e.what());
      } catch (...) {
        fylkbatch_task_fail(ctx->engine, "unknown exception in a task");
      }
      return FYLKBATCH_TASK_FAIL;
    };
    char message[512];
    const int status = fylkbatch_run(engine_, tasks, trampoline, &context, message, sizeof message);
    if (status != FYLKBATCH_OK) throw Error(status, message);
  }

 private:
  fylkbatch_engine* engine_ = nullptr;
};

}  // namespace fylkbatch
#endif /* __cplusplus */

#endif /* FYLKBATCH_H */
