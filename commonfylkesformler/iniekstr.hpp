// Switching the extra common points of the county formula on and off.
#pragma once

#include <cstdint>

namespace fylk {

// EkstrapktOn on values: name holds name_len characters (fewer than 128
// count; a longer name keeps its first 128 and gives 1, a null name or a
// negative length is an empty name).  Returns the error code of
// EkstrapktOn: 0, 1, 5, or a status of read_extra_points.
std::int32_t ekstrapkt_on(const char* name, std::int16_t name_len, std::int16_t mode);

// Extra points off (mode 0), file name blank; the stored points stay.
void ekstrapkt_off();

}  // namespace fylk
