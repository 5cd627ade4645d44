// gtx2luv: writes a height grid file for the library's height model (the
// format of LUVREF96.BIN) from a GTX grid.
//
//   gtx2luv [--area SOUTH,NORTH,WEST,EAST] [--big-endian | --little-endian]
//           [--nodata VALUE] INPUT.gtx OUTPUT
//
// Example, the default grid shipped in data/:
//   gtx2luv --area 57,64,3,13 /usr/share/proj/egm96_15.gtx data/LUVREF96.BIN
//
// `gtx2luv --help` prints the manual page's synopsis and options.
//
// Exit status 0 on success, 1 on a bad input file or failed write, 2 on bad
// arguments (an output that is not a regular file among them); the reason
// goes to standard error.  The output is replaced only by a complete,
// checked file: a failed run leaves it as it was.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gtx_grid.hpp"
#include "gtx2luv_help.hpp"  // from the manual page gtx2luv.1

namespace {

bool parse_number(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool parse_area(std::string_view text, gtx2luv::Area& area) {
  double v[4];
  for (int k = 0; k < 4; ++k) {
    const std::size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (k == 3)) return false;
    if (!parse_number(text.substr(0, comma), v[k])) return false;
    if (k < 3) text.remove_prefix(comma + 1);
  }
  for (const double x : v)
    if (!std::isfinite(x)) return false;
  if (!(v[0] < v[1]) || !(v[2] < v[3])) return false;
  area = {v[0], v[1], v[2], v[3]};
  return true;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "gtx2luv: %s (see gtx2luv --help)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  gtx2luv::ConvertOptions options;
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      std::fputs(gtx2luv::help::kHelp, stdout);
      return 0;
    }
    if (arg == "--big-endian") {
      options.big_endian = true;
    } else if (arg == "--little-endian") {
      options.big_endian = false;
    } else if (arg == "--area" || arg == "--nodata") {
      if (k + 1 >= argc) return usage_error(std::string(arg) + " needs a value");
      const std::string_view value = argv[++k];
      if (arg == "--area") {
        gtx2luv::Area area{};
        if (!parse_area(value, area))
          return usage_error("--area wants SOUTH,NORTH,WEST,EAST in degrees with south < north and "
                             "west < east, not '" + std::string(value) + "'");
        options.area = area;
      } else {
        double nodata = 0;
        if (!parse_number(value, nodata))
          return usage_error("--nodata wants a number, not '" + std::string(value) + "'");
        options.extra_nodata = nodata;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + std::string(arg));
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.size() != 2) return usage_error("give one input and one output file");

  try {
    const gtx2luv::ConvertSummary s = gtx2luv::convert(files[0], files[1], options);
    std::printf(
        "gtx2luv: wrote %s: %d rows x %d columns, latitude %.10g..%.10g, longitude "
        "%.10g..%.10g, spacing %.10g x %.10g degrees, %s, %lld nodes without data\n",
        files[1].c_str(), s.nrows, s.ncols, s.header.x_min, s.header.x_max, s.header.y_min,
        s.header.y_max, s.header.x_step, s.header.y_step,
        options.big_endian ? "big-endian" : "little-endian",
        static_cast<long long>(s.nodata_nodes));
  } catch (const gtx2luv::GtxUsageError& e) {
    std::fprintf(stderr, "gtx2luv: %s\n", e.what());
    return 2;
  } catch (const gtx2luv::GtxError& e) {
    std::fprintf(stderr, "gtx2luv: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gtx2luv: %s\n", e.what());
    return 1;
  }
  return 0;
}
