// The converter fylktrans run as a user runs it: its output for the example
// file and for every pair of Tavi codes and system types is compared with the
// library called directly; bad lines and bad arguments give clear messages
// and the documented exit status; the small services print what the library
// returns.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "fylk_versions.h"
#include "loaded_library.hpp"
#include "program_run.hpp"

namespace fylktest {
namespace {

namespace fs = std::filesystem;

// ---- Running the converter -----------------------------------------------

// Runs the converter in the scratch folder, where no lutrfnor.ini of the
// build tree is seen, with input as its standard input, or the file
// stdin_file (relative to the scratch folder) when one is given.
Outcome run(const std::vector<std::string>& args, const std::string& input = "",
            const std::string& stdin_file = "") {
  // Leaving out .folder makes run_program use scratch() as the working folder. An empty stdin_file
  // has to stay empty instead of becoming the bare folder path, because run_program takes a
  // non-empty value as the input file and then ignores input. So "s.txt" is read from scratch() +
  // "/s.txt", while "" sends the text in input. The two variables are removed so that the caller's
  // environment does not choose the library or the data.
  return run_program({.program = FYLKTRANS_PATH,
                      .args = args,
                      .input = input,
                      .stdin_file = stdin_file.empty() ? "" : scratch() + "/" + stdin_file,
                      .unset_env = {"FYLK_LIBRARY_DIR", "FYLK_DATA_DIR"}});
}

// Splits at LF only, so a CR stays at the end of its line. A final LF adds no empty entry, but
// blank lines in the middle are kept: "a\n\nb\n" gives "a", "" and "b". The tests rely on this
// when they pair output lines with input lines by index.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The whitespace-separated fields of a line before its first '#'.
std::vector<std::string> fields(const std::string& line) {
  // Without a '#', find returns npos and substr takes the whole line. A comment line gives no
  // fields at all, which is how example_lines tells it from a data line. Commas do not separate
  // here, so a comma-joined list of names counts as one field.
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> result;
  for (std::string f; in >> f;) result.push_back(f);
  return result;
}

// Returns the trailing comment with its '#', or an empty string when there is none. The converter
// writes the explanation of a failure there, for example "# 19: source coordinates ...", which
// fields cuts off.
std::string after_hash(const std::string& line) {
  const auto hash = line.find('#');
  return hash == std::string::npos ? "" : line.substr(hash);
}

// Formats as the converter does for ordinary coordinates, so expected and printed fields can be
// compared as text: fixed(120.5, 3) gives "120.500". The buffer holds 63 characters, and a longer
// number would be cut; the tests of very large values therefore compare numbers instead.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// 17 significant digits are enough to read a double back unchanged. The converter therefore parses
// the very value that the test hands to the library, and a difference in the output cannot come
// from rounded input.
std::string exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Gives the word that --basis takes, which differs from the library name given by
// LoadedLibrary::name: Basis::Old is "old" here and "fylkold" there.
const char* basis_option(Basis b) { return b == Basis::Old ? "old" : "renovated"; }

std::string example_file() { return source_dir() + "/examples/points-axis1.txt"; }

// The shipped height grid of the source tree.
std::string shipped_grid() { return source_dir() + "/data/LUVREF96.BIN"; }

// ---- What the library says directly ----------------------------------------

struct Direct {
  // Coordinates in the library's own units: metres, or seconds of arc for geographic systems.
  double n = 0, e = 0, h = 0;
  // Zero or a negative number is a converted point; a positive number is a failure. Codes from 200
  // up are failures that still deliver coordinates, see expected_fields.
  int code = 0;
  // Filled by geo alone; tavi leaves it at 0.
  int zone = 0;
  // Number of common points reported by TaviTrans2; it stays -1 when tavi was not asked for them.
  int32_t count = -1;
  std::vector<std::string> names;
};

// Converts one point by calling the library, to give the result that the converter's line is
// checked against. With common_points it calls TaviTrans2, which also reports the number and names
// of the common points used; otherwise it calls TaviTrans. The entry points take pointers to
// 16-bit codes, hence the local copies of from and to.
Direct tavi(const LoadedLibrary& lib, int from, double n, double e, double h, int to,
            bool common_points = false) {
  Direct d;
  const auto f = static_cast<int16_t>(from), t = static_cast<int16_t>(to);
  int16_t error = 0;
  if (common_points) {
    int32_t status = 0;
    double p1 = 0, p2 = 0;
    char p3[8], names[160];
    // The names come back as fixed fields of 8 characters without terminators, 20 of them in 160
    // bytes. Filling the buffer with blanks first means that a field left unwritten is trimmed to
    // an empty name instead of giving stray bytes.
    std::memset(names, ' ', sizeof names);
    lib->TaviTrans2(&f, &n, &e, &h, &t, &d.n, &d.e, &d.h, &error, &status, &p1, &p2, p3,
                    &d.count, names);
    // The second limit keeps the reading inside the buffer if the count is above 20. Name k starts
    // at character 8 * k, so the third one (k = 2) takes characters 16 to 23.
    for (int32_t k = 0; k < d.count && k < 20; ++k) {
      std::string name(names + 8 * k, 8);
      // Cuts the padding: "X2" followed by six blanks becomes "X2". For a field of blanks only,
      // find_last_not_of returns npos, npos + 1 wraps to 0, and the whole name is erased.
      name.erase(name.find_last_not_of(' ') + 1);
      d.names.push_back(name);
    }
  } else {
    lib->TaviTrans(&f, &n, &e, &h, &t, &d.n, &d.e, &d.h, &error);
  }
  d.code = error;
  return d;
}

// The counterpart of tavi for systems named by type and zone. It keeps the code and also the zone
// the library settled on, which the converter prints when the zone was left open.
Direct geo(const LoadedLibrary& lib, int from_type, int from_zone, double n, double e, double h,
           int to_type, int to_zone) {
  Direct d;
  const auto ft = static_cast<int16_t>(from_type), fz = static_cast<int16_t>(from_zone);
  const auto tt = static_cast<int16_t>(to_type);
  // Not const, unlike the other arguments: GeoTrans can write the zone it chose back here, so
  // d.zone must be read after the call. A request for zone 0 may come back as 32, for example.
  auto tz = static_cast<int16_t>(to_zone);
  int16_t error = 0;
  lib->GeoTrans(&ft, &fz, &n, &e, &h, &tt, &tz, &d.n, &d.e, &d.h, &error);
  d.code = error;
  d.zone = tz;
  return d;
}

// The fields the converter prints for one result: coordinates ('*' for a
// failure without coordinates), the chosen zone when asked, the code.
std::vector<std::string> expected_fields(const Direct& d, bool geographic, bool zone_column,
                                         int angle_decimals = 5) {
  std::vector<std::string> f;
  // Codes 0, -1 and 273 come with coordinates, while 19 or 78 give three stars. A code of 200 or
  // more is thus printed with numbers although the run counts it as a failed point.
  const bool delivered = d.code <= 0 || d.code >= 200;
  if (delivered) {
    // The library delivers angles in seconds of arc and they are compared as they are, so a test
    // with a geographic target must also make the converter write seconds. Heights have three
    // decimals in either case.
    f.push_back(geographic ? fixed(d.n, angle_decimals) : fixed(d.n, 3));
    f.push_back(geographic ? fixed(d.e, angle_decimals) : fixed(d.e, 3));
    f.push_back(fixed(d.h, 3));
  } else {
    f.insert(f.end(), {"*", "*", "*"});
  }
  // The zone stands between the height and the code. A point delivered in zone 32 with code 0 ends
  // in "120.500", "32", "0"; without the column it ends in "120.500", "0".
  if (zone_column) f.push_back(std::to_string(d.zone));
  f.push_back(std::to_string(d.code));
  return f;
}

// ---- The example file ------------------------------------------------------

struct ExamplePoint {
  std::string label;
  double n, e, h;
};

// The example file's lines, with the point of each data line.
std::vector<std::pair<std::string, std::optional<ExamplePoint>>> example_lines() {
  // Holds one entry per line of the file, with no point for comments and blank lines, so index k
  // serves for the input line and for the converter's output line alike.
  std::vector<std::pair<std::string, std::optional<ExamplePoint>>> result;
  for (const auto& line : lines(read_file(example_file()))) {
    const auto f = fields(line);
    if (f.empty()) {
      result.emplace_back(line, std::nullopt);
    } else {
      EXPECT_EQ(f.size(), 4u) << line;
      result.emplace_back(line, ExamplePoint{f[0], std::stod(f[1]), std::stod(f[2]),
                                             std::stod(f[3])});
    }
  }
  return result;
}

// Carries nothing but the parameter, the deliverable under test. The suite is instantiated with
// both deliverables further down, and a TEST_P on this class runs once for each.
class ConverterByBasis : public testing::TestWithParam<Basis> {};

// Calls the library for each point of the example file and expects the converter's line to hold
// the same fields, label first. The codes returned by those calls also decide which exit status
// and summary are expected, so the test does not assume that every point succeeds.
TEST_P(ConverterByBasis, ExampleFileMatchesTheLibraryCalledDirectly) {
  LoadedLibrary lib(GetParam());
  const Outcome r = run({"--basis", basis_option(GetParam()), "--from", "1", "--to", "22",
                     example_file()});
  ASSERT_FALSE(r.signaled);
  const auto out = lines(r.out);
  const auto in = example_lines();
  ASSERT_EQ(out.size(), in.size()) << "one output line per input line";
  bool all_good = true;
  int points = 0;
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (!in[k].second) {
      EXPECT_EQ(out[k], in[k].first) << "comments and blank lines pass through";
      continue;
    }
    ++points;
    const ExamplePoint& p = *in[k].second;
    const Direct d = tavi(lib, 1, p.n, p.e, p.h, 22);
    // Negative codes count as success: they say how the result was found, as -1 does at an extra
    // common point.
    all_good &= d.code <= 0;
    std::vector<std::string> expected{p.label};
    const auto block = expected_fields(d, false, false);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(fields(out[k]), expected) << out[k];
    // A failed point explains its code after the '#', in the form "19: ...".
    if (d.code > 0) EXPECT_NE(after_hash(out[k]).find(std::to_string(d.code) + ": "), std::string::npos);
  }
  EXPECT_EQ(points, 14);
  EXPECT_EQ(r.status, all_good ? 0 : 1) << r.err;
  // When a point fails, only the start of the failure list is checked; a run without failures must
  // report all 14 points.
  EXPECT_NE(r.err.find(all_good ? "14 points converted, 0 failed" : "failed (code"),
            std::string::npos)
      << r.err;
}

// Runs both deliverables in one call and checks that each result line has the label once, then
// fylkold's four fields, then fylkren's four: nine fields in all. Each block is computed with its
// own loaded library.
TEST(Converter, ExampleFileSideBySide) {
  LoadedLibrary old_lib(Basis::Old), ren_lib(Basis::Renovated);
  const Outcome r = run({"--basis", "both", "--from", "1", "--to", "22", "--header", example_file()});
  ASSERT_FALSE(r.signaled);
  const auto out = lines(r.out);
  const auto in = example_lines();
  ASSERT_EQ(out.size(), in.size() + 1) << "the header line, then one line per input line";
  // The header begins with '#', and fields would return nothing for it; substr(1) drops that
  // character first.
  EXPECT_EQ(fields(out[0].substr(1)), (std::vector<std::string>{"N(fylkold)", "E(fylkold)", "H",
                                                                 "code", "N(fylkren)",
                                                                 "E(fylkren)", "H", "code"}));
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (!in[k].second) continue;
    const ExamplePoint& p = *in[k].second;
    std::vector<std::string> expected{p.label};
    for (const LoadedLibrary* lib : {&old_lib, &ren_lib}) {
      const auto block = expected_fields(tavi(*lib, 1, p.n, p.e, p.h, 22), false, false);
      expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(fields(out[k + 1]), expected) << out[k + 1];
  }
}

// With --label the header names the label column too and stays a comment.
TEST(Converter, HeaderWithLabelIsACommentNamingEveryColumn) {
  // The label is itself a number here. Without --label, 7 would be read as the northing and the
  // other values would move one place; with it, 7 must come back as the label in the first field.
  const Outcome r = run({"--header", "--label", "--from", "1", "--to", "22"},
                        "7 50157.292 -17879.711 12.4\n");
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.err;
  EXPECT_EQ(out[0].substr(0, 2), "# ");
  EXPECT_EQ(fields(out[0].substr(1)), (std::vector<std::string>{"label", "N", "E", "H", "code"}));
  EXPECT_EQ(fields(out[1]).front(), "7");
}

// Extra common points: the converter hands the file to EkstrapktOn exactly
// as a host does.
const char* const kExtraPoints =
    "EU89-UTM(Sone-32),NGO(Akse-1),P,N,E\n"
    "X1        6483496.700    310112.600     50157.292    -17879.711\n"
    "X2        6548842.300    344883.300    116969.672     13987.750\n"
    "X3        6614964.400    364492.800    183903.487     30657.606\n";

// With --common-points the line goes on after the code with the number of points and their names.
// The names are joined by commas without blanks, so fields returns them as one entry, in the order
// TaviTrans2 delivered them.
TEST(Converter, CommonPointsOfFylkold) {
  LoadedLibrary lib(Basis::Old);
  const Outcome r = run({"--from", "1", "--to", "22", "--common-points", example_file()});
  ASSERT_FALSE(r.signaled);
  const auto out = lines(r.out);
  const auto in = example_lines();
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (!in[k].second) continue;
    const ExamplePoint& p = *in[k].second;
    const Direct d = tavi(lib, 1, p.n, p.e, p.h, 22, true);
    ASSERT_EQ(d.count, 20) << p.label << ": the collocation's 20 nearest common points";
    std::vector<std::string> expected{p.label};
    const auto block = expected_fields(d, false, false);
    expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back(std::to_string(d.count));
    std::string joined;
    for (const auto& name : d.names) joined += (joined.empty() ? "" : ",") + name;
    expected.push_back(joined);
    EXPECT_EQ(fields(out[k]), expected) << out[k];
  }
}

TEST(Converter, BothWithExtraPointsTrailingFieldsAndCommonPoints) {
  // Side by side with extra points added, fylkold's count and names after
  // its code, fylkren's block after them, and every field after the height
  // passed through at the end of the line.
  const std::string points = scratch() + "/extra-points-both.txt";
  write_file(points, kExtraPoints);
  const std::string input = scratch() + "/trailing-fields.txt";
  // The lines vary on purpose: blanks or commas between the fields, two, one or no extra fields,
  // and no height in the last one. The array below states how each is to be read, with a missing
  // height as 0.
  write_file(input,
             "X2 116969.672 13987.750 412.6 bolt 1987\n"
             "# a comment\n"
             "Rv103,83619.478,-26409.945,3.1,cairn\n"
             "Rv110 172639.900 -3180.932\n");
  struct Line {
    std::string label;
    double n, e, h;
    std::vector<std::string> more;
  };
  const Line in[] = {{"X2", 116969.672, 13987.750, 412.6, {"bolt", "1987"}},
                     {"Rv103", 83619.478, -26409.945, 3.1, {"cairn"}},
                     {"Rv110", 172639.900, -3180.932, 0, {}}};
  LoadedLibrary old_lib(Basis::Old), ren_lib(Basis::Renovated);
  // Both libraries called directly must hold the same extra points as the converter, or the
  // expected values would come from the built-in points alone. Mode 1 is what the converter calls
  // "add".
  for (const LoadedLibrary* lib : {&old_lib, &ren_lib}) {
    const auto length = static_cast<int16_t>(points.size());
    const int16_t mode = 1;
    int16_t error = -1;
    (*lib)->EkstrapktOn(points.c_str(), &length, &mode, &error);
    ASSERT_EQ(error, 0);
  }
  // The status must be 0, so all three points convert in both deliverables and no line carries an
  // explanation.
  const Outcome r = run({"--basis", "both", "--from", "1", "--to", "22", "--common-points",
                         "--extra-points", points, "--extra-mode", "add", input});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  EXPECT_EQ(out[1], "# a comment");
  for (std::size_t k = 0; k < 3; ++k) {
    const Line& p = in[k];
    const Direct old_d = tavi(old_lib, 1, p.n, p.e, p.h, 22, true);
    const Direct ren_d = tavi(ren_lib, 1, p.n, p.e, p.h, 22);
    ASSERT_EQ(old_d.count, 20) << p.label;
    std::vector<std::string> expected{p.label};
    auto block = expected_fields(old_d, false, false);
    expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back("20");
    std::string joined;
    for (const auto& name : old_d.names) joined += (joined.empty() ? "" : ",") + name;
    expected.push_back(joined);
    block = expected_fields(ren_d, false, false);
    expected.insert(expected.end(), block.begin(), block.end());
    // The order of a line is label, fylkold's four fields, "20", the joined names, fylkren's four
    // fields, then the passed-through extras. For the first point the line ends with "bolt" and
    // "1987".
    expected.insert(expected.end(), p.more.begin(), p.more.end());
    EXPECT_EQ(fields(out[k == 0 ? 0 : k + 1]), expected) << out[k == 0 ? 0 : k + 1];
  }
  // At the extra point X2 itself fylkold's nearest common point is X2, and
  // fylkren takes its shift (class -1).
  EXPECT_EQ(tavi(old_lib, 1, 116969.672, 13987.750, 0, 22, true).names.front(), "X2");
  EXPECT_EQ(tavi(ren_lib, 1, 116969.672, 13987.750, 0, 22).code, -1);
  fs::remove(points);
  fs::remove(input);
}

// Gives the same extra points to the library through EkstrapktOn and to the converter through its
// options, in both modes, and compares the whole example file. A difference would show that the
// converter passes on the file or the mode wrongly.
TEST_P(ConverterByBasis, ExtraCommonPointsMatchTheLibrary) {
  const std::string file = scratch() + "/extra-points.txt";
  write_file(file, kExtraPoints);
  // Pairs the converter's word with the library's number for it. The library is loaded anew in
  // each round, so "replace" starts from a fresh state and not from the points added in the round
  // before.
  for (const auto& [mode, number] : {std::pair{"add", 1}, std::pair{"replace", 2}}) {
    LoadedLibrary lib(GetParam());
    const auto length = static_cast<int16_t>(file.size());
    const auto m = static_cast<int16_t>(number);
    // Starting from -1 makes the check below meaningful: 0 can only be there because the library
    // wrote it.
    int16_t error = -1;
    lib->EkstrapktOn(file.c_str(), &length, &m, &error);
    ASSERT_EQ(error, 0);
    const Outcome r = run({"--basis", basis_option(GetParam()), "--from", "1", "--to", "22",
                           "--extra-points", file, "--extra-mode", mode, example_file()});
    ASSERT_FALSE(r.signaled);
    const auto out = lines(r.out);
    const auto in = example_lines();
    ASSERT_EQ(out.size(), in.size()) << r.err;
    for (std::size_t k = 0; k < in.size(); ++k) {
      if (!in[k].second) continue;
      const ExamplePoint& p = *in[k].second;
      std::vector<std::string> expected{p.label};
      const auto block = expected_fields(tavi(lib, 1, p.n, p.e, p.h, 22), false, false);
      expected.insert(expected.end(), block.begin(), block.end());
      EXPECT_EQ(fields(out[k]), expected) << mode << ": " << out[k];
    }
  }
  fs::remove(file);
}

// The file exists and can be read, but its first line names neither zone nor axis. The set-up has
// to fail with status 2 and the library's code 65 in the message, and the empty output shows that
// no point was converted first.
TEST(Converter, UnusableExtraPointsFileStopsBeforeConverting) {
  const std::string file = scratch() + "/bad-extra-points.txt";
  write_file(file, "no zone or axis here, P,N,E\nX1 1 2 3 4\n");
  const Outcome r = run({"--from", "1", "--to", "22", "--extra-points", file, example_file()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("fylktrans: extra points " + file + ": 65: no zone (SONE) or axis (AKSE)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  fs::remove(file);
}

// ---- Every pair of systems --------------------------------------------------

// One position near 59 N, 6 E in every Tavi system (approximate: the test
// compares the converter with the library on the same input, whatever the
// library makes of it; far axes put it out of their range).
struct TaviInput {
  int code;
  double n, e;  // metres, or seconds of arc
};
const TaviInput kTaviInputs[] = {
    {1, 111298.138, -2979.831},      {2, 113742.854, -137058.456},
    {3, 120871.338, -271030.209},    {4, 133714.567, -414332.828},
    {5, 162322.989, -623791.258},    {6, 206857.390, -850856.483},
    {7, 265409.346, -1075838.716},   {8, 341457.415, -1307273.942},
    {9, 212397.48, -16986.66},       {21, 6543920.334, 672319.964},
    {22, 6543920.334, 327680.036},   {23, 6574904.395, -16066.614},
    {24, 6637067.508, -357078.909},  {25, 6730774.402, -693352.819},
    {26, 6856506.870, -1022615.434}, {31, 6544041.500, 672905.234},
    {32, 6543989.912, 328243.146},   {33, 6574924.055, -15528.630},
    {34, 6637038.638, -356569.146},  {35, 6730698.211, -692874.657},
    {36, 6856384.517, -1022172.679}, {50, 212398.2, 21636.0},
    {53, 111300.0, -2980.0},         {54, 113745.0, -137060.0},
    {84, 212400.0, 21600.0},
};

// Targets whose coordinates are angles and are therefore printed with five decimals when written
// in seconds. A geographic code added to kTaviInputs must be added here too, or its fields are
// expected with three decimals.
bool geographic_code(int code) { return code == 9 || code == 50 || code == 84; }

using TaviParam = std::tuple<Basis, int>;
// The second parameter is an index into kTaviInputs, not a Tavi code; the codes have gaps, and the
// index works with testing::Range.
class EveryTaviPair : public testing::TestWithParam<TaviParam> {};

// One test takes one source system and converts its point to every system in the table, itself
// included. With 25 entries and two deliverables that makes 1250 runs of the converter. Far
// targets may well fail; then the stars, the code and exit status 1 must agree with the library's
// answer.
TEST_P(EveryTaviPair, MatchesTheLibraryCalledDirectly) {
  const auto [basis, index] = GetParam();
  const TaviInput& from = kTaviInputs[index];
  LoadedLibrary lib(basis);
  const double h = 120.5;
  const std::string input = exact(from.n) + " " + exact(from.e) + " " + exact(h) + "\n";
  for (const TaviInput& to : kTaviInputs) {
    // --angles sec sets the unit for reading and for writing, which matches both the table and the
    // values the library returns. Metric systems are not affected by it.
    const Outcome r = run({"--basis", basis_option(basis), "--from", std::to_string(from.code),
                       "--to", std::to_string(to.code), "--angles", "sec"},
                      input);
    ASSERT_FALSE(r.signaled);
    const Direct d = tavi(lib, from.code, from.n, from.e, h, to.code);
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 1u) << from.code << " -> " << to.code << "\n" << r.err;
    EXPECT_EQ(fields(out[0]), expected_fields(d, geographic_code(to.code), false))
        << from.code << " -> " << to.code << ": " << out[0];
    EXPECT_EQ(r.status, d.code > 0 ? 1 : 0) << from.code << " -> " << to.code;
  }
}

INSTANTIATE_TEST_SUITE_P(, EveryTaviPair,
                         testing::Combine(testing::ValuesIn(kBothBases),
                                          testing::Range(0, static_cast<int>(std::size(kTaviInputs)))),
                         [](const auto& info) {
                           // Gives test names such as "fylkold_from22". Names must be unique
                           // within a suite, which holds because each Tavi code occurs once in the
                           // table.
                           return std::string(LoadedLibrary::name(std::get<0>(info.param))) +
                                  "_from" +
                                  std::to_string(kTaviInputs[std::get<1>(info.param)].code);
                         });

// A source point for conversion by type. The zone is 0 for types without zones. Geographic types
// give seconds of arc, and type 8 gives three geocentric coordinates in metres, so its h is not a
// height.
struct TypeInput {
  int type, zone;
  double n, e, h;
};
const TypeInput kTypeSources[] = {
    {2, 0, 212398.2, 21636.0, 120.5},        {3, 32, 6543989.912, 328243.146, 120.5},
    {4, 1, 111298.138, -2979.831, 120.5},    {4, 2, 113742.854, -137058.456, 120.5},
    {5, 0, 212397.48, -16986.66, 120.5},     {6, 0, 212400.0, 21600.0, 120.5},
    {7, 32, 6543920.334, 327680.036, 120.5}, {7, 31, 6543920.334, 672319.964, 120.5},
    {8, 0, 3275103.406, 344227.239, 5444021.921},
    {10, 1, 111300.0, -2980.0, 120.5},       {10, 2, 113745.0, -137060.0, 120.5},
};
// Targets as type and zone. For a type with zones, 0 (and -1 for type 10) leaves the choice to the
// library, and the converter then prints the chosen zone as a column of its own.
const std::pair<int, int> kTypeTargets[] = {{2, 0},  {3, 0},  {3, 32}, {4, 0},  {4, 1},
                                            {4, 2},  {5, 0},  {6, 0},  {7, 0},  {7, 32},
                                            {7, 33}, {8, 0},  {10, 0}, {10, -1}, {10, 1},
                                            {10, 2}};

// Plays the part of geographic_code for system types: these three are printed as angles, the
// others in metres.
bool geographic_type(int type) { return type == 2 || type == 5 || type == 6; }

using TypeParam = std::tuple<Basis, int>;
// The second parameter is an index into kTypeSources.
class EveryTypePair : public testing::TestWithParam<TypeParam> {};

TEST_P(EveryTypePair, MatchesTheLibraryCalledDirectly) {
  const auto [basis, index] = GetParam();
  const TypeInput& from = kTypeSources[index];
  LoadedLibrary lib(basis);
  const std::string grid = shipped_grid();
  const std::vector<std::string> height_args = {"--height-model", grid};
  {
    // Paths go to the library as a pointer and a 16-bit length. The library loaded here and the
    // converter, through --height-model, must use the same grid; otherwise conversions that need
    // the height model would differ for that reason alone.
    const auto length = static_cast<int16_t>(grid.size());
    int16_t error = 0;
    lib->InitLuTrans(grid.c_str(), &length, &error);
    ASSERT_EQ(error, 0) << grid;
  }
  const std::string input = exact(from.n) + " " + exact(from.e) + " " + exact(from.h) + "\n";
  for (const auto& [type, zone] : kTypeTargets) {
    const std::string pair = std::to_string(from.type) + ":" + std::to_string(from.zone) +
                             " -> " + std::to_string(type) + ":" + std::to_string(zone);
    std::vector<std::string> args{"--basis", basis_option(basis), "--from-type",
                                  std::to_string(from.type) + ":" + std::to_string(from.zone),
                                  "--to-type", std::to_string(type) + ":" + std::to_string(zone),
                                  "--angles", "sec", "--quiet"};
    args.insert(args.end(), height_args.begin(), height_args.end());
    const Outcome r = run(args, input);
    ASSERT_FALSE(r.signaled) << pair;
    const Direct d = geo(lib, from.type, from.zone, from.n, from.e, from.h, type, zone);
    // The column appears only when a type with zones was asked for without fixing the zone: 7:0
    // prints the chosen zone, 7:32 does not, and 8:0 does not because type 8 has no zones.
    const bool zone_column = (type == 3 || type == 4 || type == 7 || type == 10) && zone <= 0;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 1u) << pair << "\n" << r.err;
    EXPECT_EQ(fields(out[0]), expected_fields(d, geographic_type(type), zone_column))
        << pair << ": " << out[0];
    EXPECT_EQ(r.status, d.code > 0 ? 1 : 0) << pair;
  }
}

INSTANTIATE_TEST_SUITE_P(, EveryTypePair,
                         testing::Combine(testing::ValuesIn(kBothBases),
                                          testing::Range(0, static_cast<int>(std::size(kTypeSources)))),
                         [](const auto& info) {
                           const TypeInput& t = kTypeSources[std::get<1>(info.param)];
                           // Gives names such as "fylkren_from4_1". Type alone would not be
                           // unique, since types 4, 7 and 10 occur twice. Source zones here are
                           // not negative, so no minus sign gets into the name, which GoogleTest
                           // would not accept.
                           return std::string(LoadedLibrary::name(std::get<0>(info.param))) +
                                  "_from" + std::to_string(t.type) + "_" + std::to_string(t.zone);
                         });

// ---- Reading and writing the text --------------------------------------------

// Equal Tavi codes copy the input, so these cases test the reading and the
// formatting alone.
struct TextCase {
  // Options of the run; each case is a separate run with a single line of input.
  std::vector<std::string> args;
  const char* input;
  const char* output;  // the whole line
};
const TextCase kTextCases[] = {
    {{"--from", "84", "--to", "84"}, "59.5 6.25", "   59.500000000     6.250000000      0.000    0"},
    {{"--from", "84", "--to", "84"}, "59.5,6.25,,3", "   59.500000000     6.250000000      3.000    0"},
    {{"--from", "84", "--to", "84"}, "59.5\t6.25 3\r", "   59.500000000     6.250000000      3.000    0"},
    {{"--from", "84", "--to", "84", "--out-angles", "sec"}, "59:30:15.25 6d05'30\" 7",
     "   214215.25000     21930.00000      7.000    0"},
    {{"--from", "84", "--to", "84", "--out-angles", "sec"}, "-0:30 -6\xC2\xB0" "05'30\"",
     "    -1800.00000    -21930.00000      0.000    0"},
    {{"--from", "84", "--to", "84", "--angles", "sec"}, "214215.25 21930",
     "   214215.25000     21930.00000      0.000    0"},
    {{"--from", "84", "--to", "84"}, "Rv1 59.5 6.25 3 more1 more2 # note",
     "Rv1    59.500000000     6.250000000      3.000    0 more1 more2  # note"},
    {{"--from", "84", "--to", "84", "--label"}, "101 59.5 6.25",
     "101    59.500000000     6.250000000      0.000    0"},
    {{"--from", "1", "--to", "1"}, "-17879.7114 50157.2925 12.4",
     "    -17879.711      50157.293     12.400    0"},
    {{"--from", "1", "--to", "1", "--en"}, "50157.2925 -17879.7114",
     "     50157.293     -17879.711      0.000    0"},
    {{"--from", "1", "--to", "1"}, "# a comment", "# a comment"},
    {{"--from", "1", "--to", "1"}, "-0.0004 -0.0001 -0.0002",
     "         0.000          0.000      0.000    0"},
    {{"--from", "84", "--to", "84"}, "-0.0000000001 -0.0000000002",
     "    0.000000000     0.000000000      0.000    0"},
    {{"--from", "1", "--to", "1"}, "   ", "   "},
    {{"--from-type", "8", "--to-type", "8"}, "3275103.4061 344227.2394 5444021.9215",
     "   3275103.406     344227.239    5444021.922    0"},
};

TEST(Converter, ReadsAndWritesTheText) {
  for (const TextCase& c : kTextCases) {
    const Outcome r = run(c.args, std::string(c.input) + "\n");
    EXPECT_EQ(r.status, 0) << c.input << "\n" << r.err;
    // Compares the complete output, so a changed column width, a missing blank or a second line
    // fails as well as a wrong number.
    EXPECT_EQ(r.out, std::string(c.output) + "\n") << c.input;
  }
}

// Every value the library delivers is printed in full, whatever its size (a
// double has up to 309 digits before the point); what no system can hold is
// refused by the library, so the converter prints '*' and the code.  Equal
// systems copy their input, which shows the printing of the largest values.
struct LargeValueCase {
  const char* what;
  std::vector<std::string> args;
  const char* input;
  // 0 when the values must be printed; otherwise the library's code for refusing the point, to be
  // shown after three stars.
  int code;
  std::vector<double> printed;  // the values of the coordinate fields (code 0)
};
// The first five cases copy their input, so a wrong digit can only come from reading, unit
// conversion or printing. The others really transform and must be refused: with 19 when the source
// is axis 1, with 78 when it is the local plane system.
const LargeValueCase kLargeValueCases[] = {
    {"heights and coordinates of 1e300 copied", {"--from", "1", "--to", "1"},
     "-1.5e200 1e300 1e300", 0, {-1.5e200, 1e300, 1e300}},
    {"largest double", {"--from", "1", "--to", "1"}, "1.7976931348623157e308 0 0", 0,
     {1.7976931348623157e308, 0, 0}},
    {"degrees of 1e85 and 2e290", {"--from", "84", "--to", "84"}, "1e85 -2e290 5", 0,
     {1e85, -2e290, 5}},
    {"seconds of 1e300", {"--from", "84", "--to", "84", "--angles", "sec"}, "1e300 7 0", 0,
     {1e300, 7, 0}},
    {"degrees, minutes and seconds beyond 16-bit degrees",
     {"--from", "84", "--to", "84", "--angles", "dms"}, "1e100 -1e90 0", 0, {1e100, -1e90, 0}},
    {"height 1e300, axis 1 to the local plane", {"--from", "1", "--to", "53"},
     "50157.292 -17879.711 1e300", 19, {}},
    {"northing 1e12, axis 1 to the local plane", {"--from", "1", "--to", "53"}, "1e12 0 0", 19, {}},
    {"northing 1e12, axis 1 to UTM", {"--from", "1", "--to", "22"}, "1e12 0 0", 19, {}},
    {"local plane height 1e300 to axis 1", {"--from", "53", "--to", "1"},
     "466705.373 -48153.626 1e300", 78, {}},
    {"local plane easting 1e11 to axis 1", {"--from", "53", "--to", "1"}, "466705.373 1e11 0", 78,
     {}},
};

TEST(Converter, EveryDeliveredValueIsPrintedInFullOrRefused) {
  for (const LargeValueCase& c : kLargeValueCases) {
    SCOPED_TRACE(c.what);
    const Outcome r = run(c.args, std::string(c.input) + "\n");
    EXPECT_EQ(r.status, c.code == 0 ? 0 : 1) << r.err;
    // Works on the whole output because it is one line. The size check after it guards the
    // indexing of f[0] to f[3].
    const auto f = fields(r.out);
    ASSERT_EQ(f.size(), 4u) << r.out;
    EXPECT_EQ(f[3], std::to_string(c.code)) << r.out;
    if (c.code != 0) {
      EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 3),
                (std::vector<std::string>{"*", "*", "*"}));
      EXPECT_NE(after_hash(r.out).find("# " + std::to_string(c.code) + ": "), std::string::npos);
      continue;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      // Plain fixed notation with every digit: no exponent, no cut.
      EXPECT_EQ(f[k].find_first_of("eE"), std::string::npos) << f[k];
      const double v = std::strtod(f[k].c_str(), nullptr);
      // The tolerance is relative, a few units in the last place of a double, because angles can
      // lose the last bit when changed to seconds and back. For an expected value of 0 it is 0, so
      // that field must match exactly.
      EXPECT_NEAR(v, c.printed[k], std::fabs(c.printed[k]) * 1e-15) << f[k];
    }
  }
}

TEST(Converter, ByteOrderMarkOfTheFirstLineIsDropped) {
  // Left in place, the three bytes would stick to 59.5 and it would no longer read as a number.
  // The literal is split after \xBF because a hexadecimal escape takes every hex digit that
  // follows and would swallow "59".
  const Outcome r = run({"--from", "84", "--to", "84"}, "\xEF\xBB\xBF" "59.5 6.25\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "   59.500000000     6.250000000      0.000    0\n");
}

// Compares the converter's angles in degrees, minutes and seconds with those built from the
// library's grmise. Each angle is sent as the latitude and its negative as the longitude, so both
// signs of every value are covered.
TEST(Converter, DegreesMinutesSecondsThroughGrmise) {
  LoadedLibrary lib(Basis::Old);
  // -1800 has zero whole degrees, so its sign cannot be carried by the degrees. 21599.999999 lies
  // just below six degrees, where rounding the seconds to five decimals comes close to a full
  // minute.
  const double angles[] = {214215.25, -1800.0, 21599.999999, 0.0, 36.5};
  std::string input;
  for (const double a : angles) input += exact(a) + " " + exact(-a) + "\n";
  const Outcome r = run({"--from", "84", "--to", "84", "--in-angles", "sec", "--out-angles", "dms"},
                    input);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), std::size(angles));
  // grmise gets the magnitude, and the sign is written in front of the result. 214215.25 gives
  // 59d30'15.25000" and -1800 gives -0d30'00.00000". The negative of 0.0 is not below zero and so
  // has no sign. The width 08 pads the seconds with zeros to two digits before the point.
  auto dms = [&](double a) {
    const double magnitude = std::fabs(a);
    int16_t d = 0, m = 0;
    double s = 0;
    lib->grmise(&magnitude, &d, &m, &s);
    char text[64];
    std::snprintf(text, sizeof text, "%s%dd%02d'%08.5f\"", a < 0 ? "-" : "", d, m, s);
    return std::string(text);
  };
  for (std::size_t k = 0; k < std::size(angles); ++k) {
    EXPECT_EQ(fields(out[k]), (std::vector<std::string>{dms(angles[k]), dms(-angles[k]), "0.000",
                                                         "0"}))
        << out[k];
  }
}

// ---- Bad input ------------------------------------------------------------------

struct BadLine {
  const char* line;
  const char* message;
};
// "Rv1 1" and "- 1" start with something that is no number, which is taken as a label and leaves
// one coordinate. "101A" begins with a digit and is reported as a bad northing instead. Numbers
// too large for a double are told apart from words and from nan or inf.
const BadLine kBadLines[] = {
    {"1", "expected two coordinates, found 1 field"},
    {"Rv1 1", "expected two coordinates, found 1 field"},
    {"1 2 x", "field 3 (height): expected a number, found \"x\""},
    {"1 abc", "field 2 (easting): expected a number, found \"abc\""},
    {"nan 1", "field 1 (northing): not a finite number"},
    {"1 inf", "field 2 (easting): not a finite number"},
    {"1e999 2", "field 1 (northing): number out of range"},
    {"1 2 -1e400", "field 3 (height): number out of range"},
    {"1.2.3 4", "field 1 (northing): expected a number"},
    {"101A 2 3", "field 1 (northing): expected a number, found \"101A\""},
    {"- 1", "expected two coordinates, found 1 field"},
};

TEST(Converter, UnreadableLinesAreReportedWithTheirNumber) {
  std::string input = "# header\n";
  for (const BadLine& b : kBadLines) input += std::string(b.line) + "\n";
  input += "-17879.711 50157.292\n";
  const Outcome r = run({"--from", "1", "--to", "1"}, input);
  ASSERT_FALSE(r.signaled);
  EXPECT_EQ(r.status, 1);
  const auto out = lines(r.out);
  // Each input line is answered, readable or not: the header, the 11 bad lines and the good one
  // give 13 lines.
  ASSERT_EQ(out.size(), std::size(kBadLines) + 2);
  for (std::size_t k = 0; k < std::size(kBadLines); ++k) {
    const std::string where = "fylktrans: <stdin>:" + std::to_string(k + 2) + ": ";
    EXPECT_NE(r.err.find(where + kBadLines[k].message), std::string::npos)
        << kBadLines[k].line << "\n" << r.err;
    EXPECT_NE(out[k + 1].find("# unreadable: "), std::string::npos) << out[k + 1];
    // An unreadable line never reached the library and so has no code; the code column holds "-"
    // instead.
    EXPECT_EQ(fields(out[k + 1]).back(), "-") << out[k + 1];
  }
  EXPECT_EQ(fields(out.back()).back(), "0") << "the good line after them is converted";
  EXPECT_NE(r.err.find("1 point converted, 0 failed, " + std::to_string(std::size(kBadLines)) +
                       " unreadable lines"),
            std::string::npos)
      << r.err;
}

TEST(Converter, BadAnglesAreReported) {
  // Minutes and seconds stop below 60, decimals are allowed in the last part only, there are at
  // most three parts, and a sign may not stand inside the angle. The last case has a good
  // latitude, to check that the message names the second field.
  const BadLine cases[] = {
      {"59:60:00 6", "field 1 (latitude): minutes must be below 60"},
      {"59:30:60 6", "field 1 (latitude): seconds must be below 60"},
      {"59.5:30 6", "field 1 (latitude): only the last of degrees, minutes and seconds may have decimals"},
      {"59:30:10:5 6", "field 1 (latitude): expected degrees, minutes and seconds"},
      {"59:-30 6", "field 1 (latitude): expected degrees, minutes and seconds"},
      {"59 6:x", "field 2 (longitude): expected a number"},
  };
  std::string input;
  for (const BadLine& b : cases) input += std::string(b.line) + "\n";
  const Outcome r = run({"--from", "84", "--to", "84"}, input);
  EXPECT_EQ(r.status, 1);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    // There is no header line here, so case k is on input line k + 1.
    EXPECT_NE(r.err.find("<stdin>:" + std::to_string(k + 1) + ": " + cases[k].message),
              std::string::npos)
        << cases[k].line << "\n" << r.err;
  }
}

TEST(Converter, FailedPointsAreCountedByCode) {
  // Axis 1 accepts northings up to 816 km and eastings from -120 km.
  const Outcome r = run({"--from-type", "4:1", "--to-type", "4:2"},
                    "P1 900000 0 0\nP2 0 -200000 0\nP3 -17879.711 50157.292 1e6\n");
  ASSERT_FALSE(r.signaled);
  EXPECT_EQ(r.status, 1);
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u);
  for (const auto& line : out) {
    const auto f = fields(line);
    // Skips the label in f[0] and compares the rest: three stars and the code.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 1, f.end()),
              (std::vector<std::string>{"*", "*", "*", "19"}))
        << line;
    EXPECT_NE(after_hash(line).find("19: source coordinates outside the range"),
              std::string::npos)
        << line;
  }
  EXPECT_NE(r.err.find("0 points converted, 3 failed (code 19: 3)"), std::string::npos) << r.err;
}

TEST(Converter, FailedHeightLookupDeliversCoordinatesAndCountsAsFailed) {
  // A file that opens but is no height grid: every lookup fails with 73.
  const std::string grid = scratch() + "/not-a-grid.bin";
  write_file(grid, "not a height grid\n");
  LoadedLibrary lib(Basis::Old);
  const auto length = static_cast<int16_t>(grid.size());
  int16_t error = -1;
  lib->InitLuTrans(grid.c_str(), &length, &error);
  // Setting up the height model succeeds, since the file can be opened; the failure comes with the
  // first lookup. The converter must likewise go on to the point instead of stopping with status
  // 2.
  ASSERT_EQ(error, 0);
  // The library takes seconds of arc, hence the factor 3600; the converter below gets the same
  // position in degrees.
  const Direct d = geo(lib, 6, 0, 59.0 * 3600, 6.0 * 3600, 100.0, 8, 0);
  // 273 is the lookup's 73 plus 200, the offset that marks a failed height lookup with coordinates
  // still delivered.
  ASSERT_EQ(d.code, 273);
  const Outcome r = run({"--from-type", "6", "--to-type", "8", "--height-model", grid}, "59 6 100\n");
  EXPECT_EQ(r.status, 1);
  // Being above 200, the code makes expected_fields ask for numbers and not stars, while the exit
  // status and the summary still treat the point as failed.
  EXPECT_EQ(fields(r.out), expected_fields(d, false, false)) << r.out;
  EXPECT_NE(r.out.find("# 273: height model: the grid file is missing or not a height grid; "
                       "coordinates computed with a height-model value of 0"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("0 points converted, 1 failed (code 273: 1)"), std::string::npos) << r.err;
  fs::remove(grid);
}

struct BadArguments {
  std::vector<std::string> args;
  const char* message;
};

TEST(Converter, BadArgumentsGiveAMessageAndStatus2) {
  // Covers missing, unknown, repeated and contradictory options, commands with wrong arguments,
  // and files or libraries that cannot be used. The last two cases load the wrong deliverable by
  // its path: the converter must recognise it by the version the library reports.
  const BadArguments cases[] = {
      {{}, "give the source and the target system"},
      {{"--from", "1"}, "give the source and the target system"},
      {{"--from", "99", "--to", "1"}, "--from: unknown Tavi code \"99\""},
      {{"--from", "1", "--to", "x"}, "--to: unknown Tavi code \"x\""},
      {{"--from", "1", "--to-type", "7:32"}, "name both systems by Tavi code"},
      {{"--from-type", "4", "--to-type", "7"}, "--from-type: type 4 (MRB 1948 projection axis) takes as source zone 1..8, not \"\" (write TYPE:ZONE)"},
      {{"--from-type", "4:9", "--to-type", "7"}, "--from-type: type 4 (MRB 1948 projection axis) takes as source zone 1..8, not \"9\""},
      {{"--from-type", "1:0", "--to-type", "7"}, "--from-type: unknown system type \"1\""},
      {{"--from-type", "6", "--to-type", "10:3"}, "--to-type: type 10 (local plane system) takes as target zone -1..2, not \"3\""},
      {{"--from-type", "6:1", "--to-type", "7"}, "--from-type: type 6 (EUREF89 geographic) takes as source zone 0, not \"1\""},
      {{"--basis", "new", "--from", "1", "--to", "22"}, "--basis takes old, renovated or both"},
      {{"--angles", "rad", "--from", "1", "--to", "22"}, "--angles takes deg, sec or dms"},
      {{"--extra-mode", "x", "--from", "1", "--to", "22"}, "--extra-mode takes add or replace"},
      {{"--from", "1", "--to"}, "--to needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--en=1", "--from", "1", "--to", "22"}, "--en takes no value"},
      {{"--library-dir", "/nonexistent", "--from", "1", "--to", "22"}, "cannot load libfylkold.so"},
      {{"--height-model", "/nonexistent/grid.bin", "--from", "1", "--to", "22"},
       "height model /nonexistent/grid.bin"},
      {{"--extra-points", "/nonexistent/points.txt", "--from", "1", "--to", "22"},
       "extra points /nonexistent/points.txt"},
      {{"--from", "1", "--to", "22", "-o", "/nonexistent/out.txt"}, "cannot write /nonexistent/out.txt"},
      {{"axis"}, "axis takes one longitude"},
      {{"axis", "x"}, "axis: longitude from Oslo: expected a number"},
      {{"scale", "utm:32", "59", "6"}, "scale: write the system as mrb:AXIS"},
      {{"scale", "mrb:9", "59", "6"}, "scale: MRB 1948 axes are 1..8"},
      {{"list-points", "--basis", "renovated", "x.txt"}, "fylkren has no list of common points"},
      {{"--from", "1", "--from", "2", "--to", "22"}, "--from is given twice"},
      {{"--from-type", "4:1", "--to-type", "7", "--to-type", "6"}, "--to-type is given twice"},
      {{"--from", "1", "--to", "22", "-o", "a.txt", "--output", "b.txt"}, "--output is given twice"},
      {{"--from", "1", "--to", "22", "--extra-mode", "add"}, "--extra-mode needs --extra-points FILE"},
      {{"--basis", "both", "--library-dir", FYLKOLD_PATH, "--from", "1", "--to", "22"},
       FYLKOLD_PATH " is not fylkren: it identifies itself as version 5.1, which is fylkold"},
      {{"--basis", "old", "--library-dir", FYLKREN_PATH, "--from", "1", "--to", "22"},
       FYLKREN_PATH " is not fylkold: it identifies itself as version 3.3, which is fylkren"},
  };
  for (const BadArguments& c : cases) {
    // The input is a readable point, so the empty output checked below shows that the run stopped
    // before converting and not that there was nothing to convert.
    const Outcome r = run(c.args, "1 2\n");
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_FALSE(r.signaled) << joined;
    EXPECT_EQ(r.status, 2) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string("fylktrans: ") + c.message), std::string::npos)
        << joined << "\n" << r.err;
    EXPECT_EQ(r.out, "") << joined;
  }
}

TEST(Converter, MissingInputFileIsReportedAndTheOthersConverted) {
  const std::string good = scratch() + "/good.txt";
  write_file(good, "-17879.711 50157.292\n");
  // The missing file comes first, to show that the converter goes on to the next input. The run
  // then ends with status 1, for a partial result, and not with 2, which stands for arguments or
  // set-up that cannot be used.
  const Outcome r = run({"--from", "1", "--to", "1", "/nonexistent/points.txt", good});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fylktrans: cannot open /nonexistent/points.txt"), std::string::npos);
  EXPECT_EQ(lines(r.out).size(), 1u);
  EXPECT_NE(r.err.find("1 point converted, 0 failed, 1 input not read"), std::string::npos)
      << r.err;
  fs::remove(good);
}

TEST(Converter, GarbageNeverCrashesAndKeepsOneLinePerLine) {
  // A fixed seed gives the same input in each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string input;
  std::size_t count = 0;
  // Holds the characters that numbers, angles, separators and comments are made of, with control
  // characters, bytes that are not valid UTF-8 and the two bytes of the degree sign. Subtracting 1
  // below leaves out the terminator; NUL is mixed in separately, about once in fifty.
  const char alphabet[] = "0123456789.-+eE:d'\",# \tabcxyz\r\x01\xff\xc2\xb0";
  for (int k = 0; k < 3000; ++k, ++count) {
    const std::size_t length = random() % 60;
    for (std::size_t i = 0; i < length; ++i) {
      input += random() % 50 == 0 ? '\0' : alphabet[random() % (sizeof alphabet - 1)];
    }
    input += '\n';
  }
  input += std::string(200000, '7') + " 1\n";  // a very long number
  // Lines end at LF, CR LF or a CR alone.
  count = 0;
  // The pair CR LF counts once, at its LF. "a\rb\r\nc\n" has three line ends: the CR after a, the
  // LF after b and the LF after c. The output must have as many lines, each ended by LF.
  for (std::size_t i = 0; i < input.size(); ++i)
    if (input[i] == '\n' || (input[i] == '\r' && (i + 1 == input.size() || input[i + 1] != '\n'))) ++count;
  for (const char* basis : {"old", "renovated"}) {
    for (const char* from : {"1", "84", "53"}) {
      const Outcome r = run({"--basis", basis, "--from", from, "--to", "22"}, input);
      ASSERT_FALSE(r.signaled) << basis << " from " << from;
      // Unreadable lines and failed points give 1. A status of 2 would mean that the arguments
      // were refused and the garbage not read at all.
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
      EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), count);
    }
  }
}


// ---- Files the converter reads are never written -----------------------------

TEST(Converter, OutputThatIsAFileTheRunReadsIsRefusedBeforeWriting) {
  const std::string dir = scratch();
  const std::string points = read_file(example_file());
  const std::string grid = shipped_grid();
  write_file(dir + "/s.txt", points);
  // Links left by an earlier test would make the two create calls throw, because they do not
  // replace an existing name.
  fs::remove(dir + "/link.txt");
  fs::remove(dir + "/hard.txt");
  // The two links reach s.txt by other names. A comparison of path texts would miss them, so the
  // converter has to recognise the file itself.
  fs::create_symlink(dir + "/s.txt", dir + "/link.txt");
  fs::create_hard_link(dir + "/s.txt", dir + "/hard.txt");
  write_file(dir + "/x.txt", read_file(source_dir() + "/examples/extra_points_pne.txt"));
  if (!grid.empty()) fs::copy_file(grid, dir + "/g.bin", fs::copy_options::overwrite_existing);
  // The library cases aim their output at this copy, so a failing check cannot overwrite the built
  // library that the other tests load.
  fs::copy_file(FYLKOLD_PATH, dir + "/lib.so", fs::copy_options::overwrite_existing);
  struct Case {
    std::vector<std::string> args;
    const char* stdin_file;  // "" for none
    const char* kept;        // the file that must stay as it was
    const char* message;
  };
  const Case cases[] = {
      {{"--from", "1", "--to", "22", "-o", "s.txt", "s.txt"}, "", "s.txt", "the output s.txt is the input itself"},
      {{"--from", "1", "--to", "22", "-o", "s.txt"}, "s.txt", "s.txt", "is the input (standard input)"},
      {{"--from", "1", "--to", "22", "-o", "s.txt", "-"}, "s.txt", "s.txt", "is the input (standard input)"},
      {{"--from", "1", "--to", "22", "-o", "link.txt", "s.txt"}, "", "s.txt", "is the input (s.txt)"},
      {{"--from", "1", "--to", "22", "-o", "s.txt", "hard.txt"}, "", "s.txt", "is the input (hard.txt)"},
      {{"--from", "1", "--to", "22", "-o", "./s.txt", dir + "/s.txt"}, "", "s.txt", "is the input"},
      {{"--from", "1", "--to", "22", "--extra-points", "x.txt", "-o", "x.txt", "s.txt"}, "", "x.txt",
       "is the extra-points file itself"},
      {{"--from-type", "6", "--to-type", "8", "--height-model", "g.bin", "-o", "g.bin"}, "", "g.bin",
       "is the height grid itself"},
      {{"--from", "1", "--to", "22", "--library-dir", "./lib.so", "-o", "lib.so", "s.txt"}, "", "lib.so",
       "is the library (./lib.so)"},
  };
  // A vector instead of the array, because the vector command's cases are appended only in a build
  // that has it.
  std::vector<Case> all(std::begin(cases), std::end(cases));
#ifdef FYLKTRANS_HAS_VECTOR
  // The vector command's DST too (DST as SRC the command refuses itself).
  all.push_back({{"vector", "--from", "1", "--to", "22", "--extra-points", "x.txt", "s.gpkg", "x.txt"},
                 "", "x.txt", "is the extra-points file itself"});
  all.push_back({{"vector", "--from", "1", "--to", "22", "--library-dir", "./lib.so", "s.gpkg", "lib.so"},
                 "", "lib.so", "is the library (./lib.so)"});
#endif
  for (const Case& c : all) {
    if (grid.empty() && std::string(c.kept) == "g.bin") continue;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    const std::string kept = dir + "/" + c.kept;
    // The bytes are taken right before the run and compared after it. A refusal that came too
    // late, after the file was emptied or replaced, would show here even with the right status and
    // message.
    const std::string before = read_file(kept);
    const Outcome r = run(c.args, "", c.stdin_file);
    EXPECT_EQ(r.status, 2) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\n" << r.err;
    EXPECT_EQ(read_file(kept), before) << joined;
    EXPECT_EQ(r.out, "") << joined;
  }
  // lutrfnor.ini, when it is there, is read too; so is the grid it names.
  if (!grid.empty()) {
    // The file gives folder and name separately, which join to the copy g.bin. The converter finds
    // it because it runs in the scratch folder; no --height-model is given in the two runs below,
    // so the grid is known from this file alone.
    write_file(dir + "/lutrfnor.ini", "[Geoide]\nFilePath=" + dir + "/\nFileName=g.bin\n");
    const std::string ini = read_file(dir + "/lutrfnor.ini");
    const std::string grid_bytes = read_file(dir + "/g.bin");
    const Outcome to_ini = run({"--from-type", "6", "--to-type", "8", "-o", "lutrfnor.ini"}, "58.45 5.75 50\n");
    EXPECT_EQ(to_ini.status, 2) << to_ini.err;
    EXPECT_EQ(read_file(dir + "/lutrfnor.ini"), ini);
    const Outcome to_grid = run({"--from-type", "6", "--to-type", "8", "-o", "g.bin"}, "58.45 5.75 50\n");
    EXPECT_EQ(to_grid.status, 2) << to_grid.err;
    EXPECT_NE(to_grid.err.find("is the height grid"), std::string::npos) << to_grid.err;
    EXPECT_EQ(read_file(dir + "/g.bin"), grid_bytes);
    // Must go before other tests run in this folder, since they would pick up the grid it names.
    fs::remove(dir + "/lutrfnor.ini");
  }
  // Another output is written as before.
  const Outcome good = run({"--from", "1", "--to", "22", "-o", "out.txt", "s.txt"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(lines(read_file(dir + "/out.txt")).size(), lines(points).size());
  for (const char* f : {"s.txt", "link.txt", "hard.txt", "x.txt", "g.bin", "lib.so", "out.txt"})
    fs::remove(dir + "/" + f);
}

TEST(Converter, EveryLineEndEndsALine) {
  // LF, CR LF and CR alone (old Macintosh files, some exports), mixed.
  const std::string lf = read_file(example_file());
  std::string cr = lf, crlf;
  std::replace(cr.begin(), cr.end(), '\n', '\r');
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string mixed;
  int k = 0;
  // Goes round three endings: CR LF after the first line, LF after the second, CR after the third.
  // The order matters: what follows a lone CR is a line ended by CR LF, so even when that line is
  // blank the CR is not followed directly by an LF and cannot merge with it into one line end.
  for (const char c : lf) mixed += c != '\n' ? std::string(1, c) : (++k % 3 == 0 ? "\r" : k % 3 == 1 ? "\r\n" : "\n");
  const Outcome expected = run({"--from", "1", "--to", "22"}, lf);
  ASSERT_EQ(expected.status, 0) << expected.err;
  for (const std::string* input : {&cr, &crlf, &mixed}) {
    const Outcome r = run({"--from", "1", "--to", "22"}, *input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    // The full text of the messages, so extra blank lines or a wrong count of points would be
    // noticed.
    EXPECT_EQ(r.err, "fylktrans: 14 points converted, 0 failed\n");
  }
}

TEST(Converter, InputWithoutLineEndsIsStoppedAtTheLineLimit) {
  // /dev/zero holds one endless line: it is one unreadable line, and the
  // rest of it is not read; the other inputs are converted.
  const std::string good = scratch() + "/after.txt";
  write_file(good, "-17879.711 50157.292\n");
  // The endless input comes first, so the good file is converted only if the converter gives up on
  // it at the limit.
  const Outcome r = run({"--from", "1", "--to", "1", "/dev/zero", good});
  ASSERT_FALSE(r.signaled);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fylktrans: /dev/zero:1: line longer than 16 MiB; the rest of /dev/zero is not read"),
            std::string::npos) << r.err;
  // /dev/zero counts twice in the summary, as an unreadable line and as an input not read to its
  // end. It adds nothing to the output, which holds only the line for the good file.
  EXPECT_NE(r.err.find("1 point converted, 0 failed, 1 unreadable line, 1 input not read"),
            std::string::npos) << r.err;
  EXPECT_EQ(lines(r.out).size(), 1u);
  fs::remove(good);
}

TEST(Converter, ACommandIsOnlyTheFirstArgument) {
  const std::string dir = scratch();
  write_file(dir + "/version", "Rv101 50157.292 -17879.711 12.4\n");
  // The file of points has the name of a command. It must be read as a file when it follows
  // options, is written as a path, follows "--" or follows the explicit command convert.
  const std::vector<std::vector<std::string>> cases = {
      {"--from", "1", "--to", "22", "-o", "out.txt", "version"},
      {"./version", "--from", "1", "--to", "22", "-o", "out.txt"},
      {"--from", "1", "--to", "22", "-o", "out.txt", "--", "version"},
      {"convert", "--from", "1", "--to", "22", "-o", "out.txt", "version"},
  };
  for (const auto& args : cases) {
    // Removes the result of the case before, which would otherwise satisfy the check if this run
    // wrote nothing.
    fs::remove(dir + "/out.txt");
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
    EXPECT_EQ(fields(read_file(dir + "/out.txt")).front(), "Rv101") << args[0];
  }
  fs::remove(dir + "/version");
  fs::remove(dir + "/out.txt");
}

// ---- Help -------------------------------------------------------------------

// Every command and options of its own that its help must name.
struct CommandOptions {
  // The first argument that selects the command, also expected as an entry in the overview.
  const char* command;
  std::vector<const char*> options;
};
// Shared by two tests: the overview must list each command, and the command's own help must
// contain each of the texts beside it. A new command or option is covered by both once it is
// entered here.
const std::vector<CommandOptions> kCommandOptions = {
    {"axis", {"--neighbour", "LON"}},
    {"zone", {"--neighbour", "LON"}},
    {"scale", {"SYSTEM:ZONE LAT LON", "--out-angles"}},
    {"sheet", {"LAT LON"}},
    {"height", {"--height-model FILE", "LAT LON"}},
    {"area", {"--polygon", "LAT LON"}},
    {"list-points", {"FILE"}},
    {"version", {"--basis", "--verbose"}},
    {"vector", {"--layer NAME", "--on-failure skip|stop|null", "-f, --format FORMAT", "--jobs N",
                "SRC DST"}},
    {"export-layers", {"DST.gpkg"}},
    {"export-grid", {"--spacing DEG", "--format ntv2|gtiff", "--jobs N", "OUT"}},
    {"export-height-grid", {"--height-model FILE", "OUT.gtx"}},
    {"proj-pipeline", {"--proj-string SYSTEM", "--grid FILE", "--height-grid FILE", "--form"}},
};

TEST(Help, OverviewListsEveryCommandAndTheConversionOptions) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // rfind with position 0 can match only at the start, so this tests that the text begins with the
  // usage line.
  EXPECT_EQ(r.out.rfind("usage:\n  fylktrans [options] --from CODE --to CODE", 0), 0) << r.out;
  for (const char* option : {"--from-type TYPE[:ZONE]", "--basis old|renovated|both", "--extra-mode",
                             "-o, --output FILE", "-j, --jobs N", "-v, --verbose", "--list-systems"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  // Searching from the heading on keeps a command mentioned in the options above from counting as
  // listed. If the heading is missing, find gives npos and substr throws, which fails the test.
  const std::string commands = r.out.substr(r.out.find("\nCommands:\n"));
  for (const auto& c : kCommandOptions)
    EXPECT_NE(commands.find("\n  " + std::string(c.command) + "  "), std::string::npos) << c.command;
  EXPECT_EQ(run({"-h"}).out, r.out);
  EXPECT_EQ(run({"convert", "--help"}).out, r.out);  // the default command's help
}

TEST(Help, EveryCommandPrintsItsOwnOptions) {
  const std::string overview = run({"--help"}).out;
  for (const auto& c : kCommandOptions) {
    SCOPED_TRACE(c.command);
    const Outcome r = run({c.command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The blank after the command's name is part of the check; "export-grid" would not pass for a
    // longer name that begins the same way.
    EXPECT_EQ(r.out.rfind("usage:\n  fylktrans " + std::string(c.command) + " ", 0), 0) << r.out;
    for (const char* option : c.options) EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(r.out.find("\nCommands:\n"), std::string::npos) << "the overview, not the command's";
    // -h, and after other arguments, the same.
    EXPECT_EQ(run({c.command, "-h"}).out, r.out);
    EXPECT_EQ(run({c.command, "-q", "--help"}).out, r.out);
    EXPECT_NE(r.out, overview);
  }
}

TEST(Help, UnknownCommandIsRefusedButAFileOfThatNameIsConverted) {
  const Outcome unknown = run({"frobnicate", "--help"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  // Checks the beginning of the list of commands, and the next check its end together with the
  // hint about files, so the commands between them can change without touching this test.
  EXPECT_NE(unknown.err.find("fylktrans: unknown command \"frobnicate\" (the commands: axis, zone,"),
            std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("proj-pipeline; a file of that name is ./frobnicate)"),
            std::string::npos) << unknown.err;
  // A first argument that is an existing file is a file of points: --help is
  // the conversion's.
  write_file(scratch() + "/frobnicate", "Rv101 50157.292 -17879.711 12.4\n");
  // The same arguments as in the first run of this test; only the file that now exists makes the
  // difference.
  const Outcome file = run({"frobnicate", "--help"});
  fs::remove(scratch() + "/frobnicate");
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out, run({"--help"}).out);
  // Bad arguments name the command's own help.
  const Outcome bad = run({"vector", "--bogus", "a", "b"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown option --bogus (see fylktrans vector --help)"), std::string::npos)
      << bad.err;
  const Outcome grid = run({"export-grid", "--bogus"});
  EXPECT_EQ(grid.status, 2);
  EXPECT_NE(grid.err.find("(see fylktrans export-grid --help)"), std::string::npos) << grid.err;
}

TEST(Converter, VerboseNamesEachLibraryLoadedWithItsFullPathAndVersion) {
  // The libraries named by a relative folder are reported by their full path.
  const std::string relative = fs::relative(fs::path(FYLKOLD_PATH).parent_path(), scratch()).string();
  ASSERT_NE(relative.front(), '/');
  const Outcome r = run({"--basis", "both", "--library-dir", relative, "--from", "1", "--to", "22",
                         "--verbose"},
                        "Rv101 50157.292 -17879.711 12.4\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto err = lines(r.err);
  ASSERT_GE(err.size(), 3u) << r.err;
  // The folder made absolute; the file by the name it was loaded by (the
  // development link).
  const auto full = [](const fs::path& file) {
    // Only the folder is resolved. Resolving the whole path would follow the development link and
    // give the name of the file behind it, while the converter reports the name it loaded.
    return (fs::weakly_canonical(file.parent_path()) / file.filename()).string();
  };
  // With --basis both, fylkold is reported first and fylkren second; the summary of the points
  // follows, hence at least three lines.
  EXPECT_EQ(err[0], "fylktrans: fylkold 5.1 loaded from " + full(FYLKOLD_PATH));
  EXPECT_EQ(err[1], "fylktrans: fylkren 3.3 loaded from " + full(FYLKREN_PATH));
  // Without --verbose, nothing of the kind.
  const Outcome quiet = run({"--from", "1", "--to", "22"}, "Rv101 50157.292 -17879.711 12.4\n");
  EXPECT_EQ(quiet.err.find("loaded from"), std::string::npos) << quiet.err;
}

TEST(Converter, FolderOfARuntimeInstallationGivesTheSonames) {
  // A runtime installation has libfylkold.so.1 without the development link
  // libfylkold.so: the folder's SONAMEs are loaded.
  const fs::path folder = fs::path(scratch()) / "sonames";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The macro is a string literal and joins the one before it, giving ".so.1" when the version
  // text is "1".
  const std::string so = ".so." FYLK_ABI_VERSION_TEXT;
  // The copies get the versioned names only. With no libfylkold.so in the folder, the converter
  // has to try the other name, and its --verbose message below must show which file it took.
  fs::copy_file(FYLKOLD_PATH, folder / ("libfylkold" + so));
  fs::copy_file(FYLKREN_PATH, folder / ("libfylkren" + so));
  const Outcome r = run({"--basis", "both", "--library-dir", folder.string(), "--from", "1", "--to",
                         "22", "--verbose"},
                        "Rv101 50157.292 -17879.711 12.4\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto err = lines(r.err);
  ASSERT_GE(err.size(), 3u) << r.err;
  EXPECT_EQ(err[0], "fylktrans: fylkold 5.1 loaded from " + (folder / ("libfylkold" + so)).string());
  EXPECT_EQ(err[1], "fylktrans: fylkren 3.3 loaded from " + (folder / ("libfylkren" + so)).string());
  fs::remove_all(folder);
}

TEST(Converter, ExtraPointsFileMustGivePoints) {
  const std::string dir = scratch();
  const std::string data =
      "X1        6483496.700    310112.600     50157.292    -17879.711\n"
      "X2        6548842.300    344883.300    116969.672     13987.750\n";
  struct Case {
    std::string header;
    int status;
    const char* message;
  };
  // Zone and axis are readable in every header, so these cases pass the check that gives code 65.
  // In the last three no point is read all the same: a column letter that is not E, the letters
  // pushed far to the right by 90 blanks, and an END line ahead of the data. That has to stop the
  // run as well.
  const Case cases[] = {
      {"Sone 32 Akse 1 P,N,E", 0, "extra points extra.txt: 2 points read, added to the built-in points"},
      {"Sone 32 Akse 1 P,N,X", 2, "extra points extra.txt: no point read"},
      {"Sone 32 Akse 1" + std::string(90, ' ') + "P,N,E", 2, "extra points extra.txt: no point read"},
      {"Sone 32 Akse 1 P,N,E\nEND 0 0 0 0", 2, "no point read"},
  };
  for (const Case& c : cases) {
    write_file(dir + "/extra.txt", c.header + "\n" + data);
    const Outcome r = run({"--from", "1", "--to", "22", "--extra-points", "extra.txt"},
                          "Rv101 50157.292 -17879.711 12.4\n");
    EXPECT_EQ(r.status, c.status) << c.header << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.header << "\n" << r.err;
    // Output is expected exactly when the set-up succeeded.
    EXPECT_EQ(r.out.empty(), c.status == 2) << c.header;
  }
  fs::remove(dir + "/extra.txt");
}

TEST(Converter, ExtraPointsFarFromTheCountyStopBeforeConverting) {
  // A typing error that makes a point of another part of the world (or of
  // none) fails the set-up with 65, in either mode and either deliverable.
  const std::string dir = scratch();
  const std::string good = "X1        6483496.700    310112.600     50157.292    -17879.711\n";
  // Two northings of absurd size, and a local northing with the decimal point one place too far
  // right: 1169696.72 for 116969.672. The last is an ordinary number and can be caught only by its
  // position.
  const char* lines[] = {
      "X2        1e300          344883.300    116969.672     13987.750",
      "X2        1e9            344883.300    116969.672     13987.750",
      "X2        6548842.300    344883.300    1169696.72     13987.750",
  };
  for (const char* line : lines) {
    for (const char* basis : {"old", "renovated"}) {
      SCOPED_TRACE(std::string(basis) + ": " + line);
      // A good point precedes the bad one, so a single wrong line is enough to refuse the file.
      write_file(dir + "/extra.txt", "Sone 32 Akse 1 P,N,E\n" + good + line + "\n");
      const Outcome r = run({"--basis", basis, "--from", "1", "--to", "84", "--extra-points",
                             "extra.txt", "--extra-mode", "replace"},
                            "Rv101 50157.292 -17879.711 12.4\n");
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("extra points extra.txt: 65: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("no position in or near the county"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  fs::remove(dir + "/extra.txt");
}

TEST(Converter, UnreadableDataFilesAreNamedForWhatTheyAre) {
  const std::string dir = scratch() + "/a-directory";
  fs::create_directories(dir);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // A folder can be opened for reading on Linux and fails only when it is read, so the converter
  // must look further than the open to name the cause.
  std::vector<Case> cases = {
      {{"--extra-points", dir}, ": is a directory"},
      {{"--height-model", dir}, ": is a directory"},
  };
  const std::string locked = scratch() + "/locked.txt";
  write_file(locked, "Sone 32 Akse 1 P,N,E\n");
  fs::permissions(locked, fs::perms::none);
  if (geteuid() != 0) {  // permissions do not hold for the superuser
    cases.push_back({{"--extra-points", locked}, ": Permission denied"});
    cases.push_back({{"--height-model", locked}, ": Permission denied"});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args{"--from", "1", "--to", "22"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = run(args, "1 2\n");
    EXPECT_EQ(r.status, 2) << c.args[0] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << "\n" << r.err;
  }
  // Gives the owner access again before the file is removed.
  fs::permissions(locked, fs::perms::owner_all);
  fs::remove(locked);
  fs::remove(dir);
}

TEST(Converter, GridNamedWithABlankByLutrfnorIniIsTheOneUsed) {
  const std::string grid = shipped_grid();
  if (grid.empty()) GTEST_SKIP() << "no data/LUVREF96.BIN in the source tree";
  const std::string dir = scratch();
  fs::copy_file(grid, dir + "/my grid.bin", fs::copy_options::overwrite_existing);
  // The name stands without quotes, so the value must be taken up to the end of the line. Cut at
  // the blank it would be "my", a file that does not exist.
  write_file(dir + "/lutrfnor.ini", "[Geoide]\nFilePath=" + dir + "/\nFileName=my grid.bin\n");
  const Outcome r = run({"--from-type", "6", "--to-type", "8"}, "58.45 5.75 50\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("height model " + dir + "/my grid.bin (from lutrfnor.ini)\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
  // Left behind, it would change the height model of later tests that run in this folder.
  fs::remove(dir + "/lutrfnor.ini");
  fs::remove(dir + "/my grid.bin");
}

// ---- Progress bar ------------------------------------------------------------

// The converter with its standard error on a terminal (a pseudo-terminal)
// and its output in a file.
std::string stderr_on_terminal(const std::vector<std::string>& args) {
  int master = -1;
  // forkpty connects the child's standard input, output and error to the new terminal. The child
  // then replaces the first two, so what the parent reads from master is the standard error alone,
  // while the converter still sees a terminal there.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int out = open((scratch() + "/pty.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(in, 0);
    if (chdir(scratch().c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(FYLKTRANS_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(FYLKTRANS_PATH, argv.data());
    _exit(127);
  }
  std::string text;
  char buffer[4096];
  // Must come before waitpid: a child that fills the terminal's buffer waits until somebody reads,
  // and the two would wait for each other. The loop ends when the child has closed its side, which
  // Linux reports as a read error and not as end of file.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return text;
}

TEST(Converter, ProgressBarOnlyOnATerminalForLongInput) {
  const std::string big = scratch() + "/big.txt";
  {
    std::ofstream out(big);
    // Lines of up to 35 bytes give about 2 MB, above the 1 MiB asserted below. The block closes
    // the stream, so everything is in the file before its size is taken.
    for (int k = 0; k < 60000; ++k) out << "P" << k << " -17879.711 50157.292 12.400\n";
  }
  ASSERT_GT(fs::file_size(big), 1u << 20);
  const std::string shown = stderr_on_terminal({"--from", "1", "--to", "1", big});
  // A bar drawn on the terminal leaves a percentage, a carriage return after each drawing to go
  // back to the start of the line, and at the end the sequence that clears the line. The summary
  // is written after that.
  EXPECT_NE(shown.find("%  "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" lines\r"), std::string::npos) << "redrawn in place: " << shown;
  EXPECT_NE(shown.find("\r\x1b[K"), std::string::npos) << "removed at the end: " << shown;
  EXPECT_NE(shown.find("60000 points converted, 0 failed"), std::string::npos) << shown;
  const std::string quiet = stderr_on_terminal({"--quiet", "--from", "1", "--to", "1", big});
  EXPECT_EQ(quiet, "");
  // Here the standard error goes to a file, so the same input gives only the summary and no bar.
  const Outcome piped = run({"--from", "1", "--to", "1", big});
  EXPECT_EQ(piped.err, "fylktrans: 60000 points converted, 0 failed\n");
  EXPECT_EQ(lines(piped.out).size(), 60000u);
  // A message about a line is written on a cleared line, not over the bar.
  {
    std::ofstream out(big, std::ios::app);
    out << "P60000 x 50157.292\n";
  }
  const std::string message = stderr_on_terminal({"--from", "1", "--to", "1", big});
  const auto at = message.find("fylktrans: " + big + ":60001: field 2");
  ASSERT_NE(at, std::string::npos) << message;
  // The four characters before the message are CR, ESC, "[" and "K", which return to the start of
  // the line and clear it.
  EXPECT_EQ(message.substr(at - 4, 4), "\r\x1b[K") << message.substr(at - 60, 60);
  fs::remove(big);
}

// ---- Catalogue and small services ------------------------------------------------

TEST(Converter, ListSystemsNamesEveryCodeAndType) {
  const Outcome r = run({"--list-systems"});
  EXPECT_EQ(r.status, 0);
  std::set<int> numbers;
  for (const auto& line : lines(r.out)) {
    const auto f = fields(line);
    // Counts only indented lines that start with a digit, which leaves out headings and text. The
    // cast is needed because isdigit is undefined for negative values, which plain char has for
    // bytes outside ASCII.
    if (!f.empty() && std::isdigit(static_cast<unsigned char>(f[0][0])) && line.rfind("  ", 0) == 0)
      numbers.insert(std::stoi(f[0]));
  }
  for (const TaviInput& t : kTaviInputs) EXPECT_TRUE(numbers.count(t.code)) << t.code;
  for (int type : {2, 3, 4, 5, 6, 7, 8, 10}) EXPECT_TRUE(numbers.count(type)) << type;
}

// Base of the tests for the small commands. GoogleTest builds a new fixture for each test, so each
// starts from a freshly loaded library, and a height model set up in one test does not reach the
// next.
class ServicesByBasis : public testing::TestWithParam<Basis> {
 protected:
  LoadedLibrary lib{GetParam()};
  std::vector<std::string> with_basis(std::vector<std::string> args) const {
    // Inserts after the first argument, because a command is recognised only in first place:
    // {"axis", "3"} becomes {"axis", "--basis", "old", "3"}. args must not be empty.
    args.insert(args.begin() + 1, {"--basis", basis_option(GetParam())});
    return args;
  }
};

// The services take degrees on the command line, while their entry points take radians. The
// conversions above use seconds of arc instead.
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

TEST_P(ServicesByBasis, Version) {
  const Outcome r = run(with_basis({"version"}));
  EXPECT_EQ(r.status, 0);
  int16_t major = 0, minor = 0, length = 0;
  char text[64];
  lib->VRlutr(&major, &minor);
  lib->Influtr(text, &length);
  // Influtr returns its text with a separate length, so the string is built from both and does not
  // count on a terminator.
  const std::string expected = std::string(LoadedLibrary::name(GetParam())) + " " +
                               std::to_string(major) + "." + std::to_string(minor) + "  " +
                               std::string(text, length) + "\n";
  EXPECT_EQ(r.out, "fylk 1.0\n" + expected);
  // --verbose names the file loaded.
  const Outcome verbose = run(with_basis({"version", "--verbose"}));
  EXPECT_NE(verbose.out.find("  (" + std::string(GetParam() == Basis::Old ? FYLKOLD_PATH : FYLKREN_PATH) + ")\n"),
            std::string::npos) << verbose.out;
}

TEST_P(ServicesByBasis, AxisAndZone) {
  for (const double lon : {-5.0, -3.5, -2.0, 0.0, 0.5, 3.0, 20.0}) {
    for (const bool neighbour : {false, true}) {
      const double rad = lon * kRadiansPerDegree;
      // The argument carries a request in and the answer out: 0 asks for the axis or zone of the
      // longitude, -1 for its neighbour. It must therefore be set again before each call.
      int32_t axis = neighbour ? -1 : 0, zone = neighbour ? -1 : 0;
      lib->FinnAkse(&rad, &axis);
      lib->FinnSone(&rad, &zone);
      // Some of the longitudes are negative, so this also checks that "-5" is read as a value and
      // not as an option.
      std::vector<std::string> a{"axis", exact(lon)}, z{"zone", exact(lon)};
      if (neighbour) {
        a.push_back("--neighbour");
        z.push_back("--neighbour");
      }
      EXPECT_EQ(run(with_basis(a)).out, "axis " + std::to_string(axis) + "\n") << lon;
      EXPECT_EQ(run(with_basis(z)).out, "zone " + std::to_string(zone) + "\n") << lon;
    }
  }
}

TEST_P(ServicesByBasis, ConvergenceAndScale) {
  struct Case {
    const char* system;
    // number is the library's own number for the system that the converter calls by name; zone is
    // the axis or zone within it.
    int16_t number, zone;
  };
  for (const Case c : {Case{"mrb", 1, 1}, Case{"ed50", 2, 32}, Case{"euref89", 3, 32}}) {
    const double lat = 59.25 * kRadiansPerDegree, lon = 5.5 * kRadiansPerDegree;
    double convergence = 0, scale = 0;
    lib->merskl(&c.number, &lat, &lon, &c.zone, &convergence, &scale);
    const Outcome r = run(with_basis({"scale", std::string(c.system) + ":" + std::to_string(c.zone),
                                  "59.25", "5.5", "--out-angles", "sec"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The library gives the convergence in radians. Dividing by kRadiansPerDegree and multiplying
    // by 3600 gives the seconds asked for with --out-angles: 0.01 radians is 2062.64806 seconds.
    // The scale is printed as delivered.
    EXPECT_EQ(r.out, "convergence " + fixed(convergence / kRadiansPerDegree * 3600, 5) +
                         "  scale " + fixed(scale, 3) + " ppm\n");
  }
}

TEST_P(ServicesByBasis, MapSheet) {
  for (const auto& [lat_deg, lon_deg] : {std::pair{59.1, 5.9}, std::pair{58.6, 6.7},
                                         std::pair{40.0, 6.0}}) {
    const double lat = lat_deg * kRadiansPerDegree, lon = lon_deg * kRadiansPerDegree;
    int16_t sheet = 0, quadrant = 0, status = 0;
    lib->T844(&lat, &lon, &sheet, &quadrant, &status);
    const Outcome r = run(with_basis({"sheet", exact(lat_deg), exact(lon_deg)}));
    // A negative status means that the position has no map sheet; the command then says so and
    // ends with 1. The library decides which of the positions take this branch.
    if (status < 0) {
      EXPECT_EQ(r.out, "no sheet\n");
      EXPECT_EQ(r.status, 1);
    } else {
      // Compares the beginning of the line only; what the command prints after the quadrant is
      // left open.
      EXPECT_EQ(r.out.rfind("sheet " + std::to_string(sheet) + " quadrant " +
                                std::to_string(quadrant),
                            0),
                0u)
          << r.out;
      EXPECT_EQ(r.status, 0);
    }
  }
}

TEST_P(ServicesByBasis, CountyArea) {
  for (const auto& [lat_deg, lon_deg] : {std::pair{59.0, 6.0}, std::pair{61.0, 6.0}}) {
    const double lat = lat_deg * kRadiansPerDegree, lon = lon_deg * kRadiansPerDegree;
    int32_t inside = 0;
    lib->finomr(&lat, &lon, &inside);
    const Outcome r = run(with_basis({"area", exact(lat_deg), exact(lon_deg)}));
    // Three answers are possible: 1 is inside, -1 is outside, and any other value must be printed
    // as unknown.
    EXPECT_EQ(r.out, inside == 1 ? "inside\n" : inside == -1 ? "outside\n" : "unknown\n");
  }
  const double zero = 0;
  int32_t inside = 0, count = 0;
  double lat[7] = {}, lon[7] = {};
  // Called for the polygon alone, so the position passed is a dummy and its answer in inside is
  // not used. The arrays have room for 7 corners, and the loop below stops there whatever the
  // count is.
  lib->finomr2(&zero, &zero, &inside, lat, lon, &count);
  std::string expected = "# county polygon, MRB 1948 latitude and longitude (degrees)\n";
  for (int32_t k = 0; k < count && k < 7; ++k) expected += fixed(lat[k], 4) + " " + fixed(lon[k], 4) + "\n";
  EXPECT_EQ(run(with_basis({"area", "--polygon"})).out, expected);
}

TEST_P(ServicesByBasis, HeightModelValue) {
  const std::string grid = shipped_grid();
  const auto length = static_cast<int16_t>(grid.size());
  int16_t error = 0;
  lib->InitLuTrans(grid.c_str(), &length, &error);
  ASSERT_EQ(error, 0);
  const double lat = 59.1 * kRadiansPerDegree, lon = 5.9 * kRadiansPerDegree;
  double value = 0;
  lib->gdec(&lat, &lon, &value, &error);
  // The command gets no --height-model, so the converter has to find the shipped grid by itself,
  // while the library was given its path directly. Equal values show that both read the same
  // model.
  const Outcome r = run(with_basis({"height", "59.1", "5.9"}));
  // error now holds the result of gdec, not of the set-up. A failed lookup is shown as a star in
  // place of the value, with exit status 1.
  EXPECT_EQ(fields(r.out).front(), error == 0 ? fixed(value, 3) : "*") << r.out;
  EXPECT_EQ(r.status, error == 0 ? 0 : 1);
}

// Runs the tests of the class once per deliverable, with names ending in "fylkold" or "fylkren".
INSTANTIATE_TEST_SUITE_P(, ConverterByBasis, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });
INSTANTIATE_TEST_SUITE_P(, ServicesByBasis, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

TEST(Converter, ListOfCommonPoints) {
  // Only fylkold can write this list: the entry point is null in fylkren, and the command refuses
  // that basis.
  LoadedLibrary lib(Basis::Old);
  const std::string direct = scratch() + "/direct-list.txt";
  const auto length = static_cast<int16_t>(direct.size());
  int16_t error = 0;
  lib->SkrivFellespkt(direct.c_str(), &length, &error);
  ASSERT_EQ(error, 0);
  const std::string through = scratch() + "/tool-list.txt";
  const Outcome r = run({"list-points", through});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = read_file(through);
  // Compares the two files byte by byte, so the command may neither add to nor reformat what the
  // library writes.
  EXPECT_EQ(listing, read_file(direct));
  // The two header lines and the 798 built-in points.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 800);
  fs::remove(direct);
  fs::remove(through);
}

}  // namespace
}  // namespace fylktest
