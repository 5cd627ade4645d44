// fylktrans export-layers DST.gpkg: the county's own data as GIS layers.
// Built with GDAL (export_layers.cpp); without it the command only says that
// it is not available (export_layers_unavailable.cpp).
#pragma once

#include <string>
#include <vector>

namespace fylktrans {

// arguments: the positional arguments after the command (one: DST).
// Returns the exit status: 0 written, 1 the file could not be written,
// 2 bad arguments, a deliverable that cannot be loaded, or no GDAL.
int export_layers(const std::vector<std::string>& arguments, const std::string& library_dir,
                  bool quiet);

}  // namespace fylktrans
