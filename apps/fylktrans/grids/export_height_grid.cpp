// fylktrans export-height-grid: the height model as a GTX grid for PROJ's
// vgridshift, the reverse of gtx2luv.
//
//   fylktrans export-height-grid [--height-model FILE] [--quiet] OUT.gtx
//
// FILE is a height grid file of the library's format (default: the grid
// shipped with fylk, found as the converter finds it); the conversion is
// export_gtx in apps/common/gtx_grid.hpp.  OUT is written under a temporary
// name and renamed when complete.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "grid_commands.hpp"
#include "gtx_grid.hpp"
#include "library.hpp"
#include "output_file.hpp"
#include "setup.hpp"

namespace fylktrans {
namespace {

// The shipped grid, found where the converter looks for it.
std::string shipped_grid() {
  std::string tried;
  for (const auto& path : shipped_grid_candidates()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    tried += " " + path;
  }
  throw std::runtime_error("export-height-grid: the shipped height grid is not found (looked for" +
                           tried + "); name one with --height-model");
}

}  // namespace

int export_height_grid_command(const std::vector<std::string>& args) {
  CommandArgs a("export-height-grid", args);
  std::string model, out;
  bool quiet = false;
  while (a.next()) {
    if (a.is("--height-model")) {
      model = a.value();
      if (model.empty()) a.fail("--height-model needs a file name");
    } else {
      a.quiet_or_output(quiet, out);
    }
  }
  if (out.empty()) a.fail("name the output file");
  if (model.empty()) model = shipped_grid();
  fylkio::OutputFile file(out);
  gtx2luv::ExportSummary summary;
  try {
    summary = gtx2luv::export_gtx(
        model, [&file](const unsigned char* bytes, std::size_t size) { file.write(bytes, size); });
  } catch (const gtx2luv::GtxError& e) {
    throw std::runtime_error(std::string("export-height-grid: ") + e.what());
  }
  file.commit();
  if (!quiet)
    std::fprintf(stderr,
                 "fylktrans: %s: height model %s, %d rows x %d columns, latitudes %g..%g, "
                 "longitudes %g..%g, %lld nodes without data\n",
                 out.c_str(), model.c_str(), summary.nrows, summary.ncols, summary.header.x_min,
                 summary.header.x_max, summary.header.y_min, summary.header.y_max,
                 static_cast<long long>(summary.nodata_nodes));
  return 0;
}

}  // namespace fylktrans
