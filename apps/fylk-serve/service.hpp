// The conversions of fylk-serve, without HTTP: what a request asks for
// (systems, basis, height model, extra points), its points read from JSON,
// CSV or GeoJSON, and its answer written back in the same form.
//
//   - Systems are Tavi codes, EPSG:n, system types TYPE:ZONE (or a JSON
//     object {"type": T, "zone": Z}); a pair with a Tavi code on both sides
//     goes through TaviTrans, any other through GeoTrans, as the converter
//     does.  Geographic coordinates are in decimal degrees (the library's
//     seconds of arc inside); results are rounded as the converter prints
//     them (millimetres, 1e-9 degree) unless "precision" is "full".
//   - A request never names a file: the height models and the sets of extra
//     common points are those the service was started with, chosen by name.
//   - Every point of the request gets one result in input order; a failed
//     point has null coordinates, its code and the code in words; an
//     unreadable CSV line is a failed point with the reason.  Nothing is
//     dropped.
//   - Bad requests raise RequestError (400, with the field at fault); the
//     point count is checked before any point is stored.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pool.hpp"

namespace fylkserve {

// A request the service refuses: the HTTP status and the field at fault.
class RequestError : public std::runtime_error {
 public:
  RequestError(int status, std::string field, const std::string& what)
      : std::runtime_error(what), status_(status), field_(std::move(field)) {}
  int status() const { return status_; }
  const std::string& field() const { return field_; }

 private:
  int status_;
  std::string field_;
};

struct Limits {
  std::size_t max_points = 100000;
  std::chrono::milliseconds timeout{10000};
};

// A named file chosen at start-up.
struct NamedFile {
  std::string name, file;
  int mode = 1;  // extra points: 1 add to the built-in points, 2 use them alone
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::size_t points = 0;  // points in the request, for the log
};

class Service {
 public:
  struct Config {
    std::string library_dir;  // "" the engine's own folder
    std::vector<NamedFile> height_models;  // the first is the default
    std::vector<NamedFile> extra_points;
    int workers = 0;  // per engine; 0 one per core
    std::size_t chunk = 512;
    Limits limits;
  };

  // Loads one engine per basis, height model and set of extra points
  // (throws std::runtime_error with the reason).
  explicit Service(const Config& config);
  ~Service();

  // POST /api/v1/transform: body and its content type, the query's
  // parameters.
  Answer transform(const std::string& body, const std::string& content_type,
                   const std::multimap<std::string, std::string>& query);
  std::string systems_json() const;
  std::string version_json() const;
  std::string health_json() const;

  void stop();  // the engines' workers finish their chunks and end
  int engines() const { return static_cast<int>(pools_.size()); }
  int workers_per_engine() const;

  struct Request;  // what one request asks for, and its points

 private:
  Pool& pool_for(const Request& r);
  void convert(const Request& r, std::shared_ptr<Batch> batch);
  Answer run(Request& r);  // points read from JSON or CSV, answered in JSON or CSV

  Config config_;
  std::map<std::string, std::unique_ptr<Pool>> pools_;
};

// An error answer: {"error": message, "field": field (when one)}.
std::string error_json(const std::string& message, const std::string& field = "");

}  // namespace fylkserve
