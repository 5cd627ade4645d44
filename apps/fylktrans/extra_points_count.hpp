// The number of points that the library's extra-points reader stores from a
// file it read without an error (status 0), counted the way the reader goes
// through the file: the header's field order from the end of its first 95
// characters (a header that names none gives no points); data lines that are
// not passed over (first character a blank or a tab, last non-blank
// character in column 1) up to the end of the file, a line ending in Ctrl-Z
// or a line whose EUREF89 northing is below 0.001 in magnitude.  Lines end at
// LF; a CR before it is dropped.  The library reports statuses only, so the
// converter counts to tell the user how many points are in force.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace fylktrans {

// The count, or nothing when the file cannot be read.
std::optional<std::size_t> count_extra_points(const std::string& path);

}  // namespace fylktrans
