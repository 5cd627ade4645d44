// The converter gtx2luv, run as a user runs it, and the grids it writes read
// back through the height model's lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "../height_model_file.hpp"
#include "geoid.hpp"
#include "grid_fixture.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

using fylktest::GtxGrid;
using fylktest::TempDir;

// What one run left behind: the exit status, or -1 if the process did not exit normally, and the
// full text of both output streams.
struct ToolRun {
  int status;
  std::string out, err;
};

// Reads in binary mode, since it also fetches grid files for byte comparison. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs gtx2luv with the arguments, after the shell commands of prefix.
ToolRun gtx2luv(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
  // The command goes through the shell, so callers must put their own single quotes around the
  // paths in args. Both streams land in out.txt and err.txt inside dir, where each run overwrites
  // those of the one before.
  const std::string command = prefix + "'" + FYLK_BINARY_DIR + "/gtx2luv' " + args + " >'" +
                              dir.file("out.txt") + "' 2>'" + dir.file("err.txt") + "'";
  // system() returns a wait status, not the exit code, hence the macros below. It also waits for
  // the end of the run, so both text files are complete when they are read.
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(dir.file("out.txt")),
          read_text(dir.file("err.txt"))};
}

// Value and code of a lookup.
std::pair<double, std::int32_t> lookup(double lat, double lon) {
  // geoid_value leaves its argument untouched when the grid cannot be used (code 73), so such a
  // lookup returns the pair 0 and 73.
  double v = 0;
  const std::int32_t error = geoid_value(lat, lon, v);
  return {v, error};
}

// 5 rows x 6 columns from 50 N, 2 W by 0.5 degrees; one node holds the GTX
// no-data marker and one a NaN.
GtxGrid small_gtx() {
  GtxGrid g;
  g.lat0 = 50, g.lon0 = -2, g.dlat = 0.5, g.dlon = 0.5, g.rows = 5, g.cols = 6;
  // Row i counts from the south and column j from the west. The values 10 i + j + 0.125 differ
  // from node to node and are exact in a float, so a swapped row or column shows up and tests may
  // compare with EXPECT_EQ. The nodes without data lie at 50.5 N 1 W (row 1, column 2) and 51.5 N
  // 0 E (row 3, column 4).
  g.value = [](int i, int j) {
    if (i == 1 && j == 2) return -88.8888f;
    if (i == 3 && j == 4) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(10 * i + j) + 0.125f;
  };
  return g;
}

TEST(Gtx2luv, WholeGridInEitherByteOrder) {
  TempDir dir;
  const GtxGrid gtx = small_gtx();
  gtx.write(dir.file("in.gtx"));
  // Both outputs come from the same input and must give the same lookups; only the bytes in the
  // file may differ.
  for (const bool big : {false, true}) {
    const std::string out = dir.file(big ? "big.bin" : "little.bin");
    const ToolRun r = gtx2luv(dir, std::string(big ? "--big-endian " : "") + "'" + dir.file("in.gtx") +
                                   "' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 rows x 6 columns"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 nodes without data"), std::string::npos) << r.out;

    const std::string bytes = read_text(out);
    // The file is made of 64-byte records: one for the header, then the rows. Six floats take 24
    // bytes, so each row fits in one record here.
    ASSERT_EQ(bytes.size(), 64u * (1 + 5));
    const char little_magic[] = {0x09, 0x03, 0x00, 0x00};
    const char big_magic[] = {0x00, 0x00, 0x03, 0x09};
    // The length 4 must be given: the arrays hold zero bytes and have no terminator, so they
    // cannot be compared as C strings.
    EXPECT_EQ(bytes.compare(0, 4, big ? big_magic : little_magic, 4), 0);

    use_grid(out);
    for (int i = 0; i < gtx.rows; ++i)
      for (int j = 0; j < gtx.cols; ++j) {
        // Steps of 0.5 are exact in binary, so each lookup falls precisely on a node. There a
        // neighbour without data does not count, and only the two marked nodes may give 71.
        const auto [v, error] = lookup(50 + 0.5 * i, -2 + 0.5 * j);
        const bool nodata = (i == 1 && j == 2) || (i == 3 && j == 4);
        EXPECT_EQ(error, nodata ? 71 : 0) << i << " " << j;
        EXPECT_EQ(v, nodata ? 9999.0 : gtx.value(i, j)) << i << " " << j;
      }
  }
}

TEST(Gtx2luv, SubAreaWidenedToTheEnclosingGridLines) {
  TempDir dir;
  const GtxGrid gtx = small_gtx();
  gtx.write(dir.file("in.gtx"));
  // The area is given as south,north,west,east, and each limit moves outwards to a multiple of
  // 0.5: 50.6 to 50.5, 51.2 to 51.5, -1.4 to -1.5 and -0.1 to 0.
  const ToolRun r = gtx2luv(dir, "--area 50.6,51.2,-1.4,-0.1 '" + dir.file("in.gtx") + "' '" +
                                 dir.file("cut.bin") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("latitude 50.5..51.5, longitude -1.5..0"), std::string::npos) << r.out;
  use_grid(dir.file("cut.bin"));
  // The north-western and south-eastern corners of the cut, input nodes (3, 1) = 31.125 and (1, 4)
  // = 14.125, show that the cut is shifted correctly in both directions. The north-eastern corner
  // would not serve, as it is the NaN node.
  EXPECT_EQ(lookup(51.5, -1.5), std::make_pair(static_cast<double>(gtx.value(3, 1)), 0));
  EXPECT_EQ(lookup(50.5, 0), std::make_pair(static_cast<double>(gtx.value(1, 4)), 0));
  EXPECT_EQ(lookup(50.5, -1), std::make_pair(9999.0, 71));  // the GTX no-data node
  // This point and the next lie inside the input grid, so code 71 can only come from the narrower
  // limits of the cut.
  EXPECT_EQ(lookup(50.4, -1).second, 71);                   // outside the cut
  EXPECT_EQ(lookup(51, 0.1).second, 71);
}

TEST(Gtx2luv, GlobalGridsWrapRoundTheirWesternLimit) {
  TempDir dir;
  GtxGrid gtx;
  // 360 columns of one degree run from 0 to 359 E, so an area from 10 W to 10 E has to take its
  // western half from the last columns of the input.
  gtx.lat0 = -1, gtx.lon0 = 0, gtx.dlat = 1, gtx.dlon = 1, gtx.rows = 3, gtx.cols = 360;
  gtx.value = [](int i, int j) { return static_cast<float>(1000 * i + j); };
  gtx.write(dir.file("world.gtx"));
  const ToolRun r = gtx2luv(dir, "--area -1,1,-10,10 '" + dir.file("world.gtx") + "' '" +
                                 dir.file("cut.bin") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  use_grid(dir.file("cut.bin"));
  // 10 W is 350 E: row 1, column 350 gives 1000 + 350. In the same way 1 W is column 359.
  EXPECT_EQ(lookup(0, -10), std::make_pair(1350.0, 0));
  EXPECT_EQ(lookup(0, -1), std::make_pair(1359.0, 0));
  EXPECT_EQ(lookup(1, 0), std::make_pair(2000.0, 0));
  EXPECT_EQ(lookup(-1, 10), std::make_pair(10.0, 0));
  // The neighbours here are input columns 359 and 0, at opposite ends of the row, and their mean
  // is 1179.5.
  EXPECT_EQ(lookup(0, -0.5).first, (1359.0 + 1000.0) / 2);  // across GTX column 0
}

TEST(Gtx2luv, ClearErrorsForBadInputAndArguments) {
  TempDir dir;
  small_gtx().write(dir.file("good.gtx"));
  std::vector<unsigned char> bytes = small_gtx().bytes();
  // The full file has 40 header bytes and 30 floats, 160 bytes in all. One byte less gives the 159
  // that the message must name.
  bytes.pop_back();
  fylktest::write_file(dir.file("short.gtx"), bytes);
  GtxGrid zero_step = small_gtx();
  zero_step.dlat = 0;
  zero_step.write(dir.file("zero_step.gtx"));
  std::vector<unsigned char> little = small_gtx().bytes();  // header reversed field by field
  // Pairs of offset and size: four doubles, then two 32-bit counts. The node values after byte 40
  // stay big-endian, so the header alone has to reveal the wrong order.
  for (const auto [at, size] : {std::pair{0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 4}, {36, 4}})
    std::reverse(little.begin() + at, little.begin() + at + size);
  fylktest::write_file(dir.file("little.gtx"), little);
  GtxGrid misaligned = small_gtx();
  // 50.1 / 0.5 = 100.2, so the rows do not lie on multiples of the spacing.
  misaligned.lat0 = 50.1;
  misaligned.write(dir.file("misaligned.gtx"));
  GtxGrid one_row = small_gtx();
  one_row.rows = 1;
  one_row.write(dir.file("one_row.gtx"));
  GtxGrid projected = small_gtx();
  projected.lat0 = 6600000, projected.dlat = 1000;
  projected.write(dir.file("projected.gtx"));

  struct Case {
    std::string args;
    // In this table 2 means that the command line is wrong in itself, and 1 that the files, or the
    // area set against the grid, do not allow the conversion.
    int status;
    const char* message;
  };
  const std::string out = " '" + dir.file("out.bin") + "'";
  // The nan and inf rows need a check of their own: 50 < inf holds, and a test for south >= north
  // is false for NaN, so comparing the limits could let both through.
  const Case cases[] = {
      {"'" + dir.file("missing.gtx") + "'" + out, 1, "cannot open the file"},
      {"'" + dir.path().string() + "'" + out, 1, "is a directory"},
      {"'" + dir.file("short.gtx") + "'" + out, 1, "the file has 159 bytes, but its header"},
      {"'" + dir.file("zero_step.gtx") + "'" + out, 1, "the header holds no usable grid"},
      {"'" + dir.file("little.gtx") + "'" + out, 1, "little-endian; GTX files are big-endian"},
      {"'" + dir.file("misaligned.gtx") + "'" + out, 1, "not whole multiples of the spacings"},
      {"'" + dir.file("one_row.gtx") + "'" + out, 1, "needs at least 2 of each"},
      {"'" + dir.file("projected.gtx") + "'" + out, 1, "not a geographic grid"},
      {"--area 40,51,-2,0 '" + dir.file("good.gtx") + "'" + out, 1, "reach beyond the grid"},
      {"--area 50,51,-3,0 '" + dir.file("good.gtx") + "'" + out, 1, "reach beyond the grid"},
      {"--area 51,50,-2,0 '" + dir.file("good.gtx") + "'" + out, 2, "south < north"},
      {"--area 50,51,0,-2 '" + dir.file("good.gtx") + "'" + out, 2, "west < east"},
      {"--area nan,51,-2,0 '" + dir.file("good.gtx") + "'" + out, 2, "--area wants"},
      {"--area 50,inf,-2,0 '" + dir.file("good.gtx") + "'" + out, 2, "--area wants"},
      {"'" + dir.file("good.gtx") + "' '" + dir.file("good.gtx") + "'", 1, "overwrite the input"},
      {"--area 50,51,-2 '" + dir.file("good.gtx") + "'" + out, 2, "--area wants"},
      {"--nodata x '" + dir.file("good.gtx") + "'" + out, 2, "--nodata wants a number"},
      {"--swap '" + dir.file("good.gtx") + "'" + out, 2, "unknown option --swap"},
      {"'" + dir.file("good.gtx") + "'", 2, "one input and one output"},
  };
  for (const Case& c : cases) {
    const ToolRun r = gtx2luv(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // All cases share one folder, so an out.bin left by one of them would make the later ones fail
    // as well.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin"))) << c.args;
  }
  // The input named twice is left as it was.
  EXPECT_EQ(read_text(dir.file("good.gtx")).size(), small_gtx().bytes().size());
}


// Every file in the folder, with what it is, for the check that a run leaves
// nothing behind and removes nothing.
std::vector<std::string> listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // symlink_status does not follow links, so a link replaced by a plain file changes its entry.
    // Contents and sizes are not part of the listing.
    const auto s = std::filesystem::symlink_status(e.path());
    names.push_back(e.path().filename().string() + ":" + std::to_string(static_cast<int>(s.type())));
  }
  // directory_iterator gives the entries in no fixed order; sorting makes two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Gtx2luv, NoFileButTheOutputIsEverWrittenOrRemoved) {
  TempDir dir;
  small_gtx().write(dir.file("good.gtx"));
  std::vector<unsigned char> bytes = small_gtx().bytes();
  bytes.pop_back();
  fylktest::write_file(dir.file("short.gtx"), bytes);
  const std::string good = "'" + dir.file("good.gtx") + "' ";
  const std::string bad = "'" + dir.file("short.gtx") + "' ";

  // A good grid, then a failed rerun onto it: the good grid stays.
  ASSERT_EQ(gtx2luv(dir, good + "'" + dir.file("grid.bin") + "'").status, 0);
  // These bytes are the reference for the rest of the test: failed runs must leave them as they
  // are, and later good runs from the same input must produce them again.
  const std::string grid = read_text(dir.file("grid.bin"));
  // An explicit mode of 0640, so that the check after the later replacement does not depend on the
  // umask alone.
  std::filesystem::permissions(dir.file("grid.bin"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write |
                                                         std::filesystem::perms::group_read);
  EXPECT_EQ(gtx2luv(dir, bad + "'" + dir.file("grid.bin") + "'").status, 1);
  // Here the input is sound and the run fails only on the area, which starts south of the grid at
  // 50 N.
  EXPECT_EQ(gtx2luv(dir, "--area 40,51,-2,0 " + good + "'" + dir.file("grid.bin") + "'").status, 1);
  EXPECT_EQ(read_text(dir.file("grid.bin")), grid);
  // A write that fails half-way (a file size limit of a few KiB) too.
  GtxGrid large = small_gtx();
  // 4000 floats need at least 16000 bytes of output, well beyond the size limit set below.
  large.dlat = 0.1, large.dlon = 0.1, large.rows = 100, large.cols = 40;
  large.write(dir.file("large.gtx"));
  // Passing the limit normally kills the process with SIGXFSZ. With the signal ignored, which the
  // child inherits from the shell together with the limit, the write returns an error instead and
  // the tool can report it.
  const ToolRun full = gtx2luv(dir, "'" + dir.file("large.gtx") + "' '" + dir.file("grid.bin") + "'",
                               "trap '' XFSZ; ulimit -f 8; ");
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.err.find("cannot write"), std::string::npos) << full.err;
  EXPECT_EQ(read_text(dir.file("grid.bin")), grid);
  std::filesystem::remove(dir.file("large.gtx"));

  // A link to a file: the file it names is replaced, the link stays.
  fylktest::write_file(dir.file("old.bin"), std::vector<unsigned char>{'o', 'l', 'd'});
  std::filesystem::create_symlink(dir.file("old.bin"), dir.file("link.bin"));
  // The failed run comes first, while old.bin still holds its three bytes; after the good run
  // below, damage to the target could not be told from a replacement.
  EXPECT_EQ(gtx2luv(dir, bad + "'" + dir.file("link.bin") + "'").status, 1);
  EXPECT_EQ(read_text(dir.file("old.bin")), "old");
  ASSERT_EQ(gtx2luv(dir, good + "'" + dir.file("link.bin") + "'").status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
  EXPECT_EQ(read_text(dir.file("old.bin")), grid);
  // A replaced file keeps its permissions.
  ASSERT_EQ(gtx2luv(dir, good + "'" + dir.file("grid.bin") + "'").status, 0);
  EXPECT_EQ(std::filesystem::status(dir.file("grid.bin")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);

  // What is not a regular file is refused, whether the input is good or
  // bad, and left in place: a link to /dev/null, a named pipe, a folder.
  std::filesystem::create_symlink("/dev/null", dir.file("null.bin"));
  // Opening a pipe for writing blocks until someone reads from it, so a tool that opened its
  // output before looking at its type would hang here.
  ASSERT_EQ(mkfifo(dir.file("pipe.bin").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.bin"));
  // Taken after earlier runs, so out.txt and err.txt are already in the list and the runs below
  // add no names of their own.
  const std::vector<std::string> before = listing(dir);
  for (const char* name : {"null.bin", "pipe.bin", "folder.bin"}) {
    for (const std::string& input : {good, bad}) {
      const ToolRun r = gtx2luv(dir, input + "'" + dir.file(name) + "'");
      // The status tells which fault was reported: 1 for the short input, 2 for the output when
      // the input is good.
      EXPECT_EQ(r.status, input == good ? 2 : 1) << name << "\n" << r.err;
      if (input == good) EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
      EXPECT_EQ(listing(dir), before) << name << ": nothing removed, nothing left behind";
    }
  }
  // Replacing the target of the link, as is right for a regular file, would have put a plain file
  // in the place of the device if the test runs as root.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(Gtx2luv, ExtraNoDataValue) {
  TempDir dir;
  GtxGrid gtx = small_gtx();
  // The marked node (2, 2) lies at 51 N 1 W. Its eastern neighbour (2, 3) must keep its value 2 +
  // 3 = 5.
  gtx.value = [](int i, int j) { return i == 2 && j == 2 ? -32768.0f : static_cast<float>(i + j); };
  gtx.write(dir.file("in.gtx"));
  const ToolRun r = gtx2luv(dir, "--nodata -32768 '" + dir.file("in.gtx") + "' '" + dir.file("o.bin") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  use_grid(dir.file("o.bin"));
  EXPECT_EQ(lookup(51, -1), std::make_pair(9999.0, 71));
  EXPECT_EQ(lookup(51, -0.5), std::make_pair(5.0, 0));
}

TEST(Gtx2luv, TheShippedGridIsWhatTheDocumentedCommandMakes) {
  // Without the source grid the test fails rather than being skipped.
  ASSERT_TRUE(std::filesystem::exists(fylktest::kEgm96Gtx))
      << fylktest::kEgm96Gtx << " (Debian proj-data) not installed";
  TempDir dir;
  const ToolRun r = gtx2luv(dir, std::string("--area 57,64,3,13 ") + fylktest::kEgm96Gtx + " '" +
                                 dir.file("LUVREF96.BIN") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("29 rows x 41 columns"), std::string::npos) << r.out;
  const std::string made = read_text(dir.file("LUVREF96.BIN"));
  // 57 to 64 and 3 to 13 by 0.25 make 29 rows and 41 columns. 41 floats take 164 bytes, so each
  // row needs three records of 64.
  EXPECT_EQ(made.size(), 64u * (1 + 29 * 3));
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary strings of thousands
  // of bytes.
  EXPECT_TRUE(made == read_text(fylktest::shipped_grid()));
}

}  // namespace
}  // namespace fylk
