// fylk-serve: the batch engine over HTTP, with the page that uses it.
//
//   - Start-up chooses everything a request may use: the deliverables, the
//     height models and extra common points (by name), and the page's files
//     and the county's layers, read into memory; a request names no file.
//   - cpp-httplib reads each request whole (headers, then a body of at most
//     --max-body bytes, each read waiting at most --read-timeout) on one of
//     --threads connection threads before the handler runs; the handler only
//     waits for the engines' workers (pool.hpp), so a slow client holds a
//     connection thread and never a worker.
//   - SIGTERM and SIGINT are taken by one thread (sigwait), which stops the
//     server: the listening socket closes, the requests under way are
//     answered, then the engines' workers end.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fylk-serve_help.hpp"  // from the manual page fylk-serve.1
#include "fylk_versions.h"
#include "service.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "fylk-serve";
// The library keeps 127 characters of a file name.
constexpr std::size_t kMaxLibraryName = 127;

// Requests is smaller than threads by default, 8 against 64, so that connections waiting for a
// turn to transform still leave threads for the page and the health check. The default body limit,
// 16u << 20, is 16777216 bytes. The default host is the loopback address, so other machines reach
// the service only when --host is given.
struct Options {
  std::string host = "127.0.0.1";
  int port = 8080;
  int threads = 64;
  int requests = 8;
  std::size_t max_body = 16u << 20;
  int read_timeout = 5;
  std::string www;
  fylkserve::Service::Config service;
};

// Ends the program with status 2, so callers need no error path after it and may treat their
// checked value as valid.
[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, message.c_str(), kProgram);
  std::exit(2);
}

// Clearing errno first is what makes an overflow detectable, since strtol then returns a clamped
// value and sets errno. The end pointer rejects trailing text such as 8x, and the empty test is
// needed because an empty string also leaves the end pointer at the terminator.
long number(const std::string& option, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
    usage(option + " takes a whole number " + std::to_string(lo) + ".." + std::to_string(hi) +
          ", not \"" + text + "\"");
  return v;
}

// Reads the link that Linux keeps to the running program, so the result does not depend on the
// current folder or PATH. An empty string means it could not be read, and callers then skip the
// places relative to the program.
std::string executable_dir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

// The library keeps 127 characters of a file name: a longer absolute path
// is handed over relative to the current folder when that is short enough.
std::string library_name(const std::string& option, const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) usage(option + ": " + file + " is no file");
  std::string name = file;
  if (name.size() > kMaxLibraryName) name = fs::relative(file, ec).string();
  if (name.size() > kMaxLibraryName)
    usage(option + ": " + file + " is a name of more than 127 characters, which the library cannot take");
  return name;
}

// The shipped height grid: $FYLK_DATA_DIR, the installation's share/fylk,
// the source tree's data folder.
std::optional<std::string> shipped_grid() {
  // The first folder that holds the file wins. A FYLK_DATA_DIR without the grid is passed over
  // rather than treated as an error, and the search goes on to the next place.
  std::vector<fs::path> places;
  if (const char* d = std::getenv("FYLK_DATA_DIR")) places.emplace_back(d);
  const std::string exe = executable_dir();
  if (!exe.empty()) places.push_back(fs::path(exe) / FYLK_BIN_TO_DATA);
  places.emplace_back(FYLK_SOURCE_DATA_DIR);
  for (const auto& p : places) {
    std::error_code ec;
    const fs::path file = p / "LUVREF96.BIN";
    if (fs::is_regular_file(file, ec)) return fs::weakly_canonical(file, ec).string();
  }
  return std::nullopt;
}

// The build folder is returned without a check: when it is missing, read_www gives an empty map
// and main prints a warning, but the API is still served.
std::string default_www() {
  const std::string exe = executable_dir();
  std::error_code ec;
  if (!exe.empty()) {
    const fs::path installed = fs::path(exe) / FYLK_BIN_TO_DATA / ".." / "fylk-serve" / "www";
    if (fs::is_directory(installed, ec)) return fs::weakly_canonical(installed, ec).string();
  }
  return FYLK_SERVE_BUILD_WWW;
}

// Options are handled from left to right, so a repeated single value replaces the earlier one,
// while --height-model and --extra-points add to their lists. Names in a list must be unique
// because requests choose by name. Any bad value ends the program through usage, before a thread
// or socket exists.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances the loop's own index, so the value is not read again as an option. It must be
    // called exactly once per option that takes a value.
    auto take = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(fylkserve::help::kHelp, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("fylk-serve (fylk %s)\n", FYLK_PACKAGE_VERSION_TEXT);
      std::exit(0);
    } else if (arg == "--port") {
      // Port 0 is accepted and lets the system pick a free port, which main then reports.
      o.port = static_cast<int>(number(arg, take(), 0, 65535));
    } else if (arg == "--host") {
      o.host = take();
    } else if (arg == "--workers") {
      o.service.workers = static_cast<int>(number(arg, take(), 1, 1024));
    } else if (arg == "--chunk") {
      o.service.chunk = static_cast<std::size_t>(number(arg, take(), 1, 1 << 20));
    } else if (arg == "--max-body") {
      o.max_body = static_cast<std::size_t>(number(arg, take(), 1, 1L << 32));
    } else if (arg == "--max-points") {
      o.service.limits.max_points = static_cast<std::size_t>(number(arg, take(), 1, 100000000));
    } else if (arg == "--timeout") {
      const std::string v = take();
      char* end = nullptr;
      const double seconds = std::strtod(v.c_str(), &end);
      // The range test is written as a negated acceptance so that a NaN, which strtod can read and
      // which fails every comparison, is refused too.
      if (v.empty() || *end != '\0' || !(seconds >= 0.001 && seconds <= 3600))
        usage(arg + " takes seconds 0.001..3600, not \"" + v + "\"");
      // Adding 0.5 before the cut to a whole number rounds to the nearest millisecond: 0.0017
      // seconds becomes 1.7, then 2.2, then 2 ms. The lower limit of 0.001 keeps the result from
      // becoming 0.
      o.service.limits.timeout = std::chrono::milliseconds(static_cast<long>(seconds * 1000 + 0.5));
    } else if (arg == "--read-timeout") {
      o.read_timeout = static_cast<int>(number(arg, take(), 1, 3600));
    } else if (arg == "--requests") {
      o.requests = static_cast<int>(number(arg, take(), 1, 4096));
    } else if (arg == "--threads") {
      o.threads = static_cast<int>(number(arg, take(), 1, 4096));
    } else if (arg == "--height-model") {
      const std::string v = take();
      // Splits at the first equals sign: a=/data/b.bin gives name a and file /data/b.bin. Without
      // one, the name is the last part of the path, so a path that itself contains = must be given
      // with a name in front.
      const auto eq = v.find('=');
      fylkserve::NamedFile f;
      f.file = library_name(arg, eq == std::string::npos ? v : v.substr(eq + 1));
      f.name = eq == std::string::npos ? fs::path(v).filename().string() : v.substr(0, eq);
      if (f.name.empty()) usage(arg + ": the name before = is empty");
      for (const auto& other : o.service.height_models)
        if (other.name == f.name) usage(arg + ": the name " + f.name + " is given twice");
      o.service.height_models.push_back(f);
    } else if (arg == "--extra-points") {
      const std::string v = take();
      const auto eq = v.find('=');
      if (eq == std::string::npos || eq == 0) usage(arg + " takes NAME=FILE[,add|,replace]");
      fylkserve::NamedFile f;
      f.name = v.substr(0, eq);
      std::string file = v.substr(eq + 1);
      // Only a last comma followed by exactly add or replace is taken off, so other commas stay
      // part of the file name. With pts=a,b.txt,add the file is a,b.txt and the mode is 1; with
      // pts=a,b.txt the whole of a,b.txt is the file and the mode keeps its default.
      const auto comma = file.rfind(',');
      if (comma != std::string::npos) {
        const std::string mode = file.substr(comma + 1);
        if (mode == "add" || mode == "replace") {
          f.mode = mode == "add" ? 1 : 2;
          file.resize(comma);
        }
      }
      f.file = library_name(arg, file);
      for (const auto& other : o.service.extra_points)
        if (other.name == f.name) usage(arg + ": the name " + f.name + " is given twice");
      o.service.extra_points.push_back(f);
    } else if (arg == "--library-dir") {
      o.service.library_dir = take();
    } else if (arg == "--www") {
      o.www = take();
    } else {
      usage("unknown argument \"" + arg + "\"");
    }
  }
  // The shipped grid is a fallback for an empty list only: one --height-model is enough to leave
  // it out. When no grid is found either, the list stays empty and start-up goes on.
  if (o.service.height_models.empty()) {
    if (const auto grid = shipped_grid())
      o.service.height_models.push_back({"LUVREF96.BIN", library_name("the shipped height grid", *grid), 1});
  }
  if (o.www.empty()) o.www = default_www();
  return o;
}

// The page's files and the layers, read once at start-up.
struct StaticFile {
  std::string body, type;
};

// The comparison is case-sensitive and the extension includes its dot, so an .HTML file is sent as
// application/octet-stream.
std::string mime_of(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".geojson") return "application/geo+json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Keys are URL paths: layers/roads.geojson under the folder becomes /layers/roads.geojson. The GET
// handlers look only in this map, so a path with .. in it is just a key that does not exist, and a
// file changed on disk is not seen until a restart.
std::map<std::string, StaticFile> read_www(const std::string& dir) {
  std::map<std::string, StaticFile> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  // The error code forms are used so that an unreadable folder ends the walk with the files read
  // so far instead of throwing. Each increment sets the code afresh, so a failed check on one
  // entry does not end the loop.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string rel = "/" + fs::relative(it->path(), dir, ec).generic_string();
    files[rel] = {text.str(), mime_of(it->path())};
  }
  return files;
}

// Decides who ends the server: the signal thread and main both exchange it to true, and only the
// first to do so sees false and acts.
std::atomic<bool> stopping{false};
// Per-thread values carry the start time and point count from the handlers to the logger without a
// lock. This works because a connection thread takes a request from routing to logging before it
// starts the next one.
thread_local std::chrono::steady_clock::time_point request_start;
thread_local std::size_t request_points = 0;

std::string clock_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The reentrant form is needed because several connection threads may log at the same moment,
  // and gmtime shares one static result.
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);

  // SIGTERM and SIGINT go to the thread that waits for them, not to the
  // connection threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Must run before the service and the server start their threads, since a new thread inherits
  // the mask of its creator. A thread started earlier could receive SIGTERM with its default
  // action, which would end the process without the orderly stop.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Without this, writing to a connection the client has closed could end the whole process;
  // ignored, it is an ordinary write error on that connection.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<fylkserve::Service> service;
  // A service that cannot be built ends the program with the same status 2 as a bad argument,
  // before a port is opened.
  try {
    service = std::make_unique<fylkserve::Service>(o.service);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 2;
  }
  // The map is not changed after this line, which is why the connection threads can read it at the
  // same time without a lock.
  const auto files = read_www(o.www);
  if (files.empty())
    std::fprintf(stderr, "%s: no page: %s holds no files (see --www)\n", kProgram, o.www.c_str());
  std::vector<std::string> layers;
  // The prefix and the suffix are 8 characters each, so a length above 16 means the name between
  // them is not empty. For /layers/roads.geojson, 21 characters long, substr(8, 5) gives roads.
  for (const auto& [path, file] : files)
    if (path.rfind("/layers/", 0) == 0 && path.size() > 16 && path.substr(path.size() - 8) == ".geojson")
      layers.push_back(path.substr(8, path.size() - 16));

  httplib::Server server;
  const int threads = o.threads;
  // The server takes ownership of the pool and deletes it when listening ends.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server.set_payload_max_length(o.max_body);
  // Headers and body go out at once, without waiting for the client's
  // delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // One option sets three limits, in seconds: the wait for each read, for each write, and for the
  // next request on a connection kept open.
  server.set_read_timeout(o.read_timeout, 0);
  server.set_write_timeout(o.read_timeout, 0);
  server.set_keep_alive_timeout(o.read_timeout);
  server.set_default_headers({{"Access-Control-Allow-Origin", "*"}});

  // Resets both per-thread values, otherwise a page request would be logged with the point count
  // of an earlier transform on the same thread. Unhandled lets normal routing go on.
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    request_points = 0;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const std::size_t max_body = o.max_body;
  server.set_error_handler([max_body](const httplib::Request&, httplib::Response& res) {
    // A handler that has written its own error, such as a transform error naming its field, keeps
    // it. Handlers that set only a status rely on this function for the JSON body.
    if (!res.body.empty()) return;
    std::string message = "HTTP status " + std::to_string(res.status);
    if (res.status == 400)
      message = "a malformed request";
    else if (res.status == 413)
      message = "the request is larger than the service's limit of " + std::to_string(max_body) + " bytes";
    else if (res.status == 404)
      message = "no such page or endpoint (see /api/v1/openapi.json)";
    res.set_content(fylkserve::error_json(message), "application/json");
  });
  // Reached by exceptions that a handler does not catch itself; the transform handler turns
  // RequestError into its own status, and others end here as a 500.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "internal error";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what += std::string(": ") + e.what();
    } catch (...) {
    }
    res.status = 500;
    res.set_content(fylkserve::error_json(what), "application/json");
  });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_start).count();
    std::fprintf(stderr, "%s %s %s:%d \"%s %s\" %d %zu bytes %zu points %.1f ms\n", clock_text().c_str(),
                 kProgram, req.remote_addr.c_str(), req.remote_port, req.method.c_str(), req.path.c_str(),
                 res.status, res.body.size(), request_points, ms);
  });

  fylkserve::Service& svc = *service;
  // At most --requests bodies are parsed, converted and answered at once:
  // a parsed body takes several times its size.
  std::counting_semaphore<4096> busy(o.requests);
  server.Post("/api/v1/transform", [&svc, &busy](const httplib::Request& req, httplib::Response& res) {
    // Waits without a time limit of its own, holding the connection thread but no engine worker.
    // The semaphore's bound of 4096 equals the largest value --requests accepts, and the two must
    // stay in step.
    busy.acquire();
    // Gives the place back on each way out, including an exception that goes on to the exception
    // handler; a lost release would lower the number of transforms for good. The place is free
    // again before the answer is sent, so a slow reader does not hold it.
    struct Release {
      std::counting_semaphore<4096>& s;
      ~Release() { s.release(); }
    } release{busy};
    try {
      fylkserve::Answer a = svc.transform(req.body, req.get_header_value("Content-Type"), req.params);
      request_points = a.points;
      res.status = a.status;
      res.set_content(std::move(a.body), a.content_type.c_str());
    } catch (const fylkserve::RequestError& e) {
      res.status = e.status();
      res.set_content(fylkserve::error_json(e.what(), e.field()), "application/json");
    }
  });
  // Answers the browser's preflight question, which a cross-origin POST of JSON causes. The
  // allowed origin itself comes from the default headers.
  server.Options("/api/v1/transform", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.status = 204;
  });
  // These two texts are built once and captured by reference, so they must outlive the listening;
  // the health text is built anew for each request.
  const std::string systems = svc.systems_json(), version = svc.version_json();
  server.Get("/api/v1/systems", [&systems](const httplib::Request&, httplib::Response& res) {
    res.set_content(systems, "application/json");
  });
  server.Get("/api/v1/version", [&version](const httplib::Request&, httplib::Response& res) {
    res.set_content(version, "application/json");
  });
  server.Get("/api/v1/health", [&svc](const httplib::Request&, httplib::Response& res) {
    res.set_content(svc.health_json(), "application/json");
  });
  server.Get("/api/v1/layers", [&layers](const httplib::Request&, httplib::Response& res) {
    std::string list = "[";
    // A list longer than its opening bracket already has an entry and needs a comma, so a and b
    // give ["a","b"] and no layers give [].
    for (const auto& name : layers) list += (list.size() > 1 ? ",\"" : "\"") + name + "\"";
    res.set_content(list + "]", "application/json");
  });
  // The pattern must match the whole path and admits neither a dot nor a slash, so the name can
  // only select a file directly under /layers/.
  server.Get("/api/v1/layers/([a-z0-9_]+)", [&files](const httplib::Request& req, httplib::Response& res) {
    const auto it = files.find("/layers/" + req.matches[1].str() + ".geojson");
    if (it == files.end()) {
      res.status = 404;
      res.set_content(fylkserve::error_json("no such layer (see /api/v1/layers)"), "application/json");
      return;
    }
    res.set_content(it->second.body, it->second.type.c_str());
  });
  server.Get("/api/v1/openapi.json", [&files](const httplib::Request&, httplib::Response& res) {
    const auto it = files.find("/openapi.json");
    if (it == files.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second.body, it->second.type.c_str());
  });
  // Must stay the last GET route: routes are tried in the order they are added, and this pattern
  // would take the API paths as well.
  server.Get("/(.*)", [&files](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    // A path ending in a slash means that folder's index page: / becomes /index.html. A folder
    // named without the slash is not found, as the map holds files only.
    if (path.empty() || path.back() == '/') path += "index.html";
    const auto it = files.find(path);
    if (it == files.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second.body, it->second.type.c_str());
  });

  // Brings both ways of binding to one form, the port in use or -1. Binding apart from listening
  // allows the real port to be printed before requests are accepted, and a failure to be reported
  // before the waiting thread exists.
  const int port = o.port == 0 ? server.bind_to_any_port(o.host)
                               : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (port < 0) {
    std::fprintf(stderr, "%s: cannot listen on %s port %d\n", kProgram, o.host.c_str(), o.port);
    return 1;
  }
  std::fprintf(stderr, "%s: listening on http://%s:%d/ (%d engines of %d workers; %zu layers)\n",
               kProgram, o.host.c_str(), port, svc.engines(), svc.workers_per_engine(), layers.size());
  std::fflush(stderr);

  // Sigwait takes a signal that is blocked in every thread, so the stop runs as ordinary code and
  // may print and call the server, which a signal handler could not do freely. When main has set
  // the flag first, the signal is only a wake-up and the thread returns.
  std::thread waiter([&server, &stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    if (stopping.exchange(true)) return;
    std::fprintf(stderr, "%s: %s: stopping\n", kProgram, signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
    server.stop();
  });
  // Blocks until the server stops. The handlers refer to main's local variables, which therefore
  // must stay alive until this returns.
  const bool listened = server.listen_after_bind();
  if (!stopping.exchange(true)) {
    // The server ended by itself: wake the waiter.
    pthread_kill(waiter.native_handle(), SIGTERM);
  }
  // The join comes first because the thread uses the server and the signal set by reference. The
  // service is stopped after listening has ended, when no handler can still be waiting for its
  // workers.
  waiter.join();
  service->stop();
  std::fprintf(stderr, "%s: stopped\n", kProgram);
  return listened || stopping ? 0 : 1;
}
