/*
 * Loads the libraries a command needs and sets up the height grid and extra points, which are
 * state inside each Library rather than here. File names pass through library_file_name before a
 * library gets them, while error messages quote the path before shortening. A file that is refused
 * throws UsageError, but finding no height grid only yields a note. files_read asks each library
 * for its grid name, so it belongs after the height set-up.
 */
#include "setup.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "extra_points_count.hpp"
#include "systems.hpp"

#ifndef FYLK_BIN_TO_DATA
#define FYLK_BIN_TO_DATA "../share/fylk"
#endif
#ifndef FYLK_SOURCE_DATA_DIR
#define FYLK_SOURCE_DATA_DIR ""
#endif

namespace fylktrans {
namespace {

constexpr const char* kDefaultGrid = "LUVREF96.BIN";

// The error_code overload makes a missing or inaccessible path count as false instead of throwing.
bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The stored grid name as the height lookups use it: the whole buffer up to
// its last blank-padding, blanks inside it included (GetVref's length counts
// only the characters before the first blank).
std::string stored_grid_name(const Library& lib) {
  char name[128];
  // The buffer starts as blanks, so whatever the library leaves unwritten at the end is trimmed
  // below as padding.
  std::memset(name, ' ', sizeof name);
  int16_t length = 0, error = 0;
  lib->GetVref(name, &length, &error);
  std::string text(name, sizeof name);
  // A NUL, if there is one, ends the name. A buffer of blanks only gives an empty name, because
  // npos + 1 is 0 and erase(0) removes everything.
  text = text.substr(0, text.find('\0'));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void init_height_model_file(const Library& lib, const std::string& path,
                            HeightChoice* choice) {
  const std::string name = library_file_name(path);
  if (choice) *choice = {FYLKBATCH_HEIGHT_FILE, name};
  const auto length = static_cast<int16_t>(name.size());
  int16_t error = 0;
  lib->InitLuTrans(name.data(), &length, &error);
  if (error != 0) {
    std::string meaning = height_init_code_meaning(error);
    // For code 5, a concrete reason found for the path replaces the general meaning; without one
    // the general meaning stays.
    if (error == 5) {
      if (const std::string why = unreadable_reason(path); !why.empty())
        meaning = "5: " + why;
    }
    throw UsageError("height model " + path + ": " + meaning);
  }
}

}  // namespace

std::vector<std::string> shipped_grid_candidates() {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("FYLK_DATA_DIR"); env && *env) dirs.emplace_back(env);
  // With the default FYLK_BIN_TO_DATA, an executable in /usr/bin gives /usr/bin/../share/fylk,
  // which lexically_normal folds to /usr/share/fylk without consulting the disk.
  if (const std::string exe = executable_dir(); !exe.empty())
    dirs.push_back((std::filesystem::path(exe) / FYLK_BIN_TO_DATA).lexically_normal().string());
  if (*FYLK_SOURCE_DATA_DIR) dirs.emplace_back(FYLK_SOURCE_DATA_DIR);
  std::vector<std::string> paths;
  for (const auto& d : dirs) paths.push_back((std::filesystem::path(d) / kDefaultGrid).string());
  return paths;
}

std::string library_file_name(const std::string& path) {
  if (path.size() < 128) return path;
  std::error_code ec;
  const auto relative = std::filesystem::relative(path, ec).string();
  // A name of 127 characters passes unchanged above; from 128 on, the relative form must have been
  // computed without error and be under 128 itself.
  if (!ec && !relative.empty() && relative.size() < 128) return relative;
  throw UsageError("the file name " + path + " is too long for the library (127 characters at most)");
}

std::string setup_height_model(const Library& lib, const Options& o,
                               HeightChoice* choice) {
  // An explicit grid has no fallback: if it is refused, init_height_model_file throws and neither
  // the ini file nor the shipped grid is tried.
  if (!o.height_model.empty()) {
    init_height_model_file(lib, o.height_model, choice);
    return "height model " + o.height_model;
  }
  std::string note;
  if (is_file("lutrfnor.ini")) {
    int16_t error = 0;
    lib->InitLutrf(&error);
    if (error == 0) {
      if (choice) *choice = {FYLKBATCH_HEIGHT_INI, ""};
      const std::string name = stored_grid_name(lib);
      return "height model " + name + " (from lutrfnor.ini)" +
             (is_file(name) ? "" : "; the file is not found, height lookups will fail (code 273)");
    }
    // A failing ini file is not fatal: its error becomes the start of the returned note, and the
    // shipped grids are tried next.
    note = "lutrfnor.ini: " + height_init_code_meaning(error) + "; ";
  }
  const auto candidates = shipped_grid_candidates();
  for (const auto& path : candidates) {
    // The first candidate that exists decides. If the library rejects it, the UsageError ends the
    // search and later candidates are not tried.
    if (is_file(path)) {
      init_height_model_file(lib, path, choice);
      return note + "height model " + (o.verbose ? path : std::string(kDefaultGrid)) +
             " shipped with fylk";
    }
  }
  // Nothing is thrown here, and *choice keeps the value it came with, which is
  // FYLKBATCH_HEIGHT_NONE for a fresh HeightChoice.
  std::string tried;
  for (const auto& path : candidates) tried += " " + path;
  return note + "no height grid found (looked for" + tried +
         "); height lookups will fail (code 273)";
}

std::size_t setup_extra_points(const Library& lib, const Options& o) {
  if (o.extra_points.empty()) return 0;
  const std::string name = library_file_name(o.extra_points);
  const auto length = static_cast<int16_t>(name.size());
  int16_t error = 0;
  lib->EkstrapktOn(name.data(), &length, &o.extra_mode, &error);
  if (error != 0) {
    lib->EkstrapktOff();
    std::string meaning = extra_points_code_meaning(error);
    // The library's 5 and 67 also stand for a file that exists but cannot
    // be read, or a directory: say which.
    if (error == 5 || error == 67 || error == 69) {
      if (const std::string why = unreadable_reason(o.extra_points); !why.empty())
        meaning = std::to_string(error) + ": " + why;
    }
    throw UsageError("extra points " + o.extra_points + ": " + meaning);
  }
  // Error 0 from the library is not enough: the points are also counted from the file, and both an
  // absent count and 0 are refused, after EkstrapktOff.
  const auto count = count_extra_points(o.extra_points);
  if (!count || *count == 0) {
    lib->EkstrapktOff();
    throw UsageError("extra points " + o.extra_points +
                     ": no point read (the header must end in P,N,E, N,E,P or N,E within "
                     "its first 95 characters, and the data lines follow it)");
  }
  return *count;
}

std::vector<std::unique_ptr<Library>> load_libraries(const Options& o) {
  std::vector<std::unique_ptr<Library>> libs;
  for (const Basis b : o.bases) {
    libs.push_back(std::make_unique<Library>(b, o.library_dir));
    if (o.verbose) {
      // The file the loader took, as a full path, and the version it gave.
      std::error_code ec;
      std::string file = libs.back()->file();
      if (const auto full = std::filesystem::absolute(file, ec); !ec)
        file = full.lexically_normal().string();
      int16_t major = 0, minor = 0;
      (*libs.back())->VRlutr(&major, &minor);
      note(o, std::string(basis_name(b)) + " " + std::to_string(major) + "." +
                  std::to_string(minor) + " loaded from " + file);
    }
  }
  return libs;
}

void note(const Options& o, const std::string& text) {
  if (!o.quiet) std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

std::vector<ReadFile> files_read(const Options& o,
                                 const std::vector<std::unique_ptr<Library>>& libs,
                                 const std::vector<std::string>& inputs) {
  std::vector<ReadFile> reads;
  for (const auto& name : inputs) reads.push_back({"input", name});
  reads.push_back({"height grid", o.height_model});
  // Every candidate is listed, used or not, so the list does not depend on which one the set-up
  // picked.
  for (const auto& path : shipped_grid_candidates()) reads.push_back({"shipped height grid", path});
  reads.push_back({"extra-points file", o.extra_points});
  reads.push_back({"configuration file", "lutrfnor.ini"});
  for (const auto& lib : libs) {
    // Asking the library covers a grid named by lutrfnor.ini, which no option holds.
    reads.push_back({"height grid", stored_grid_name(*lib)});
    // (A bare name was found by the loader's own search, not in this folder.)
    if (lib->path().find('/') != std::string::npos) reads.push_back({"library", lib->path()});
  }
  return reads;
}

}  // namespace fylktrans
