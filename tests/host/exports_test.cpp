// The export table of each deliverable: exactly its entry points, each under
// its plain and its underscored name, and nothing else.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "loaded_library.hpp"

namespace fylktest {
namespace {

const std::set<std::string> kEntryPoints = {
    "VRlutr",      "Influtr",      "InitLutrf", "InitLuTrans", "GetVref",  "TaviTrans",
    "TaviTrans2",  "GeoTrans",     "GeoTrans2", "bxtran",      "gdec",     "finomr",
    "finomr2",     "EkstrapktOn",  "EkstrapktOff", "SkrivFellespkt", "FinnAkse", "FinnSone",
    "merskl",      "grmise",       "T844"};

std::set<std::string> defined_dynamic_symbols(const std::string& path) {
  const std::string command = "nm -D --defined-only '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (pipe && fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    if (name.empty()) name = kind;  // undefined-address lines have two fields
    names.insert(name);
  }
  if (pipe) EXPECT_EQ(pclose(pipe), 0);
  return names;
}

class Exports : public testing::TestWithParam<Basis> {};

TEST_P(Exports, ExactlyTheEntryPointsPlainAndUnderscored) {
  std::set<std::string> expected;
  for (const auto& name : kEntryPoints) {
    if (name == "SkrivFellespkt" && GetParam() == Basis::Renovated) continue;
    expected.insert(name);
    expected.insert("_" + name);
  }
  EXPECT_EQ(defined_dynamic_symbols(LoadedLibrary::path(GetParam())), expected);
  EXPECT_EQ(expected.size(), GetParam() == Basis::Old ? 42u : 40u);
}

TEST_P(Exports, UnderscoredNameIsTheSameFunction) {
  LoadedLibrary lib(GetParam());
  for (const auto& name : kEntryPoints) {
    void* plain = lib.symbol(name.c_str());
    void* underscored = lib.symbol(("_" + name).c_str());
    if (name == "SkrivFellespkt" && GetParam() == Basis::Renovated) {
      EXPECT_EQ(plain, nullptr);
      EXPECT_EQ(underscored, nullptr);
    } else {
      EXPECT_NE(plain, nullptr) << name;
      EXPECT_EQ(plain, underscored) << name;
    }
  }
}

TEST_P(Exports, UnloadingReleasesTheRuntimesMemory) {
  // Each load allocates the statically linked C++ runtime's exception pool
  // (about 71 KB); an unload must give it back, so that a host that loads
  // and unloads the library again and again does not grow.
  auto in_use = [] { return mallinfo2().uordblks; };
  { LoadedLibrary warm_up(GetParam()); }
  const std::size_t before = in_use();
  constexpr int kCycles = 20;
  for (int k = 0; k < kCycles; ++k) LoadedLibrary lib(GetParam());
  const std::size_t after = in_use();
  EXPECT_LT(after, before + kCycles * 8192) << "grew by " << (after - before) << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Deliverables, Exports, testing::ValuesIn(kBothBases),
                         [](const auto& info) { return LoadedLibrary::name(info.param); });

}  // namespace
}  // namespace fylktest
