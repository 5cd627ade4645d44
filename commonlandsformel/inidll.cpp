// InitLutrf, InitLuTrans and GetVref: the name of the height grid file.
//
// lutrfnor.ini is read line by line, each line taken as 80 columns (longer
// lines cut, shorter ones padded with blanks; a carriage return that ends a
// line is dropped, so files written with CR LF line ends read the same).  The
// first line holding "[Geoide" in a column 1 to 70 is the section header; in
// each of the two lines after it the first column c (1 to 70) where
// "FileName" or "FilePath" starts names the key (FileName tried first), and
// the value is columns c + 9 to 80: exactly one separator character follows
// the key.  The directory part of FilePath runs up to and including the first
// separator followed by a blank, or is 72 characters when there is none; the
// name is that directory part followed by FileName, cut to 80 characters.
// Both the backslash of the configuration files' home systems and the slash
// of POSIX paths count as the separator, so FilePath=D:\data\ and
// FilePath=/srv/data/ both work.
#include "inidll.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "export.hpp"
#include "geoidf32tst.hpp"
#include "module_state.hpp"

namespace fylk {
namespace {

constexpr char kConfigFile[] = "lutrfnor.ini";
constexpr std::string_view kSection = "[Geoide";
constexpr std::string_view kFileNameKey = "FileName";
constexpr std::string_view kFilePathKey = "FilePath";
constexpr std::size_t kLineColumns = 80;
constexpr std::size_t kLastSearchColumn = 70;   // keys and header start in 1..70
constexpr std::size_t kLastSeparatorColumn = 71;
constexpr std::size_t kNoSeparatorLength = 72;
constexpr std::int32_t kNoSection = 1;
constexpr std::int32_t kNameTooLong = 1;
constexpr std::int32_t kCannotOpen = 5;

using Line80 = std::array<char, kLineColumns>;

FileName128 blank_name() {
  FileName128 name;
  name.fill(' ');
  return name;
}

FileName128 default_name() {
  FileName128 name = blank_name();
  std::copy_n(kDefaultHeightModelFile, sizeof kDefaultHeightModelFile - 1, name.begin());
  return name;
}

// The next line as 80 columns; false at the end of the file or on a read
// error.  Only the first 81 characters are kept, so a very long line costs
// no memory.
bool read_line(std::FILE* file, Line80& line) {
  char kept[kLineColumns + 1];
  std::size_t length = 0;
  bool any = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (length < sizeof kept) kept[length] = static_cast<char>(c);
    ++length;
  }
  if (std::ferror(file) || !any) return false;
  if (length <= sizeof kept && length > 0 && kept[length - 1] == '\r') --length;
  line.fill(' ');
  std::copy_n(kept, std::min(length, kLineColumns), line.begin());
  return true;
}

bool starts_at(const Line80& line, std::size_t column, std::string_view text) {
  return column + text.size() <= line.size() &&
         std::string_view(line.data() + column, text.size()) == text;
}

// Column (0-based) in 0..69 at which text starts, or npos.
std::size_t find_from_column_1_to_70(const Line80& line, std::string_view text) {
  for (std::size_t c = 0; c < kLastSearchColumn; ++c)
    if (starts_at(line, c, text)) return c;
  return std::string_view::npos;
}

bool all_blank(const FileName128& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Length of FilePath's directory part.
std::size_t directory_length(const FileName128& path) {
  for (std::size_t c = 0; c < kLastSeparatorColumn; ++c)
    if (is_separator(path[c]) && path[c + 1] == ' ') return c + 1;
  return kNoSeparatorLength;
}

// Stores one key of a line after the section header, if the line holds one.
void read_key(const Line80& line, FileName128& file_name, FileName128& file_path) {
  for (std::size_t c = 0; c < kLastSearchColumn; ++c) {
    FileName128* target = nullptr;
    if (starts_at(line, c, kFileNameKey))
      target = &file_name;
    else if (starts_at(line, c, kFilePathKey))
      target = &file_path;
    if (target == nullptr) continue;
    const std::size_t value = c + kFileNameKey.size() + 1;  // one separator
    *target = blank_name();
    std::copy(line.begin() + static_cast<std::ptrdiff_t>(value), line.end(), target->begin());
    return;
  }
}

bool file_opens(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

std::int32_t init_lutrf(FileName128& name) {
  std::FILE* file = std::fopen(kConfigFile, "rb");
  if (file == nullptr) {
    name = default_name();
    return kCannotOpen;
  }

  FileName128 file_name = blank_name();
  FileName128 file_path = blank_name();
  Line80 line;
  bool section = false;
  while (!section && read_line(file, line))
    section = find_from_column_1_to_70(line, kSection) != std::string_view::npos;
  if (section) {
    for (int k = 0; k < 2 && read_line(file, line); ++k) read_key(line, file_name, file_path);
  }
  std::fclose(file);

  if (all_blank(file_name) || all_blank(file_path)) {
    name = default_name();
    return kNoSection;
  }
  const std::size_t p = directory_length(file_path);
  name = blank_name();
  std::copy_n(file_path.begin(), p, name.begin());
  std::copy_n(file_name.begin(), kLineColumns - p, name.begin() + static_cast<std::ptrdiff_t>(p));
  return 0;
}

std::int32_t init_lu_trans(const char* text, std::int32_t name_len, FileName128& name) {
  name = blank_name();
  constexpr std::int32_t kStored = std::tuple_size_v<FileName128>;
  const std::int32_t count = std::clamp(name_len, 0, kStored);
  if (count > 0) std::copy_n(text, count, name.begin());
  if (name_len >= kStored) return kNameTooLong;
  if (!file_opens(grid_file_path(name))) {
    name = blank_name();
    return kCannotOpen;
  }
  return 0;
}

VrefResult get_vref(const FileName128& name) {
  const auto blank = std::find(name.begin(), name.end(), ' ');
  if (blank == name.end()) return {static_cast<std::int32_t>(name.size()), -1};
  const auto column = static_cast<std::int32_t>(blank - name.begin()) + 1;
  return {column - 1, column > 127 ? -1 : 0};
}

}  // namespace fylk

FYLK_EXPORT void InitLutrf(int16_t* error) {
  *error = static_cast<int16_t>(fylk::init_lutrf(fylk::module_state().height_model_file));
}
FYLK_EXPORT_ALIAS(InitLutrf);

FYLK_EXPORT void InitLuTrans(const char* name, const int16_t* name_len, int16_t* error) {
  *error = static_cast<int16_t>(
      fylk::init_lu_trans(name, *name_len, fylk::module_state().height_model_file));
}
FYLK_EXPORT_ALIAS(InitLuTrans);

FYLK_EXPORT void GetVref(char* name, int16_t* name_len, int16_t* error) {
  const fylk::FileName128& stored = fylk::module_state().height_model_file;
  std::copy(stored.begin(), stored.end(), name);
  const fylk::VrefResult r = fylk::get_vref(stored);
  *name_len = static_cast<int16_t>(r.name_len);
  *error = static_cast<int16_t>(r.error);
}
FYLK_EXPORT_ALIAS(GetVref);
