// Identification of a deliverable: its version and information text.
#pragma once

#include <cstdint>
#include <string_view>

namespace fylk {

struct Identification {
  std::int16_t major;
  std::int16_t minor;
  std::string_view text;  // at most 64 characters
};

// Defined by each deliverable (its module vrlutr).
const Identification& identification();

}  // namespace fylk
