/*
 * Counts data lines in a text file until an end mark. The header fixes which field holds the
 * northing, so it is read first; as_read then trims each line and field picks the number to test.
 * Both return views into the one line buffer, valid until the next getline.
 */
#include "extra_points_count.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace fylktrans {
namespace {

constexpr std::size_t kLineLength = 95;
constexpr char kCtrlZ = 26;
// As a double this is about 0.00100000005, so a northing written 0.001 also ends the count.
constexpr double kEndNorthing = static_cast<double>(0.001f);

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// The line as the reader sees it: its first 95 characters, a CR that ends
// the line dropped, trailing blanks dropped.
std::string_view as_read(std::string& line) {
  if (line.size() <= kLineLength && !line.empty() && line.back() == '\r') line.pop_back();
  std::string_view text(line.data(), std::min(line.size(), kLineLength));
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The field of the EUREF89 northing: 0-based index among the runs.
std::optional<std::size_t> northing_field(std::string_view header) {
  // Tested first because P,N,E also ends with N,E, which would give field 0.
  if (header.ends_with("P,N,E")) return 1;
  if (header.ends_with("N,E,P") || header.ends_with("N,E")) return 0;
  return std::nullopt;
}

std::string_view field(std::string_view text, std::size_t index) {
  std::size_t i = 0;
  for (std::size_t k = 0;; ++k) {
    while (i < text.size() && is_separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    // Past the last run this is empty, which strtod reads as 0, ending the count.
    if (k == index || start == text.size()) return text.substr(start, std::min<std::size_t>(i - start, 15));
  }
}

}  // namespace

std::optional<std::size_t> count_extra_points(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto northing = northing_field(as_read(line));
  if (!northing) return 0;
  std::size_t count = 0;
  while (std::getline(in, line)) {
    const std::string_view text = as_read(line);
    // Comes before the length test, which would otherwise skip a lone Ctrl-Z and read on.
    if (!text.empty() && text.back() == kCtrlZ) break;
    if (text.size() <= 1 || is_separator(text[0])) continue;
    std::string number(field(text, *northing));
    // strtod stops at a D, so 6.5D6 would read as 6.5.
    for (char& c : number)
      if (c == 'D' || c == 'd') c = 'E';
    if (std::fabs(std::strtod(number.c_str(), nullptr)) < kEndNorthing) break;
    ++count;
  }
  return count;
}

}  // namespace fylktrans
