// fylktrans proj-pipeline: the PROJ pipeline of a road between two of our
// systems with the exported grids, or the PROJ definition of one system.
//
//   fylktrans proj-pipeline [--basis old|renovated] --from SYSTEM --to SYSTEM
//                           --grid FILE [--height-grid FILE.gtx]
//                           [--form pipeline|cs2cs] [--quiet]
//   fylktrans proj-pipeline --proj-string SYSTEM
//
// The pipeline is one line: the inverse projection of the source axis or
// zone (or the unit change of geographic degrees), the shift grid, the target
// projection; on roads to or from EUREF89 geocentric coordinates the height
// grid turns heights above the height reference into ellipsoidal heights
// (h = H + N) or back, as the library does on those roads.  The grid's NTv2
// header says what it holds: the county formula forward (applied forward
// from MRB 1948, inverted from EUREF89), its backward formula (the other way
// round), or a whole road (that road only).  Every step takes the library's
// own constants of its direction (proj_systems.hpp), so the way back is its
// own road's pipeline.  --form cs2cs prints the same road as the pair of
// systems "SOURCE +to TARGET" that cs2cs takes: the system of the grid's
// source datum carries the grid as +nadgrids, the other +towgs84=0,0,0, from
// which PROJ builds the same pipeline; roads through EUREF89 geocentric
// coordinates and grids whose source is EUREF89 are offered as pipelines
// only.  Coordinates in GIS order (easting, northing; longitude, latitude in
// degrees; X, Y, Z), which cct, pyproj and QGIS's custom operations take as
// they are; --axis-order epsg swaps them where the EPSG systems count
// northing first, as ogr2ogr -ct hands them over.  The grid of an NTv2 file
// is checked to be the chosen deliverable's.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "grid_commands.hpp"
#include "proj_systems.hpp"

namespace fylktrans {
namespace {

ProjSystem system_argument(CommandArgs& a, const std::string& option) {
  std::string why;
  const auto s = find_proj_system(a.value(), &why);
  if (!s) a.fail(option + ": " + why);
  return *s;
}

// The kinds of grid file PROJ reads, told by their first bytes.
enum class GridKind { None, Ntv2, GeoTiff, Gtx };

GridKind grid_kind(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[40] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return GridKind::None;
  if (std::memcmp(head, "NUM_OREC", 8) == 0) return GridKind::Ntv2;
  if ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
      (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))
    return GridKind::GeoTiff;
  // GTX: a header of four big-endian doubles (south, west, steps) and two
  // int32 (rows, columns), then rows x columns float32: the size tells.
  const auto be32 = [&](int at) {
    return static_cast<std::int64_t>((std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
                                     (std::uint32_t{head[at + 2]} << 8) | head[at + 3]);
  };
  const std::int64_t rows = be32(32), cols = be32(36);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && rows > 0 && cols > 0 && rows < (1 << 24) && cols < (1 << 24) &&
      static_cast<std::int64_t>(size) == 40 + rows * cols * 4)
    return GridKind::Gtx;
  return GridKind::None;
}

// The file as PROJ should open it: absolute, so the pipeline works from
// any folder.  It must be a regular file of a kind PROJ reads for the
// step: a horizontal shift grid (NTv2, GeoTIFF) for --grid, a height grid
// (GTX, GeoTIFF) for --height-grid.
std::string grid_path(CommandArgs& a, const std::string& option, const std::string& file,
                      bool horizontal) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (!fs::exists(status)) a.fail(option + ": no such file: " + file);
  if (!fs::is_regular_file(status)) {
    const char* kind = fs::is_directory(status)                                   ? "a directory"
                       : fs::is_character_file(status) || fs::is_block_file(status) ? "a device"
                       : fs::is_fifo(status)                                       ? "a FIFO"
                                                                                   : "not a file";
    a.fail(option + ": " + file + " is " + kind + ", not a grid file");
  }
  const GridKind kind = grid_kind(file);
  const char* wanted = horizontal ? "a horizontal shift grid (NTv2 or GeoTIFF, from export-grid)"
                                  : "a height grid (GTX or GeoTIFF, from export-height-grid)";
  if (kind == GridKind::None)
    a.fail(option + ": " + file + " is not a grid file: PROJ takes " + wanted + " there");
  if (horizontal ? kind == GridKind::Gtx : kind == GridKind::Ntv2)
    a.fail(option + ": " + file + " is " + (kind == GridKind::Gtx ? "a GTX height grid" : "an NTv2 shift grid") +
           "; PROJ takes " + wanted + " there");
  const std::string path = fs::absolute(file, ec).lexically_normal().string();
  if (path.find_first_of(" \t") != std::string::npos)
    a.fail(option + ": PROJ cannot take a grid path with blanks: " + path);
  return path;
}

// What an NTv2 grid written by export-grid holds: its deliverable letter
// ('O' or 'R', 0 for any other file) and its road (SYSTEM_F, SYSTEM_T).
struct GridRoad {
  char letter = 0;
  std::string from, to;  // "MRB1948", "EUREF89", or "TAVIn"
};

std::string trimmed(const char* field) {
  std::string t(field, 8);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

GridRoad ntv2_road(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[11 * 16 + 16] = {};
  if (!in.read(head, sizeof head)) return {};
  if (std::memcmp(head, "NUM_OREC", 8) != 0 || std::memcmp(head + 176, "SUB_NAME", 8) != 0)
    return {};
  const char letter = head[184];
  if (letter != 'O' && letter != 'R') return {};
  if (std::memcmp(head + 80, "SYSTEM_F", 8) != 0 || std::memcmp(head + 96, "SYSTEM_T", 8) != 0)
    return {};
  return {letter, trimmed(head + 88), trimmed(head + 104)};
}

}  // namespace

int proj_pipeline_command(const std::vector<std::string>& args) {
  CommandArgs a("proj-pipeline", args);
  std::optional<ProjSystem> from, to, single;
  std::string grid, height_grid, basis = "old", form = "pipeline", axis_order = "gis";
  bool quiet = false;
  while (a.next()) {
    if (a.is("--from")) {
      from = system_argument(a, "--from");
    } else if (a.is("--to")) {
      to = system_argument(a, "--to");
    } else if (a.is("--proj-string")) {
      single = system_argument(a, "--proj-string");
    } else if (a.is("--grid")) {
      grid = a.value();
    } else if (a.is("--height-grid")) {
      height_grid = a.value();
    } else if (a.is("--basis")) {
      basis = a.value();
      if (basis == "fylkold") basis = "old";
      if (basis == "ren" || basis == "fylkren") basis = "renovated";
      if (basis != "old" && basis != "renovated")
        a.fail("--basis takes old or renovated, not \"" + basis + "\"");
    } else if (a.is("--form")) {
      form = a.value();
      if (form != "pipeline" && form != "cs2cs")
        a.fail("--form takes pipeline or cs2cs, not \"" + form + "\"");
    } else if (a.is("--axis-order")) {
      axis_order = a.value();
      if (axis_order != "gis" && axis_order != "epsg")
        a.fail("--axis-order takes gis or epsg, not \"" + axis_order + "\"");
    } else if (a.is("-q") || a.is("--quiet")) {
      quiet = true;
    } else {
      a.unknown();
    }
  }
  if (single) {
    if (from || to) a.fail("give either --proj-string or --from and --to");
    std::printf("%s\n", single->definition.c_str());
    return 0;
  }
  if (!from || !to) a.fail("give the source and the target system (--from, --to)");
  for (const ProjSystem* s : {&*from, &*to}) {
    if (!s->in_pipelines)
      a.fail(s->label + " is joined to MRB 1948 by the national formula, which has no PROJ "
             "grid; only MRB 1948 and EUREF89 systems take part in pipelines");
  }
  const bool crosses = from->datum != to->datum;
  const bool heights = from->geocentric != to->geocentric;
  std::string pipeline = "+proj=pipeline" + from->from_steps;
  std::string path, datum_step;
  Datum grid_source = Datum::Mrb1948;
  if (crosses) {
    if (grid.empty()) a.fail("the road between MRB 1948 and EUREF89 needs the shift grid (--grid)");
    path = grid_path(a, "--grid", grid, true);
    const GridRoad road = ntv2_road(path);
    if (road.letter != 0 && road.letter != (basis == "old" ? 'O' : 'R'))
      a.fail("--grid " + grid + " holds the county formula of " +
             (road.letter == 'O' ? "fylkold (--basis old)" : "fylkren (--basis renovated)") +
             ", not of --basis " + basis);
    // The grid's source datum: the county formula forward (and any grid
    // PROJ reads that export-grid did not write) from MRB 1948, the backward
    // formula from EUREF89, a road grid from its road's source.
    bool backward_grid = road.from == "EUREF89";
    if (road.from.rfind("TAVI", 0) == 0) {
      std::string why;
      const auto gf = find_proj_system(road.from.substr(4), &why);
      const auto gt = find_proj_system(road.to.substr(4), &why);
      if (!gf || !gt || gf->label != from->label || gt->label != to->label)
        a.fail("--grid " + grid + " holds the whole road from Tavi " + road.from.substr(4) +
               " to " + road.to.substr(4) + " (export-grid --road), not the road from " +
               from->label + " to " + to->label);
      backward_grid = gf->datum == Datum::Euref89;
    }
    grid_source = backward_grid ? Datum::Euref89 : Datum::Mrb1948;
    if (!quiet && grid_source != from->datum)
      std::fprintf(stderr, "fylktrans: note: the grid holds the %s formula; PROJ inverts it, "
                   "which is not the library's own %s formula (export-grid --road %s gives "
                   "that)\n", backward_grid ? "backward" : "forward",
                   backward_grid ? "forward" : "backward", backward_grid ? "9:84" : "84:9");
    datum_step = std::string(" +step") + (grid_source == from->datum ? "" : " +inv") +
                 " +proj=hgridshift +grids=" + path;
  }
  if (form == "cs2cs") {
    if (heights)
      a.fail("--form cs2cs: roads to or from EUREF89 geocentric coordinates are offered as "
             "pipelines only (use cct with --form pipeline)");
    if (axis_order != "gis")
      a.fail("--form cs2cs takes the systems' PROJ order only (cs2cs has its own -r and -s)");
    // PROJ takes a +nadgrids grid to end on WGS84 and joins it to the other
    // system through geocentric coordinates on their ellipsoids: from the
    // EUREF89 side that moves the result by tens of metres onto Bessel.
    if (crosses && grid_source == Datum::Euref89)
      a.fail("--form cs2cs: cs2cs cannot apply a grid whose source is EUREF89 (the backward "
             "formula or the grid of a road from EUREF89); use the pipeline with cct");
    auto with_datum = [&](const ProjSystem& s, bool source) {
      std::string d = source ? s.source_definition : s.target_definition;
      if (d.empty()) d = s.definition;
      // The grid goes with the system of its source datum (PROJ applies
      // it from there, and inverts it on the way to that system).
      const std::string datum = !crosses                  ? ""
                                : s.datum == grid_source ? " +nadgrids=" + path
                                                         : " +towgs84=0,0,0";
      return d.insert(d.find(" +no_defs"), datum);
    };
    std::printf("%s +to %s\n", with_datum(*from, true).c_str(), with_datum(*to, false).c_str());
    return 0;
  }
  std::string height_step;
  if (heights) {
    if (height_grid.empty())
      a.fail("the road to or from EUREF89 geocentric coordinates needs the height grid "
             "(--height-grid, written by fylktrans export-height-grid)");
    const std::string height_path = grid_path(a, "--height-grid", height_grid, false);
    // Heights above the height reference H become ellipsoidal h = H + N,
    // with N at the EUREF89 position, as in the library.
    height_step = std::string(" +step") + (from->geocentric ? " +inv" : "") +
                  " +proj=vgridshift +grids=" + height_path + " +multiplier=1";
  }
  // The height grid on the EUREF89 side of the shift grid.
  pipeline += from->geocentric ? height_step + datum_step : datum_step + height_step;
  pipeline += to->to_steps;
  // The EPSG systems of the MRB 1948 axes and of every geographic system
  // count northing (latitude) first; a program that hands over coordinates
  // in that order needs the pair swapped on the way in and out.
  auto northing_first = [](const ProjSystem& s) { return !s.geocentric && s.datum != Datum::Ed50 && (!s.plane || s.type == 4); };
  if (axis_order == "epsg") {
    const std::string swap = " +step +proj=axisswap +order=2,1";
    if (northing_first(*from)) pipeline.insert(std::string("+proj=pipeline").size(), swap);
    if (northing_first(*to)) pipeline += swap;
  }
  std::printf("%s\n", pipeline.c_str());
  if (!quiet) {
    auto order = [&](const ProjSystem& s) {
      if (s.geocentric) return "X Y Z";
      const bool swapped = axis_order == "epsg" && northing_first(s);
      if (!s.plane)
        return swapped ? "latitude longitude (degrees) height" : "longitude latitude (degrees) height";
      return swapped ? "northing easting height" : "easting northing height";
    };
    std::fprintf(stderr, "fylktrans: %s -> %s: input %s, output %s\n", from->label.c_str(),
                 to->label.c_str(), order(*from), order(*to));
  }
  return 0;
}

}  // namespace fylktrans
