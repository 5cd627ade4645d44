// Initialisation of the height model: the name of the height grid file,
// taken from the configuration file lutrfnor.ini (init_lutrf) or from the
// host (init_lu_trans), and handed back by get_vref.  The name is 128
// characters, blank-padded, kept in module_state().height_model_file.
#pragma once

#include <array>
#include <cstdint>

namespace fylk {

using FileName128 = std::array<char, 128>;

// Default height grid file name.
inline constexpr char kDefaultHeightModelFile[] = "LUVREF96.BIN";

// Reads lutrfnor.ini from the current directory into name.  Returns 0; 1 when
// the file has no usable [Geoide section (default name); 5 when it cannot be
// opened (default name).
std::int32_t init_lutrf(FileName128& name);

// Stores the first name_len characters of text (at most 128 are read) and
// tests that the file opens.  Returns 0; 1 when name_len >= 128 (128
// characters kept, no test); 5 when the file cannot be opened (name blanked).
std::int32_t init_lu_trans(const char* text, std::int32_t name_len, FileName128& name);

struct VrefResult {
  std::int32_t name_len;  // characters before the first blank (128 if none)
  std::int32_t error;     // 0, or -1 when columns 1..127 hold no blank
};
VrefResult get_vref(const FileName128& name);

}  // namespace fylk
