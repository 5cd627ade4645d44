/*
 * Turns the text fields of a point line into numbers and angles, and formats results back into
 * text. The readers build on one another: an angle field goes either to the degree-minute-second
 * parser or to the plain number parser, and both paths end in seconds of arc. Bad input gives an
 * empty optional and a reason in the caller's string. On the way out, fixed-decimal text passes
 * through one formatter that also removes the sign of a rounded zero. No state is kept between
 * calls.
 */
#include "text.hpp"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace fylktrans {

// The fields are views into the caller's text, so that text must outlive them. Runs of separators
// count as one: "1,,2" gives two fields, not an empty one in the middle. Counting '\r' as a
// separator drops the end of CRLF lines.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

std::optional<double> parse_number(std::string_view field, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<double> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // from_chars does not accept a leading plus, so it is taken off here.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty() || field.front() == '+') return fail("expected a number");
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Tested before the range error so that "1e999x" is reported as malformed and only a complete
  // "1e999" as out of range.
  if (end != field.data() + field.size()) return fail("expected a number");
  if (ec == std::errc::result_out_of_range) return fail("number out of range");
  if (ec != std::errc()) return fail("expected a number");
  // from_chars also reads "inf" and "nan" without an error.
  if (!std::isfinite(value)) return fail("not a finite number");
  return value;
}

bool looks_numeric(std::string_view field) {
  // A sign alone decides nothing: "-A1" gives false, "-5" and "-inf" give true.
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) field.remove_prefix(1);
  if (field.empty()) return false;
  const char c = field.front();
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return true;
  std::string lower;
  for (const char ch : field) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower == "nan" || lower == "inf" || lower == "infinity";
}

namespace {

// The caller must pass i below field.size() and skip *length bytes on a match, since a UTF-8
// degree sign takes two.
bool is_dms_separator(std::string_view field, std::size_t i, std::size_t* length) {
  const char c = field[i];
  *length = 1;
  if (c == ':' || c == 'd' || c == 'D' || c == '\'' || c == '"') return true;
  // The degree sign in UTF-8 (C2 B0) or Latin-1 (B0).
  if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < field.size() &&
      static_cast<unsigned char>(field[i + 1]) == 0xB0) {
    *length = 2;
    return true;
  }
  return static_cast<unsigned char>(c) == 0xB0;
}

bool looks_like_dms(std::string_view field) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    std::size_t length = 0;
    if (is_dms_separator(field, i, &length)) return true;
  }
  return false;
}

// Here why must not be null. Parts take their meaning from their order: degrees, minutes, seconds.
std::optional<double> parse_dms(std::string_view field, std::string* why) {
  bool negative = false;
  // The sign is kept apart and applied to the sum, so that "-0:30" gives -1800 although its
  // degrees are zero.
  if (!field.empty() && (field.front() == '-' || field.front() == '+')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < field.size();) {
    std::size_t length = 0;
    if (is_dms_separator(field, i, &length)) {
      parts.push_back(field.substr(start, i - start));
      i += length;
      start = i;
    } else {
      ++i;
    }
  }
  // After a closing mark, as in 59d30'15.25", nothing is left to add.
  if (start < field.size()) parts.push_back(field.substr(start));
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  if (parts.empty() || parts.size() > 3) {
    *why = "expected degrees, minutes and seconds";
    return std::nullopt;
  }
  double value[3] = {0, 0, 0};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    // Refuses a gap such as "59::15" and a sign inside the angle.
    if (part.empty() || part.front() == '-' || part.front() == '+') {
      *why = "expected degrees, minutes and seconds";
      return std::nullopt;
    }
    const auto number = parse_number(part, why);
    if (!number) return std::nullopt;
    value[k] = *number;
    const bool last = k + 1 == parts.size();
    // "59:30.5" is accepted as 214230 seconds, "59.5:30" is refused.
    if (!last && value[k] != std::floor(value[k])) {
      *why = "only the last of degrees, minutes and seconds may have decimals";
      return std::nullopt;
    }
    if (k > 0 && value[k] >= 60) {
      *why = k == 1 ? "minutes must be below 60" : "seconds must be below 60";
      return std::nullopt;
    }
  }
  const double seconds = value[0] * 3600 + value[1] * 60 + value[2];
  return negative ? -seconds : seconds;
}

}  // namespace

std::optional<double> parse_angle(std::string_view field, AngleUnit unit, std::string* why) {
  if (looks_like_dms(field)) return parse_dms(field, why);
  const auto number = parse_number(field, why);
  if (!number) return std::nullopt;
  const double seconds = unit == AngleUnit::Seconds ? *number : *number * 3600;
  // A finite number of degrees can still overflow when multiplied by 3600, for example 1e308.
  if (!std::isfinite(seconds)) {
    *why = "angle too large";
    return std::nullopt;
  }
  return seconds;
}

// A value that rounds to zero is written without a sign ("0.000", not
// "-0.000").
static std::string unsigned_zero(std::string text) {
  // Without a digit from 1 to 9 the text is zero as written; "-0.001" keeps its sign.
  if (!text.empty() && text.front() == '-' && text.find_first_of("123456789") == std::string::npos)
    text.erase(0, 1);
  return text;
}

// The number written with a fixed count of decimals, in full however many
// digits it has before the point (a double reaches 309).
static std::string fixed(double value, int decimals) {
  // The first call only measures; the second writes the text, its terminator falling on the
  // string's own.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  return unsigned_zero(std::move(text));
}

std::string format_metres(double value) { return fixed(value, 3); }

std::string format_angle(double seconds, AngleUnit unit, const Api& api) {
  switch (unit) {
    case AngleUnit::Degrees: return fixed(seconds / 3600, 9);
    case AngleUnit::Seconds: return fixed(seconds, 5);
    case AngleUnit::Dms: break;
  }
  // grmise is meant for angles whose degrees fit in 16 bits.
  const double magnitude = std::fabs(seconds);
  // Larger angles fall back to decimal degrees. The negated test sends NaN the same way, before
  // grmise sees it.
  if (!(magnitude < 32767.0 * 3600)) return fixed(seconds / 3600, 9);
  // The magnitude is split and the sign written in front, so that a negative
  // angle gets the same carry of 59.99995" into the next minute.
  int16_t degrees = 0, minutes = 0;
  double secs = 0;
  api.grmise(&magnitude, &degrees, &minutes, &secs);
  char text[48];  // at most "-32767d59'59.99999\"" with a 16-bit degree count
  // Width 8 with five decimals pads seconds to two whole digits: 5.25 becomes 05.25000.
  std::snprintf(text, sizeof text, "%s%dd%02d'%08.5f\"", seconds < 0 ? "-" : "",
                static_cast<int>(degrees), static_cast<int>(minutes), secs);
  return unsigned_zero(text);
}

// Text longer than the width is returned whole, never cut. The width counts bytes.
std::string pad(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace fylktrans
