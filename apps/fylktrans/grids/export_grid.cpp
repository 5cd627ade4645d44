// fylktrans export-grid: the county formula of one deliverable as a
// horizontal shift grid for PROJ's hgridshift (NTv2 or GeoTIFF).
//
//   fylktrans export-grid [--basis old|renovated] [--road FROM:TO]
//                         [--spacing DEG] [--format ntv2|gtiff]
//                         [--refine MM[,MM...]] [--jobs N]
//                         [--library-dir DIR] [--quiet] OUT
//
// --road chooses what the nodes hold: the county formula forward (9:84, the
// default), its backward formula (84:9), or a whole road with the library's
// own projections (road_sampler.hpp).  The layout, the finer sub-grids and
// the rule for nodes outside the county area are in shift_grid.hpp, the file
// formats in grid_files.hpp.  The grid is sampled on all cores (one private
// load of the deliverable per worker) and written under a temporary name
// that is renamed to OUT when complete.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "grid_commands.hpp"
#include "grid_files.hpp"
#include "library.hpp"
#include "output_file.hpp"
#include "point_batch.hpp"
#include "proj_systems.hpp"
#include "road_sampler.hpp"
#include "shift_grid.hpp"

namespace fylktrans {
namespace {

// The spacings the README recommends (degrees), by format: the GeoTIFF
// grid is compressed and can be finer within the same file size; the
// measured errors and file sizes are in the README.
constexpr double kDefaultSpacingGtiff = 0.0005;
constexpr double kDefaultSpacingNtv2 = 0.001;
// Finer sub-grids (NTv2) where the grid errs by more than these many
// millimetres, level by level; the measured errors and file sizes are in
// docs/grids.md.
const std::vector<double> kDefaultRefineMm = {1.0, 2.0};
// The largest file written: 2 GiB, the limit of the formats' readers.
constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 31;

std::string today() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch)
    now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &utc);
  return text;
}

// The file the loaded library came from (the loader may have found it by a
// bare name).
std::string loaded_file(const Library& lib) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(lib->VRlutr), &info) && info.dli_fname &&
      *info.dli_fname)
    return info.dli_fname;
  return lib.path();
}

Polygon county_polygon(const Library& lib) {
  const double zero = 0;
  int32_t inside = 0, count = 0;
  double lat[7] = {}, lon[7] = {};
  lib->finomr2(&zero, &zero, &inside, lat, lon, &count);
  if (count < 4 || count > 7) throw std::runtime_error("the deliverable gives no county polygon");
  Polygon p;
  p.lat.assign(lat, lat + count);
  p.lon.assign(lon, lon + count);
  return p;
}

GridIdentity identity(const Library& lib) {
  GridIdentity id;
  id.deliverable = basis_name(lib.basis());
  int16_t major = 0, minor = 0, length = 0;
  char text[64];
  lib->VRlutr(&major, &minor);
  lib->Influtr(text, &length);
  if (length < 0 || length > 64) length = 0;
  id.major = major;
  id.minor = minor;
  id.info.assign(text, static_cast<std::size_t>(length));
  id.date = today();
  return id;
}

std::string megabytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

int export_grid_command(const std::vector<std::string>& args) {
  CommandArgs a("export-grid", args);
  Basis basis = Basis::Old;
  double spacing = 0;  // 0: the recommended one of the format
  std::string format, library_dir, out;
  unsigned jobs = 0;
  bool quiet = false;
  std::string road = "9:84";
  std::optional<std::vector<double>> refine;  // none given: the default of the format
  while (a.next()) {
    if (a.is("--basis")) {
      const std::string b = a.value();
      if (b == "old" || b == "fylkold") {
        basis = Basis::Old;
      } else if (b == "renovated" || b == "ren" || b == "fylkren") {
        basis = Basis::Renovated;
      } else {
        a.fail("--basis takes old or renovated, not \"" + b + "\"");
      }
    } else if (a.is("--spacing")) {
      spacing = a.number();
      if (!(spacing > 0) || spacing > kMaxSpacing)
        a.fail("--spacing takes degrees above 0 and at most " + std::to_string(kMaxSpacing).substr(0, 3) + ", not " + a.last_value());
    } else if (a.is("--format")) {
      format = a.value();
      if (format != "ntv2" && format != "gtiff")
        a.fail("--format takes ntv2 or gtiff, not \"" + format + "\"");
    } else if (a.is("--road")) {
      road = a.value();
    } else if (a.is("--refine")) {
      const std::string text = a.value();
      std::vector<double> list;
      std::size_t at = 0;
      while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size() || !std::isfinite(v) || v < 0 ||
            (v == 0 && text != "0"))
          a.fail("--refine takes millimetres above 0 for each level (1,2), or 0 for none, not " + text);
        if (v > 0) list.push_back(v);
        at = comma + 1;
      }
      if (list.size() > 6) a.fail("--refine takes at most 6 levels");
      refine = list;
    } else if (a.is("--jobs") || a.is("-j")) {
      const double n = a.number();
      if (n < 1 || n > 1024 || n != std::floor(n)) a.fail("--jobs takes a whole number 1..1024");
      jobs = static_cast<unsigned>(n);
    } else if (a.is("--library-dir")) {
      library_dir = a.value();
    } else {
      a.quiet_or_output(quiet, out);
    }
  }
  if (out.empty()) a.fail("name the output file");
  if (format.empty()) {
    const std::string ext = std::filesystem::path(out).extension().string();
    format = ext == ".tif" || ext == ".tiff" ? "gtiff" : "ntv2";
  }
  if (format == "gtiff" && !have_gtiff())
    a.fail("this fylktrans is built without GDAL, so it cannot write GeoTIFF grids; use "
           "--format ntv2, or rebuild with GDAL (Debian libgdal-dev)");
  if (spacing == 0) spacing = format == "gtiff" ? kDefaultSpacingGtiff : kDefaultSpacingNtv2;
  if (!refine) refine = format == "gtiff" ? std::vector<double>{} : kDefaultRefineMm;
  if (format == "gtiff" && !refine->empty())
    a.fail("--refine: finer sub-grids are written in NTv2 only (use --format ntv2)");
  // The road: the county formula either way, or a whole road.
  const auto colon = road.find(':');
  std::optional<ProjSystem> from, to;
  {
    std::string why;
    if (colon != std::string::npos) {
      from = find_proj_system(road.substr(0, colon), &why);
      if (from) to = find_proj_system(road.substr(colon + 1), &why);
    } else {
      why = "give FROM:TO";
    }
    if (!from || !to) a.fail("--road " + road + ": " + why);
  }
  const bool county_forward = road == "9:84", county_backward = road == "84:9";
  if (!county_forward && !county_backward) {
    if (from->datum == to->datum || from->geocentric || to->geocentric || from->type == 0 ||
        to->type == 0 || !from->in_pipelines || !to->in_pipelines)
      a.fail("--road " + road + ": a road grid joins an MRB 1948 system (Tavi 1..8, 9) and a "
             "EUREF89 one (21..26, 84)");
    if (format == "gtiff")
      a.fail("--road " + road + ": the grid of a whole road is written in NTv2 only");
    if (!have_road_grids())
      a.fail("--road " + road + ": this fylktrans is built without PROJ, which the grid of a "
             "whole road needs (Debian libproj-dev)");
  } else if (format == "gtiff" && county_backward) {
    a.fail("--road 84:9: the backward grid is written in NTv2 only");
  }
  // An unwritable OUT fails before the sampling, without opening it: a FIFO
  // opened and closed here would end its reader before the grid comes.
  // GeoTIFF is written with seeks, to a regular file only.
  try {
    fylkio::check_target(out, format == "gtiff" ? fylkio::NonRegular::RegularOnly
                                                : fylkio::NonRegular::WriteThrough);
  } catch (const fylkio::UnsuitableTarget& e) {
    a.fail(std::string(e.what()) +
           (format == "gtiff" ? "; a GeoTIFF grid is written with seeks, to a regular file "
                                "(--format ntv2 writes through a device or a pipe)"
                              : ""));
  }

  const auto start = std::chrono::steady_clock::now();
  const Library lib(basis, library_dir);
  const Polygon county = county_polygon(lib);
  std::vector<SubGrid> parts;
  try {
    // NTv2 takes 16 bytes a node; GeoTIFF 8 before compression.
    const std::int64_t node_bytes = format == "gtiff" ? 8 : 16;
    parts = layout_bands(county, spacing, kMaxFileBytes / node_bytes);
    std::int64_t nodes = 0;
    for (const auto& p : parts) nodes += p.nodes();
    if (format == "ntv2" && ntv2_size(static_cast<std::int64_t>(parts.size()), nodes) > kMaxFileBytes)
      throw std::invalid_argument("too fine: the grid would exceed 2 GiB");
  } catch (const std::invalid_argument& e) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", spacing);
    a.fail("--spacing " + std::string(text) + ": " + e.what() + " (a file over 2 GiB)");
  }
  const auto batch = make_private_copies_batch(lib.basis(), loaded_file(lib), jobs);
  std::unique_ptr<ShiftSampler> sampler;
  if (county_forward || county_backward) {
    sampler = county_sampler(*batch, county_forward);
  } else {
    sampler = road_sampler(*batch, *from, *to);
  }
  ShiftGrid grid = sample_shift_grid(spacing, std::move(parts), *sampler);
  std::vector<std::int64_t> flagged;
  if (!refine->empty()) flagged = refine_shift_grid(grid, *sampler, *refine);
  if (format == "ntv2" && ntv2_size(static_cast<std::int64_t>(grid.parts.size()), grid.nodes()) > kMaxFileBytes)
    a.fail("the grid with its finer sub-grids would exceed 2 GiB: give --refine larger "
           "tolerances or fewer levels, or a coarser --spacing");
  GridIdentity id = identity(lib);
  if (county_backward) {
    id.system_from = "EUREF89";
    id.system_to = "MRB1948";
  } else if (!county_forward) {
    id.system_from = "TAVI" + road.substr(0, colon);
    id.system_to = "TAVI" + road.substr(colon + 1);
  }
  if (format == "gtiff") {
    write_gtiff(out, grid, id);
  } else {
    write_ntv2(out, grid, id);
  }
  if (!quiet) {
    std::error_code ec;
    auto size = static_cast<std::int64_t>(std::filesystem::file_size(out, ec));
    if (ec) size = format == "ntv2" ? ntv2_size(static_cast<std::int64_t>(grid.parts.size()), grid.nodes()) : 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string finer;
    for (std::size_t l = 0; l < flagged.size(); ++l) {
      char text[64];
      std::snprintf(text, sizeof text, "%s%lld over %g mm", l ? ", " : "; cells refined: ",
                    static_cast<long long>(flagged[l]), (*refine)[l]);
      finer += text;
    }
    std::fprintf(stderr,
                 "fylktrans: %s: %s %d.%d, road %s, spacing %g deg, %zu bands and %zu finer "
                 "sub-grids, %lld nodes (%lld of the bands outside the county area, "
                 "extrapolated)%s, %s, %.1f s on %u workers\n",
                 out.c_str(), id.deliverable.c_str(), id.major, id.minor, road.c_str(), spacing,
                 grid.bands(), grid.parts.size() - grid.bands(),
                 static_cast<long long>(grid.nodes()), static_cast<long long>(grid.filled),
                 finer.c_str(), megabytes(size).c_str(), seconds, batch->workers());
  }
  return 0;
}

}  // namespace fylktrans
