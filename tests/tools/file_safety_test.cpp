// The programs' file safety when the disk fails: every output that is
// written beside its target and renamed onto it (the converter's -o, its
// grid exports, gtx2luv) is flushed to the disk first, and a flush that fails
// leaves the target as it was, nothing beside it, and the program's exit
// status non-zero with the reason.  The failure is injected with a shim
// loaded by LD_PRELOAD (tests/support/fail_io.c), failing every flush of a
// file in the test's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "loaded_library.hpp"
#include "program_run.hpp"

namespace fylktest {
namespace {

namespace fs = std::filesystem;

TEST(FileSafety, AFailingFlushToTheDiskLeavesTheTargetAsItWas) {
  const std::string dir = scratch() + "/fsync";
  fs::create_directories(dir);
  const std::string grid = source_dir() + "/data/LUVREF96.BIN";
  const std::string gtx = dir + "/source.gtx";
  {
    const Outcome r = run_program({.program = FYLKTRANS_PATH,
                                   .args = {"export-height-grid", "--height-model", grid, "-q", gtx}});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string target = dir + "/target";
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"the converter's -o", FYLKTRANS_PATH, {"--from", "1", "--to", "22", "-o", target},
       "50157.292 -17879.711 12.4\n"},
      {"export-height-grid", FYLKTRANS_PATH,
       {"export-height-grid", "--height-model", grid, "-q", target}, ""},
      {"export-grid", FYLKTRANS_PATH, {"export-grid", "--spacing", "0.05", "-q", target}, ""},
      {"gtx2luv", GTX2LUV_PATH, {gtx, target}, ""},
  };
  // A sanitizer runtime must come first among the loaded libraries unless
  // told otherwise: the shim comes before it.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") +
      "verify_asan_link_order=0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(target, "what the target held before\n");
    const Outcome r = run_program({.program = c.program,
                                   .args = c.args,
                                   .input = c.input,
                                   .unset_env = {"FYLK_LIBRARY_DIR", "FYLK_DATA_DIR"},
                                   .set_env = {{"LD_PRELOAD", FAIL_IO_PATH},
                                               {"FYLK_FAIL_FSYNC", dir + "/"},
                                               {"ASAN_OPTIONS", asan_options}}});
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.signaled);
    EXPECT_NE(r.err.find("cannot write " + target + ": Input/output error"), std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file(target) == "what the target held before\n") << "the target was replaced";
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "source.gtx" && entry.path().filename() != "target")
        beside.push_back(entry.path().filename().string());
    EXPECT_TRUE(beside.empty()) << "left beside the target: " << beside.front();
    // Without the shim the same run replaces the target.
    const Outcome good = run_program({.program = c.program,
                                      .args = c.args,
                                      .input = c.input,
                                      .unset_env = {"FYLK_LIBRARY_DIR", "FYLK_DATA_DIR"}});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(read_file(target) != "what the target held before\n") << "the target was not replaced";
  }
}

}  // namespace
}  // namespace fylktest
