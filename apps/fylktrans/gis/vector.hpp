// fylktrans vector: converts a whole GDAL vector dataset (every layer,
// feature and vertex) between our systems with a loaded deliverable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fylkbatch.h"

namespace fylktrans {

enum class OnFailure {
  Skip,  // leave the feature out, list it, exit status 1 (the default)
  Stop,  // stop at the first one; no DST
  Null,  // write the feature with an empty geometry and its attributes
};

struct VectorRequest {
  std::string source, target;  // SRC and DST
  // The systems: Tavi codes (by_type false) or system types and zones; a
  // from_code or from_type of 0 means: read it from the dataset.
  bool by_type = false;
  int from_code = 0, to_code = 0;
  int from_type = 0, from_zone = 0, to_type = 0, to_zone = 0;
  // MRB 1948 geographic longitudes from Greenwich (EPSG:4273) rather than
  // from Oslo (code 9, type 5).
  bool from_greenwich = false, to_greenwich = false;
  std::vector<std::string> layers;  // empty: every layer
  std::string format;               // GDAL driver name; empty: from DST or SRC
  OnFailure on_failure = OnFailure::Skip;
  bool quiet = false;
  // Sets up the height model (for EUREF89 geocentric) and says which it took.
  std::function<std::string()> setup_height_model;
  // The batch engine whose workers convert the vertices: --jobs loads of
  // the deliverable, each set up as it was (extra points, the height model
  // taken by setup_height_model if it was called).  Throws fylkbatch::Error.
  std::function<std::unique_ptr<fylkbatch::Engine>()> make_engine;
};

// Runs the command; returns the exit status: 0; 1 failed features, an
// unreadable or unwritable dataset (also one that GDAL does not read back
// as it was written); 2 a request that cannot be served (a DST of SRC's
// dataset or that is not a regular file, a format that cannot hold what is
// converted).  Messages go to standard error.
int command_vector(const VectorRequest& request);

// Parses --on-failure's value; false when it is none of skip, stop, null.
bool parse_on_failure(const std::string& value, OnFailure* mode);

}  // namespace fylktrans
