// iniekstr: the entry points that switch the extra common points on and off.
//
// EkstrapktOn keeps the file name, checks that the file exists, sets the mode
// and reads the file (ekstra.hpp); EkstrapktOff switches the points off and
// blanks the name.  The mode is taken as given; the county formula reads it
// at its next call.
#include "iniekstr.hpp"

#include <algorithm>
#include <cstdio>

#include "common_points.hpp"
#include "ekstra.hpp"
#include "export.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

constexpr std::int32_t kNameTooLong = 1;
constexpr std::int32_t kCannotOpen = 5;

}  // namespace

std::int32_t ekstrapkt_on(const char* name, std::int16_t name_len, std::int16_t mode) {
  ModuleState& state = module_state();
  state.extra_mode = kExtraOff;
  ++state.extra_points_version;

  auto& buffer = state.extra_file_name;
  buffer = ModuleState::blank_name();
  const auto copied = name == nullptr ? std::size_t{0}
                                      : std::clamp<std::size_t>(
                                            static_cast<std::size_t>(std::max<std::int16_t>(name_len, 0)),
                                            0, buffer.size());
  std::copy_n(name, copied, buffer.begin());
  if (name_len >= static_cast<std::int16_t>(buffer.size())) return kNameTooLong;

  std::FILE* file = std::fopen(extra_file_path().c_str(), "r");
  if (file == nullptr) {
    buffer = ModuleState::blank_name();
    return kCannotOpen;
  }
  std::fclose(file);

  state.extra_mode = mode;
  ++state.extra_points_version;
  return read_extra_points();
}

void ekstrapkt_off() {
  ModuleState& state = module_state();
  state.extra_mode = kExtraOff;
  ++state.extra_points_version;
  state.extra_file_name = ModuleState::blank_name();
}

}  // namespace fylk

FYLK_EXPORT void EkstrapktOn(const char* name, const int16_t* name_len, const int16_t* mode,
                             int16_t* error) {
  const auto code = fylk::ekstrapkt_on(name, name_len ? *name_len : int16_t{0},
                                       mode ? *mode : int16_t{0});
  if (error) *error = static_cast<int16_t>(code);
}
FYLK_EXPORT_ALIAS(EkstrapktOn);

FYLK_EXPORT void EkstrapktOff(void) { fylk::ekstrapkt_off(); }
FYLK_EXPORT_ALIAS(EkstrapktOff);
