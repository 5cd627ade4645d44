// Reading and writing the text of point files: splitting a line into fields,
// reading numbers and angles, and formatting coordinates.
//
// Angles are read in decimal degrees (or seconds of arc) or in degrees,
// minutes and seconds written 59:30:15.25, 59d30'15.25" or 59°30'15.25";
// the library exchanges angles in seconds of arc.  Degrees, minutes and
// seconds are written with grmise, the library's own split.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library.hpp"

namespace fylktrans {

enum class AngleUnit { Degrees, Seconds, Dms };

// Seconds of arc per degree: the library's unit of angles against ours.
inline constexpr double kSecondsPerDegree = 3600.0;

// The fields of a data line: separated by blanks, tabs or commas.
std::vector<std::string_view> split_fields(std::string_view text);

// A finite number written in full ("12.5", "-3e2", "+7"); nothing else.
// On failure *why (when given) says what was wrong.
std::optional<double> parse_number(std::string_view field, std::string* why = nullptr);

// The field is meant as a number: it starts with a digit, a sign or a point,
// or it is nan or inf.  A first field that is not is taken as a label.
bool looks_numeric(std::string_view field);

// An angle in seconds of arc.  Fields holding ':', 'd', '°', ''' or '"'
// are degrees, minutes and seconds; other fields are plain numbers in the
// given unit (Degrees or Seconds; Dms reads plain numbers as degrees).
// On failure returns nothing and puts the reason in *why.
std::optional<double> parse_angle(std::string_view field, AngleUnit unit, std::string* why);

// Plane coordinates and heights to the millimetre.
std::string format_metres(double value);
// An angle given in seconds of arc: decimal degrees to 1e-9 degree,
// seconds to 1e-5", or D°M'S" (through grmise) to 1e-5".
std::string format_angle(double seconds, AngleUnit unit, const Api& api);

// Right-aligns text in a field of the given width.
std::string pad(std::string_view text, std::size_t width);

}  // namespace fylktrans
