// fylktrans vector ... SRC DST: the options read into the request of the
// GDAL vector conversion (vector.cpp), with the deliverable set up.
#include <string>

#include "commands.hpp"
#include "file_checks.hpp"
#include "services.hpp"
#include "setup.hpp"
#ifdef FYLK_HAVE_GDAL
#include "vector.hpp"
#endif

namespace fylktrans {
namespace {

// A folder named with trailing slashes ("shapes/", as a shell completes it)
// is the folder itself: DST is written beside it under the folder's name.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

int command_vector(const Options& o) {
  expect_arguments(o, 2, "SRC DST");
#ifdef FYLK_HAVE_GDAL
  if (o.bases.size() != 1) throw UsageError("vector converts with one deliverable: --basis old or renovated");
  if (o.jobs != 0) throw UsageError("vector converts on one thread: it takes no --jobs");
  VectorRequest r;
  r.source = without_trailing_slashes(o.positionals[0]);
  r.target = without_trailing_slashes(o.positionals[1]);
  r.by_type = o.by_type;
  r.from_code = o.from_code, r.to_code = o.to_code;
  r.from_type = o.from_type, r.from_zone = o.from_zone, r.to_type = o.to_type, r.to_zone = o.to_zone;
  r.from_greenwich = o.from_greenwich, r.to_greenwich = o.to_greenwich;
  r.layers = o.layers;
  r.format = o.format;
  parse_on_failure(o.on_failure, &r.on_failure);
  r.quiet = o.quiet;
  auto libs = load_libraries(o);
  const Library& lib = *libs.front();
  setup_extra_points(lib, o);
  if (!o.height_model.empty()) setup_height_model(lib, o);
  r.setup_height_model = [&] { return setup_height_model(lib, o); };
  // (DST as SRC is refused by the command itself.)
  if (const std::string clash = output_clash(r.target, files_read(o, libs, {})); !clash.empty())
    throw UsageError(clash);
  return fylktrans::command_vector(r, lib);
#else
  throw UsageError("vector: fylktrans was built without GDAL (Debian libgdal-dev)");
#endif
}

}  // namespace fylktrans
