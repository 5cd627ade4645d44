// Reader of the extra-common-points file: a user's text file of points known
// both in EUREF89 (UTM) and in MRB 1948 (a national projection axis), read
// into the extra-point store of the module state.
//
// File format (one record per line; every line is taken as its first 95
// characters, blank-padded):
//   line 1, the header, free text holding three items found by position:
//     zone   the first "SO" (either case) in columns 1..70; the EUREF89 UTM
//            zone stands in the two columns 5 and 6 after the S ("Sone 32");
//     axis   the first "AK" (either case) after it, up to column 70; the
//            MRB 1948 axis digit stands 5 columns after the A ("Akse 2");
//     order  the end of the header: "P,N,E" (name, EUREF89 N E, MRB 1948
//            N E), "N,E,P" (the four numbers, then the name) or otherwise
//            "N,E" (the four numbers, no name).
//   lines 2.., data lines: fields separated by blanks or tabs, each cut to 15
//     characters; the name is the first 8 characters of its field.  A line
//     whose first character is a blank or a tab, or whose last non-blank
//     character stands in column 1, is passed over.  The data end at the end
//     of the file, at a line ending in Ctrl-Z (character 26), or at a data
//     line whose EUREF89 northing is below 0.001 in magnitude.
// A carriage return that ends a line (files written with CR LF line ends) is
// not part of the line.
//
// Cuts never change a number: a data line whose number field is longer than
// 15 characters, or whose 95th and 96th characters both belong to a number
// field (the line's cut falls inside it), is refused with 65, as an
// unreadable number is.  Names may be cut; a file of fields of at most 15
// characters and lines of at most 95 reads as the format describes.
//
// Each point is converted with the inverse projection of both grids
// (tm_project: GRS80 UTM zone Z, Bessel axis A) and stored as MRB 1948
// latitude and longitude from Greenwich with the shifts to EUREF89, all in
// degrees, in file order.  Both positions must lie in or near the county:
// within 56.7574..60.9862 N and 2.1569..9.5287 E (the county polygon's box
// widened by one degree of latitude and two of longitude); a line whose
// numbers give a position beyond is refused with 65, as an unreadable number
// is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fylk {

// Characters of a line that the reader looks at.
inline constexpr std::size_t kExtraLineLength = 95;
// Longest field of a data line, and the most fields that are taken.
inline constexpr std::size_t kExtraFieldLength = 15;
inline constexpr std::size_t kExtraMaxFields = 5;

// Reader statuses (also the error codes of EkstrapktOn).
inline constexpr std::int32_t kExtraTooManyPoints = 63;
inline constexpr std::int32_t kExtraBadItem = 65;   // header item missing, bad data line
                                                    // (also a point far from the county)
inline constexpr std::int32_t kExtraBadValue = 66;  // zone or axis out of range
inline constexpr std::int32_t kExtraNoHeader = 67;
inline constexpr std::int32_t kExtraCannotRead = 69;

// Column (1-based) of the last character of text that is not a blank (only
// the blank character counts as blank); 0 for an all-blank or empty text.
// Texts longer than 32767 characters are looked at up to that length.
std::int16_t nonblank_end(std::string_view text);

// One field of a data line: at most kExtraFieldLength characters; cut is
// true when the run of characters in the line was longer.
struct ExtraField {
  std::array<char, kExtraFieldLength> chars{};
  std::size_t length = 0;
  bool cut = false;
  std::string_view view() const { return {chars.data(), length}; }
};

struct ExtraFields {
  std::int32_t count = 0;
  std::array<ExtraField, kExtraMaxFields> field{};
};

// Splits line (looked at up to its last non-blank character) into its fields:
// runs of characters between blanks and tabs, each cut to kExtraFieldLength
// characters (marked cut).  At most max_fields (limited to 0..kExtraMaxFields) fields are
// taken; the ones after them are ignored.
ExtraFields split_fields(std::string_view line, std::int32_t max_fields = kExtraMaxFields);

// Reads a number field in free format: an optional sign, digits with an
// optional decimal point, an optional exponent (E or D, either case).  The
// whole field must be the number; a field that reads as infinity or NaN, or
// overflows, does not count as a number.  Returns false when the field is
// not a number.
bool read_real_field(std::string_view field, double& value);

// The file name kept in module_state().extra_file_name as a path: up to its
// last non-blank character, and ending before a NUL character (the end of a
// C string) if the name holds one.
std::string extra_file_path();

// Reads the file named in module_state().extra_file_name (up to its last
// non-blank character, or its first NUL) into module_state().extra_points
// when module_state().extra_mode is not 0.  The store is emptied first; on a
// failure the points before the failing line stay stored.  Returns 0, 63
// (more than 2500 points: the first 2500 are stored), 65, 66, 67, 69, or the
// projection's 51..54 (or 53 for a point whose conversion does not give a
// finite position).
std::int32_t read_extra_points();

}  // namespace fylk
