// The state of a deliverable that lives from load to unload.
//
// Each shared library links its own copy of this module, so fylkold and
// fylkren never share state.  Everything else is set anew in every call.
// The entry points are not re-entrant: hosts make one call at a time.
#pragma once

#include <array>
#include <cstdint>

#include "common_points.hpp"
#include "county_cache.hpp"
#include "geoidf32tst.hpp"

namespace fylk {

struct ModuleState {
  // Height-model file name: 128 zero bytes at load (no name), blank-padded
  // once InitLutrf or InitLuTrans has set it.
  std::array<char, 128> height_model_file{};
  // The last value gdec returned (repeated when the grid cannot be opened).
  double gdec_last_value = 0.0;
  // The height grid file of the last lookup, held while it is unchanged.
  HeightGridCache height_grid{};

  // Extra common points read by EkstrapktOn, their mode and the file name
  // given to the last EkstrapktOn (blank when none).
  CommonPointArrays<kMaxExtraPoints> extra_points{};
  std::int16_t extra_mode = kExtraOff;
  std::array<char, 128> extra_file_name = blank_name();

  // The working table of the county formula.  fylkold keeps it prepared
  // between calls (extra_mode 10); fylkren builds it for the extra points in
  // force (see county_cache).
  CommonPointArrays<kMaxWorkingPoints> common_points{};

  // Versions: extra_points_version is raised by every change of the extra
  // points or of their mode through EkstrapktOn, EkstrapktOff and the reader;
  // common_points_version by every build of the working table.  Code that
  // writes extra_points or common_points directly raises them too.
  std::uint64_t extra_points_version = 0;
  std::uint64_t common_points_version = 0;

  // Values derived from the state above to save work between calls; each is
  // used only while the versions it was derived from still hold, so the
  // results are those of computing everything anew.
  CountyFormulaCache county_cache{};

  static constexpr std::array<char, 128> blank_name() {
    std::array<char, 128> name{};
    name.fill(' ');
    return name;
  }
};

// The one state of this deliverable.
ModuleState& module_state();

}  // namespace fylk
