// fylktrans vector ... SRC DST: the options read into the request of the
// GDAL vector conversion (vector.cpp), with the deliverable set up, and the
// batch engine whose --jobs workers convert the vertices with loads set up
// alike (as the text converter's, command_convert.cpp).
#include <memory>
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
  HeightChoice height;
  if (!o.height_model.empty()) setup_height_model(lib, o, &height);
  r.setup_height_model = [&] { return setup_height_model(lib, o, &height); };
  const std::string file = lib.file();
  const std::string extra = o.extra_points.empty() ? "" : library_file_name(o.extra_points);
  r.make_engine = [&] {
    fylkbatch::Options options;
    options.basis = lib.basis() == Basis::Old ? FYLKBATCH_FYLKOLD : FYLKBATCH_FYLKREN;
    options.library = file.c_str();
    options.workers = o.jobs > 0 ? o.jobs : fylkbatch_cores();
    options.height_mode = height.mode;
    options.height_model = height.file.c_str();
    if (!extra.empty()) {
      options.extra_points = extra.c_str();
      options.extra_mode = o.extra_mode;
    }
    return std::make_unique<fylkbatch::Engine>(options);
  };
  // (DST as SRC is refused by the command itself.)
  if (const std::string clash = output_clash(r.target, files_read(o, libs, {})); !clash.empty())
    throw UsageError(clash);
  return fylktrans::command_vector(r);
#else
  throw UsageError("vector: fylktrans was built without GDAL (Debian libgdal-dev)");
#endif
}

}  // namespace fylktrans
