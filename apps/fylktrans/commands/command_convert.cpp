// fylktrans [options] --from ... --to ... [FILE...]: converts files of
// points, one point per line, between our systems with one deliverable or
// both side by side.
//
//   - A point whose code is 1..199 prints '*' for its coordinates; codes 270,
//     271 and 273 print the coordinates (computed with N = 0) with a
//     warning; both count as failed.  Negative codes (fylkren's quality
//     classes) are converted points.
//   - Points are converted on --jobs threads through the batch engine, each
//     thread with its own loads set up alike, in blocks of lines read and
//     written in input order (stream.cpp): the output does not depend on the
//     number of jobs.  -o writes beside the file and renames into place only
//     when every input was read to its end (output_file.cpp).
//   - The output never replaces a file the run reads (file_checks.hpp): the
//     clash is a usage error found before anything is opened for writing.
//   - Lines end at LF, CR LF or CR; a line of more than 16 MiB ends the
//     reading of its input (line_reader.hpp).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "file_checks.hpp"
#include "fylkbatch.h"
#include "library.hpp"
#include "line_reader.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "progress.hpp"
#include "setup.hpp"
#include "stream.hpp"
#include "systems.hpp"
#include "text.hpp"

namespace fylktrans {
namespace {

struct Side {
  Kind kind;
  bool oslo;  // geographic longitude from the Oslo meridian
};

Side source_side(const Options& o) {
  if (o.by_type) {
    const SystemType* t = find_type(o.from_type);
    return {t->kind, longitude_from_oslo_type(o.from_type)};
  }
  return {find_tavi(o.from_code)->kind, longitude_from_oslo_tavi(o.from_code)};
}

Side target_side(const Options& o) {
  if (o.by_type) {
    const SystemType* t = find_type(o.to_type);
    return {t->kind, longitude_from_oslo_type(o.to_type)};
  }
  return {find_tavi(o.to_code)->kind, longitude_from_oslo_tavi(o.to_code)};
}

// The target zone is chosen by the library and printed as a column.
bool prints_zone(const Options& o) {
  return o.by_type && (o.to_type == 3 || o.to_type == 4 || o.to_type == 7 || o.to_type == 10) &&
         o.to_zone <= 0;
}

struct Result {
  double n = 0, e = 0, h = 0;
  int code = 0;
  int zone = 0;
  int32_t count = -1;  // -1: the road did not pass through the county formula
  std::string names;
};

struct Point {
  double n, e, h;
};

Result convert_point(const Library& lib, const Options& o, const Point& p) {
  Result r;
  int16_t error = 0;
  int32_t status = 0;
  double pass1 = 0, pass2 = 0;
  char pass3[8];
  char names[FYLK_NAME_LENGTH * FYLK_MAX_NAMES];
  std::memset(pass3, ' ', sizeof pass3);
  std::memset(names, ' ', sizeof names);
  if (o.by_code) {
    const auto from = static_cast<int16_t>(o.from_code), to = static_cast<int16_t>(o.to_code);
    if (o.common_points) {
      lib->TaviTrans2(&from, &p.n, &p.e, &p.h, &to, &r.n, &r.e, &r.h, &error, &status, &pass1,
                      &pass2, pass3, &r.count, names);
    } else {
      lib->TaviTrans(&from, &p.n, &p.e, &p.h, &to, &r.n, &r.e, &r.h, &error);
    }
  } else {
    const auto from = static_cast<int16_t>(o.from_type), to = static_cast<int16_t>(o.to_type);
    const auto from_zone = static_cast<int16_t>(o.from_zone);
    auto to_zone = static_cast<int16_t>(o.to_zone);
    if (o.common_points) {
      lib->GeoTrans2(&from, &from_zone, &p.n, &p.e, &p.h, &to, &to_zone, &r.n, &r.e, &r.h,
                     &error, &status, &pass1, &pass2, pass3, &r.count, names);
    } else {
      lib->GeoTrans(&from, &from_zone, &p.n, &p.e, &p.h, &to, &to_zone, &r.n, &r.e, &r.h,
                    &error);
    }
    r.zone = to_zone;
  }
  r.code = error;
  if (r.count > FYLK_MAX_NAMES) r.count = FYLK_MAX_NAMES;
  for (int32_t k = 0; k < r.count; ++k) {
    std::string name(names + k * FYLK_NAME_LENGTH, FYLK_NAME_LENGTH);
    name.erase(name.find_last_not_of(' ') + 1);
    if (!r.names.empty()) r.names += ',';
    r.names += name.empty() ? "?" : name;
  }
  return r;
}

constexpr std::size_t kWidthMetres = 14, kWidthHeight = 10, kWidthCode = 4, kWidthZone = 3;

std::size_t coordinate_width(Kind kind, AngleUnit unit) {
  if (kind != Kind::Geographic) return kWidthMetres;
  return unit == AngleUnit::Dms ? 17 : 15;
}

std::string format_coordinate(double value, Kind kind, AngleUnit unit, const Library& lib) {
  return kind == Kind::Geographic ? format_angle(value, unit, lib.api())
                                  : format_metres(value);
}

struct Counts {
  std::uintmax_t converted = 0;
  std::map<int, std::uintmax_t> failed;  // by code
};

void write_line(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

class Converter {
 public:
  Converter(const Options& o, const std::vector<std::unique_ptr<Library>>& libs, std::FILE* out)
      : o_(o), libs_(libs), out_(out), source_(source_side(o)), target_(target_side(o)),
        counts_(libs.size()) {}

  void header();
  void summary() const;
  bool all_good() const;

  // One input line; the output line goes to the output stream, a message
  // about it to the message stream (standard error unless set).
  void line(std::string& text, const std::string& where, std::uintmax_t number);
  void set_streams(std::FILE* out, std::FILE* err) {
    out_ = out;
    err_ = err;
  }
  // Adds the counts of a converter of the same job (a worker's).
  void add_counts(const Converter& other);
  void input_not_read() { ++unopened_; }
  void line_not_read() { ++unreadable_; }

 private:
  std::optional<Point> read_point(const std::vector<std::string_view>& fields, std::size_t first,
                                  std::size_t* used, std::string* why) const;
  void coordinates(std::string* out, const Result* r, const Library* lib) const;

  const Options& o_;
  const std::vector<std::unique_ptr<Library>>& libs_;
  std::FILE* out_;
  std::FILE* err_ = stderr;
  Side source_, target_;
  std::vector<Counts> counts_;
  std::uintmax_t unreadable_ = 0;
  std::uintmax_t unopened_ = 0;
  Progress* progress_ = nullptr;  // the bar of the input being read, cleared before a message
};

std::optional<Point> Converter::read_point(const std::vector<std::string_view>& fields,
                                           std::size_t first, std::size_t* used,
                                           std::string* why) const {
  const bool geographic = source_.kind == Kind::Geographic;
  const char* names[3] = {geographic ? "latitude" : "northing",
                          geographic ? "longitude" : "easting", "height"};
  if (source_.kind == Kind::Geocentric) {
    names[0] = "X";
    names[1] = "Y";
    names[2] = "Z";
  } else if (o_.en_order) {
    std::swap(names[0], names[1]);
  }
  const std::size_t needed = source_.kind == Kind::Geocentric ? 3 : 2;
  const std::size_t available = fields.size() - first;
  if (available < needed) {
    *why = std::string("expected ") + (needed == 3 ? "X, Y and Z" : "two coordinates") +
           ", found " + std::to_string(available) + " field" + (available == 1 ? "" : "s");
    return std::nullopt;
  }
  double values[3] = {0, 0, 0};
  const std::size_t count = std::min<std::size_t>(3, available);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view field = fields[first + k];
    std::optional<double> v;
    std::string reason;
    if (k < 2 && geographic) {
      v = parse_angle(field, o_.in_angles, &reason);
    } else {
      v = parse_number(field, &reason);
    }
    if (!v) {
      *why = "field " + std::to_string(first + k + 1) + " (" + names[k] + "): " + reason +
             ", found \"" + std::string(field.substr(0, 40)) + "\"";
      return std::nullopt;
    }
    values[k] = *v;
  }
  *used = count;
  if (o_.en_order && source_.kind != Kind::Geocentric) std::swap(values[0], values[1]);
  return Point{values[0], values[1], values[2]};
}

// The coordinate columns of one deliverable; '*' when none are delivered
// (r null: the line could not be read).
void Converter::coordinates(std::string* out, const Result* r, const Library* lib) const {
  const std::size_t width = coordinate_width(target_.kind, o_.out_angles);
  const std::size_t third = target_.kind == Kind::Geocentric ? kWidthMetres : kWidthHeight;
  if (r && delivers_coordinates(r->code)) {
    std::string first = format_coordinate(r->n, target_.kind, o_.out_angles, *lib);
    std::string second = format_coordinate(r->e, target_.kind, o_.out_angles, *lib);
    if (o_.en_order && target_.kind != Kind::Geocentric) std::swap(first, second);
    *out += pad(first, width) + ' ' + pad(second, width) + ' ' + pad(format_metres(r->h), third);
  } else {
    *out += pad("*", width) + ' ' + pad("*", width) + ' ' + pad("*", third);
  }
  if (prints_zone(o_)) *out += ' ' + pad(r ? std::to_string(r->zone) : "-", kWidthZone);
  *out += ' ' + pad(r ? std::to_string(r->code) : "-", kWidthCode);
  if (o_.common_points && lib->basis() == Basis::Old) {
    if (!r || r->count < 0) {
      *out += "  -";
    } else {
      *out += "  " + std::to_string(r->count);
      if (r->count > 0) *out += ' ' + r->names;
    }
  }
}

void Converter::line(std::string& text, const std::string& where, std::uintmax_t number) {
  const std::size_t hash = text.find('#');
  const std::string_view data = std::string_view(text).substr(0, hash);
  const std::string_view comment =
      hash == std::string::npos ? std::string_view() : std::string_view(text).substr(hash);
  const auto fields = split_fields(data);
  if (fields.empty()) {  // blank and comment lines pass through
    write_line(out_, text);
    return;
  }

  // A first field that does not read as a coordinate is a label.
  std::size_t first = 0;
  if (o_.force_label) {
    first = 1;
  } else if (!looks_numeric(fields[0])) {
    first = 1;
  }
  std::string out;
  if (first == 1) out += std::string(fields[0]) + ' ';

  std::size_t used = 0;
  std::string why;
  const auto point = read_point(fields, first, &used, &why);
  if (!point) {
    ++unreadable_;
    if (progress_) progress_->clear();
    std::fprintf(err_, "%s: %s:%ju: %s\n", kProgram, where.c_str(), number, why.c_str());
    for (std::size_t k = 0; k < libs_.size(); ++k) {
      if (k > 0) out += "   ";
      coordinates(&out, nullptr, libs_[k].get());
    }
    out += "  # unreadable: " + why;
    if (!comment.empty()) out += "  " + std::string(comment);
    write_line(out_, out);
    return;
  }

  std::string messages;
  std::vector<int> codes;
  for (std::size_t k = 0; k < libs_.size(); ++k) {
    const Library& lib = *libs_[k];
    const Result r = convert_point(lib, o_, *point);
    if (k > 0) out += "   ";
    codes.push_back(r.code);
    coordinates(&out, &r, &lib);
    if (is_failure(r.code)) {
      ++counts_[k].failed[r.code];
      // Each meaning once; when both deliverables run, with their names.
      const bool same = k > 0 && codes[k - 1] == r.code;
      if (libs_.size() > 1 && !same) {
        if (!messages.empty()) messages += "; ";
        messages += std::string(basis_name(lib.basis())) + " " + point_code_meaning(r.code);
      } else if (libs_.size() > 1) {
        messages = "both " + messages.substr(messages.find(' ') + 1);
      } else {
        messages = point_code_meaning(r.code);
      }
    } else {
      ++counts_[k].converted;
    }
  }
  for (std::size_t k = first + used; k < fields.size(); ++k) out += ' ' + std::string(fields[k]);
  if (!messages.empty()) out += "  # " + messages;
  if (!comment.empty()) out += "  " + std::string(comment);
  write_line(out_, out);
}

// A comment line naming the columns, aligned with unlabelled data lines.
void Converter::header() {
  const std::size_t width = coordinate_width(target_.kind, o_.out_angles);
  const std::size_t third = target_.kind == Kind::Geocentric ? kWidthMetres : kWidthHeight;
  std::string names[3] = {"N", "E", "H"};
  if (target_.kind == Kind::Geocentric) {
    names[0] = "X";
    names[1] = "Y";
    names[2] = "Z";
  } else if (target_.kind == Kind::Geographic) {
    names[0] = "lat";
    names[1] = target_.oslo ? "lon(Oslo)" : "lon";
  }
  if (target_.kind != Kind::Geocentric && o_.en_order) std::swap(names[0], names[1]);
  std::string out;
  // Unlabelled lines begin with the blanks of the first column, where the
  // comment mark goes; labelled lines begin with the label.
  if (o_.force_label) out += "# label ";
  for (std::size_t k = 0; k < libs_.size(); ++k) {
    const std::string suffix =
        libs_.size() > 1 ? std::string("(") + basis_name(libs_[k]->basis()) + ")" : "";
    if (k > 0) out += "   ";
    out += pad(names[0] + suffix, width) + ' ' + pad(names[1] + suffix, width) + ' ' +
           pad(names[2], third);
    if (prints_zone(o_)) out += ' ' + pad("zn", kWidthZone);
    out += ' ' + pad("code", kWidthCode);
    if (o_.common_points && libs_[k]->basis() == Basis::Old) out += "  count names";
  }
  if (!o_.force_label) out[0] = '#';
  write_line(out_, out);
}

void Converter::add_counts(const Converter& other) {
  for (std::size_t k = 0; k < counts_.size(); ++k) {
    counts_[k].converted += other.counts_[k].converted;
    for (const auto& [code, count] : other.counts_[k].failed) counts_[k].failed[code] += count;
  }
  unreadable_ += other.unreadable_;
  unopened_ += other.unopened_;
}

void Converter::summary() const {
  std::string text;
  for (std::size_t k = 0; k < libs_.size(); ++k) {
    if (k > 0) text += "; ";
    if (libs_.size() > 1) text += std::string(basis_name(libs_[k]->basis())) + ": ";
    std::uintmax_t failed = 0;
    std::string by_code;
    for (const auto& [code, count] : counts_[k].failed) {
      failed += count;
      by_code += (by_code.empty() ? "" : ", ") + std::string("code ") + std::to_string(code) +
                 ": " + std::to_string(count);
    }
    text += std::to_string(counts_[k].converted) + (counts_[k].converted == 1 ? " point" : " points") +
            " converted, " + std::to_string(failed) + " failed";
    if (!by_code.empty()) text += " (" + by_code + ")";
  }
  if (unreadable_ > 0)
    text += ", " + std::to_string(unreadable_) + " unreadable line" + (unreadable_ == 1 ? "" : "s");
  if (unopened_ > 0)
    text += ", " + std::to_string(unopened_) + " input" + (unopened_ == 1 ? "" : "s") +
            " not read";
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

bool Converter::all_good() const {
  if (unreadable_ > 0 || unopened_ > 0) return false;
  for (const auto& c : counts_)
    if (!c.failed.empty()) return false;
  return true;
}

bool needs_height_model(const Options& o) {
  return o.by_type && (o.from_type == 8 || o.to_type == 8);
}

// The loads of one worker: a view of each engine's load of that worker, and
// a converter over them.
struct WorkerLoads {
  std::vector<std::unique_ptr<Library>> libs;
  std::unique_ptr<Converter> converter;
};

// Converts one input ("-": standard input) on the workers; false when it
// could not be opened or read to its end.
bool convert_input(const std::string& name, const Options& o, fylkbatch::Engine& engine,
                   std::vector<WorkerLoads>& workers, Converter& converter, std::FILE* out) {
  const bool from_stdin = name == "-";
  const std::string where = from_stdin ? "<stdin>" : name;
  int fd = STDIN_FILENO;
  std::uintmax_t total = 0;
  if (!from_stdin) {
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) {
      std::fprintf(stderr, "%s: %s: is a directory\n", kProgram, name.c_str());
      return false;
    }
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, name.c_str(),
                   std::strerror(errno));
      return false;
    }
    if (std::filesystem::is_regular_file(name, ec)) total = std::filesystem::file_size(name, ec);
    if (ec) total = 0;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) close(fd);
    }
  } closer{fd};
  const bool terminal = isatty(STDERR_FILENO) && (!o.output.empty() || !isatty(STDOUT_FILENO));
  Progress progress(terminal && !o.quiet, total, where);
  LineReader in(fd);
  const auto result = convert_stream(
      engine, in, out, progress,
      [&](int worker, std::string& line, std::uintmax_t number, std::FILE* line_out,
          std::FILE* line_err) {
        Converter& c = *workers[static_cast<std::size_t>(worker)].converter;
        c.set_streams(line_out, line_err);
        c.line(line, where, number);
      });
  progress.finish();
  if (result.end == LineReader::Status::TooLong) {
    // One unreadable line, and the rest of this input is not read: a file
    // without line ends is no file of points.
    converter.line_not_read();
    std::fprintf(stderr, "%s: %s:%ju: line longer than %zu MiB; the rest of %s is not read\n",
                 kProgram, where.c_str(), result.lines + 1, kMaxLineBytes >> 20, where.c_str());
    return false;
  }
  if (result.end == LineReader::Status::ReadError) {
    std::fprintf(stderr, "%s: %s: read error after line %ju: %s\n", kProgram, where.c_str(),
                 result.lines, std::strerror(result.error));
    return false;
  }
  return true;
}

}  // namespace

int command_convert(const Options& o) {
  auto libs = load_libraries(o);
  std::vector<HeightChoice> heights(libs.size());
  for (std::size_t k = 0; k < libs.size(); ++k) {
    const auto& lib = libs[k];
    if (needs_height_model(o) || !o.height_model.empty()) {
      const std::string text = setup_height_model(*lib, o, &heights[k]);
      if (k == 0 && needs_height_model(o)) note(o, text);
    }
    const std::size_t extra = setup_extra_points(*lib, o);
    if (extra > 0 && lib.get() == libs.front().get())
      note(o, "extra points " + o.extra_points + ": " + std::to_string(extra) + " point" +
                  (extra == 1 ? "" : "s") + " read, " +
                  (o.extra_mode == 2 ? "used alone" : "added to the built-in points"));
  }
  const std::vector<std::string> inputs =
      o.positionals.empty() ? std::vector<std::string>{"-"} : o.positionals;
  if (const std::string clash = output_clash(o.output, files_read(o, libs, inputs)); !clash.empty())
    throw UsageError(clash);

  // One engine per deliverable, its loads set up as the ones above.
  const int jobs = o.jobs > 0 ? o.jobs : fylkbatch_cores();
  const std::string extra = o.extra_points.empty() ? "" : library_file_name(o.extra_points);
  std::vector<std::unique_ptr<fylkbatch::Engine>> engines;
  std::vector<std::string> files;
  for (std::size_t k = 0; k < libs.size(); ++k) {
    files.push_back(libs[k]->file());
    fylkbatch::Options options;
    options.basis = libs[k]->basis() == Basis::Old ? FYLKBATCH_FYLKOLD : FYLKBATCH_FYLKREN;
    options.library = files.back().c_str();
    options.workers = jobs;
    options.height_mode = heights[k].mode;
    options.height_model = heights[k].file.c_str();
    if (!extra.empty()) {
      options.extra_points = extra.c_str();
      options.extra_mode = o.extra_mode;
    }
    engines.push_back(std::make_unique<fylkbatch::Engine>(options));
  }
  std::vector<WorkerLoads> workers(static_cast<std::size_t>(jobs));
  for (int w = 0; w < jobs; ++w) {
    auto& loads = workers[static_cast<std::size_t>(w)];
    for (std::size_t k = 0; k < libs.size(); ++k)
      loads.libs.push_back(
          std::make_unique<Library>(libs[k]->basis(), engines[k]->handle(w), libs[k]->path()));
    loads.converter = std::make_unique<Converter>(o, loads.libs, nullptr);
  }

  std::unique_ptr<fylkio::OutputFile> file;
  std::FILE* out = stdout;
  if (!o.output.empty()) {
    try {
      file = std::make_unique<fylkio::OutputFile>(o.output);
    } catch (const std::runtime_error& e) {
      throw UsageError(e.what());
    }
    out = file->stream();
  }
  // Whole blocks to files and pipes, whole lines to a terminal.
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, isatty(fileno(out)) ? _IOLBF : _IOFBF, sizeof buffer);

  Converter converter(o, libs, out);
  if (o.header) converter.header();
  bool complete = true;
  for (const auto& name : inputs) {
    if (!convert_input(name, o, *engines.front(), workers, converter, out)) {
      converter.input_not_read();
      complete = false;
    }
  }
  for (const auto& w : workers) converter.add_counts(*w.converter);

  std::string why;
  bool written = true;
  if (file) {
    if (complete) {
      try {
        file->commit();
      } catch (const std::runtime_error& e) {
        written = false;
        why = e.what();
      }
    } else {
      file->discard();
      std::fprintf(stderr, "%s: %s not written: an input was not read to its end\n", kProgram,
                   o.output.c_str());
    }
  } else {
    written = std::fflush(out) == 0 && !std::ferror(out);
    if (!written) why = "error writing the output";
  }
  if (!written) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return kExitFailedPoints;
  }
  if (!o.quiet) converter.summary();
  return converter.all_good() ? 0 : kExitFailedPoints;
}

}  // namespace fylktrans
