// The height grid name: lutrfnor.ini's column rules, InitLuTrans's length
// rules and GetVref.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "grid_fixture.hpp"
#include "inidll.hpp"

namespace fylk {
namespace {

using fylktest::CurrentDirectory;
using fylktest::TempDir;

// Blank fill comes first, so every position past the text holds a space, not a zero byte. Text
// longer than 128 characters is cut there: std::min keeps the copy inside the fixed array.
FileName128 padded(const std::string& text) {
  FileName128 name;
  name.fill(' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 128), name.begin());
  return name;
}

// Makes two names comparable and readable in a failure message: zero bytes become '@', which tells
// them apart from blanks, and the brackets show where trailing blanks end.
std::string shown(const FileName128& name) {
  std::string s(name.begin(), name.end());
  for (char& c : s)
    if (c == '\0') c = '@';
  return "[" + s + "]";
}

TEST(InitLutrf, ConfigurationFileVariants) {
  // Puts the text that follows it in column 70, the last column where a header or key is still
  // found; one more blank moves it to 71.
  const std::string blanks69(69, ' ');
  const std::string kDefault = "LUVREF96.BIN";
  struct Case {
    const char* what;
    std::string ini;
    std::string name;
    std::int32_t error;
  };
  // The rows with error 1 show that both keys must stand in the two lines directly after the first
  // header, in either order. A value starts nine characters after the start of its key, whatever
  // the ninth is. With lines cut at column 80, a key in column 1 leaves 80 - 9 = 71 characters,
  // hence the 71 letters in the last row.
  const Case cases[] = {
      {"FileName then FilePath", "[Geoide]\nFileName=LUVREF96.BIN\nFilePath=D:\\data\\\n",
       "D:\\data\\LUVREF96.BIN", 0},
      {"FilePath then FileName", "[Geoide]\nFilePath=D:\\data\\\nFileName=LUVREF96.BIN\n",
       "D:\\data\\LUVREF96.BIN", 0},
      {"lines before the section, CR LF line ends",
       "; heights\r\n[Other]\r\n[Geoide]\r\nFilePath=D:\\data\\\r\nFileName=GRID.BIN\r\n",
       "D:\\data\\GRID.BIN", 0},
      {"POSIX directory", "[Geoide]\nFileName=egm.bin\nFilePath=/srv/geoid/\n",
       "/srv/geoid/egm.bin", 0},
      {"the directory ends at the first backslash followed by a blank",
       "[Geoide]\nFilePath=D:\\a\\ b\\\nFileName=X.BIN\n", "D:\\a\\X.BIN", 0},
      {"blank line between header and key", "[Geoide]\n\nFileName=LUVREF96.BIN\nFilePath=D:\\data\\\n",
       kDefault, 1},
      {"comment line between the keys", "[Geoide]\nFileName=X.BIN\n; note\nFilePath=D:\\data\\\n",
       kDefault, 1},
      {"a blank before the equals sign: the value starts with it",
       "[Geoide]\nFilePath =D:\\data\\\nFileName=X.BIN\n", "=D:\\data\\X.BIN", 0},
      {"FilePath without a final backslash: 72 characters of directory",
       "[Geoide]\nFilePath=D:\\data\nFileName=X.BIN\n",
       "D:\\data" + std::string(65, ' ') + "X.BIN", 0},
      {"header in the last line", "FileName=X.BIN\nFilePath=D:\\\n[Geoide]", kDefault, 1},
      {"header and one key only", "[Geoide]\nFileName=X.BIN\n", kDefault, 1},
      {"empty file", "", kDefault, 1},
      {"no section", "[Geoid]\nFileName=X.BIN\nFilePath=D:\\\n", kDefault, 1},
      {"blank FileName value", "[Geoide]\nFileName=\nFilePath=D:\\\n", kDefault, 1},
      {"only the first section counts",
       "[Geoide]\nx\ny\n[Geoide]\nFileName=X.BIN\nFilePath=D:\\\n", kDefault, 1},
      {"header in column 70, no closing bracket needed",
       blanks69 + "[Geoide and more\nFileName=X.BIN\nFilePath=D:\\\n", "D:\\X.BIN", 0},
      {"header in column 71 is not seen", blanks69 + " [Geoide]\nFileName=X.BIN\nFilePath=D:\\\n",
       kDefault, 1},
      {"key in column 70: the value is columns 79 and 80",
       "[Geoide]\n" + blanks69 + "FileName=AB.BIN\nFilePath=D:\\\n", "D:\\AB", 0},
      {"key in column 71 is not seen", "[Geoide]\n" + blanks69 + " FileName=AB\nFilePath=D:\\\n",
       kDefault, 1},
      {"the first key of a line counts, the rest is its value",
       "[Geoide]\nFilePath=D:\\ FileName=Y\nFileName=X.BIN\n", "D:\\X.BIN", 0},
      {"long lines are cut at column 80",
       "[Geoide]\nFilePath=D:\\\nFileName=" + std::string(100, 'A') + "\n",
       "D:\\" + std::string(71, 'A'), 0},
  };
  for (const Case& c : cases) {
    // A new directory for each row, so no file from an earlier row can be read.
    TempDir dir;
    {
      // Binary mode writes the line ends exactly as given, which the CR LF row depends on. The
      // inner block closes the stream, so the text is on disk before init_lutrf reads it.
      std::ofstream ini(dir.file("lutrfnor.ini"), std::ios::binary);
      ini << c.ini;
    }
    // init_lutrf takes no path, so the file is reached through the current directory. Declared
    // after dir, this object is destroyed before it.
    const CurrentDirectory here(dir.path());
    // Starts as zero bytes, so a position the call fails to write shows up as '@' in the
    // comparison below.
    FileName128 name{};
    EXPECT_EQ(init_lutrf(name), c.error) << c.what;
    EXPECT_EQ(shown(name), shown(padded(c.name))) << c.what;
  }
}

// The name is the same default as for an unusable file; only the code differs, 5 here against 1
// there.
TEST(InitLutrf, MissingConfigurationFileGivesTheDefaultAnd5) {
  TempDir dir;
  const CurrentDirectory here(dir.path());
  FileName128 name{};
  EXPECT_EQ(init_lutrf(name), 5);
  EXPECT_EQ(shown(name), shown(padded("LUVREF96.BIN")));
}

TEST(InitLuTrans, LengthRulesAndTheOpenTest) {
  TempDir dir;
  const CurrentDirectory here(dir.path());
  // The temporary stream is destroyed at the end of the statement, so the file exists and is
  // closed before the cases run.
  std::ofstream("grid.bin") << "x";
  std::ofstream("a b.bin") << "x";
  // A file name of 127 characters.
  const std::string long127 = std::string(123, 'g') + ".bin";
  std::ofstream(long127) << "x";
  // 127 + 173 = 300 characters. The first 128 are the existing file's name plus one 'z', a file
  // that does not exist, so error 1 instead of 5 shows that the length rule acts before any open
  // test.
  const std::string text300 = long127 + std::string(173, 'z');

  struct Case {
    const char* what;
    std::string text;
    // Passed apart from the text, since the call receives only a pointer. No row gives a length
    // beyond its text, which keeps the reads inside the string.
    std::int32_t name_len;
    std::string name;
    std::int32_t error;
  };
  const Case cases[] = {
      {"existing file", "grid.bin", 8, "grid.bin", 0},
      {"only name_len characters count", "grid.binXYZ", 8, "grid.bin", 0},
      {"trailing blanks do not count in the open test", "grid.bin    ", 12, "grid.bin", 0},
      {"a blank inside the name", "a b.bin", 7, "a b.bin", 0},
      {"missing file: blank name", "nothing.bin", 11, "", 5},
      {"directory: blank name", ".", 1, "", 5},
      {"name_len 0: blank, cannot open", "grid.bin", 0, "", 5},
      {"negative name_len: blank, cannot open", "grid.bin", -7, "", 5},
      {"name_len 127 is accepted", long127, 127, long127, 0},
      {"name_len 128: 1, the 128 characters kept without a test", text300, 128,
       text300.substr(0, 128), 1},
      {"name_len 300: at most 128 characters copied", text300, 300, text300.substr(0, 128), 1},
  };
  for (const Case& c : cases) {
    FileName128 name{};
    EXPECT_EQ(init_lu_trans(c.text.data(), c.name_len, name), c.error) << c.what;
    EXPECT_EQ(shown(name), shown(padded(c.name))) << c.what;
  }
}

// The length is counted up to the first blank and is returned even with error -1. The error begins
// when that blank is in column 128 or absent, so 126 characters pass and 127 do not, although
// init_lu_trans accepts 127.
TEST(GetVref, LengthBeforeTheFirstBlank) {
  struct Case {
    const char* what;
    FileName128 name;
    std::int32_t name_len, error;
  };
  // Zero bytes are not blanks, so an untouched name counts as 128 characters and fails, while an
  // all-blank one gives length 0 without error. In the second row the text after the blank is
  // ignored, leaving 5.
  const Case cases[] = {
      {"before any initialisation: zero bytes", FileName128{}, 128, -1},
      {"blank in column 6", padded("abcde fgh.bin"), 5, 0},
      {"default name", padded("LUVREF96.BIN"), 12, 0},
      {"blank name", padded(""), 0, 0},
      {"first blank in column 127", padded(std::string(126, 'x')), 126, 0},
      {"first blank in column 128", padded(std::string(127, 'x')), 127, -1},
      {"no blank", padded(std::string(128, 'x')), 128, -1},
  };
  for (const Case& c : cases) {
    const VrefResult r = get_vref(c.name);
    EXPECT_EQ(r.name_len, c.name_len) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace fylk
