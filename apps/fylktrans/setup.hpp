// Setting up the deliverables for a command: loading them, the height
// model and the extra common points, and the files that set-up reads.
//
//   - The height grid, needed on roads through EUREF89 geocentric (type 8)
//     and by the height command, is taken from --height-model (InitLuTrans),
//     else from lutrfnor.ini in the current directory (InitLutrf) when that
//     file exists and names a grid, else the shipped LUVREF96.BIN found in
//     $FYLK_DATA_DIR, in the installation's share/fylk, or in the source
//     tree's data folder, in that order.
//   - A deliverable is loaded only when its version says it is the one asked
//     for (library.hpp).  An extra-points file must give at least one point.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "file_checks.hpp"
#include "fylkbatch.h"
#include "library.hpp"
#include "options.hpp"

namespace fylktrans {

// Where the shipped height grid may be, in the order it is looked for:
// $FYLK_DATA_DIR, the installation's share/fylk, the source tree's data folder.
std::vector<std::string> shipped_grid_candidates();

// The library keeps 127 characters of a file name; a longer absolute path
// is handed over relative to the current directory when that is short enough.
std::string library_file_name(const std::string& path);

// The height-model set-up that every load of a job repeats.
struct HeightChoice {
  int mode = FYLKBATCH_HEIGHT_NONE;
  std::string file;  // the name handed to InitLuTrans
};

// Chooses the height grid: --height-model, else lutrfnor.ini in the current
// directory, else the shipped grid.  Returns a note for the user.
std::string setup_height_model(const Library& lib, const Options& o,
                               HeightChoice* choice = nullptr);

// Reads the extra common points into the deliverable; returns how many are
// in force.  A file the library cannot read, or one that gives no point, is
// a usage error: the conversion would otherwise run on other points than the
// user meant.
std::size_t setup_extra_points(const Library& lib, const Options& o);

// Loads the deliverables of --basis; with --verbose, names each one's file
// (its full path) and version on standard error.
std::vector<std::unique_ptr<Library>> load_libraries(const Options& o);

// A message to standard error, unless --quiet.
void note(const Options& o, const std::string& text);

// Every file the run reads besides its inputs, for the check that the output
// is none of them.
std::vector<ReadFile> files_read(const Options& o,
                                 const std::vector<std::unique_ptr<Library>>& libs,
                                 const std::vector<std::string>& inputs);

}  // namespace fylktrans
