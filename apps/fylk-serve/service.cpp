/*
 * Answers the HTTP service's requests: reads points from JSON, CSV or GeoJSON, converts them on a
 * pool and writes the result in the matching form. transform() settles the content type and the
 * parameters, fills a Request, then either hands points and CSV to run() or converts GeoJSON in
 * place. Coordinates pass through add_point() into the library's units, go through convert() as
 * one batch, and come back through the rounding helpers. What the caller got wrong ends in a
 * RequestError with a status and a field name, while a single CSV line that does not read only
 * fails its own point. The pools are built once in the constructor and picked by a key.
 */
#include "service.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <sstream>

#include <nlohmann/json.hpp>

#include "epsg.hpp"
#include "fylk_versions.h"
#include "systems.hpp"
#include "text.hpp"

namespace fylkserve {

using json = nlohmann::ordered_json;
using fylktrans::Kind;

namespace {

// JSON nested deeper than this is refused before it is parsed: no point,
// feature or geometry needs more, and the parser's work stays bounded.
constexpr int kMaxDepth = 64;
// A CSV line longer than this is a failed point, not split into fields.
constexpr std::size_t kMaxCsvLine = 4096;

// Refuses the request with status 400. The field goes into the error by itself and also before the
// message; an empty field means the body as a whole. It never returns, so callers may use a
// checked value right after it.
[[noreturn]] void bad(const std::string& field, const std::string& why) {
  throw RequestError(400, field, field.empty() ? why : field + ": " + why);
}

// Counts open brackets outside strings in one pass, without recursion. Depth 64 passes and the
// 65th open bracket is refused. It does not check that brackets match; a stray closing one only
// lowers the count and is left for the parser to report. The recursive GeoJSON readers below also
// rely on this bound.
void check_depth(const std::string& body) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // Skips the escaped character, so the quote in \" does not end the string and a bracket
      // after it is not counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) bad("", "the JSON is nested deeper than " + std::to_string(kMaxDepth) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Parses a JSON body.  Its keys and values are counted while it is read,
// and a body with more than max_values is refused there: the point limit
// is checked before the body's tree takes memory, not after (a point is at
// most 8 of them, a GeoJSON point feature about 10 and its properties; the
// caller allows 8 a point for points, 16 for GeoJSON, and 10 000 more).
json parse_json(const std::string& body, std::size_t max_values, std::size_t max_points,
                const std::string& field) {
  check_depth(body);
  std::size_t values = 0;
  bool too_many = false;
  // Only keys and single values count; the start and end of arrays and objects do not. A point
  // {"id": 1, "n": 2, "e": 3, "h": 4} counts 8, and [2, 3, 4] counts 3. Throwing from the callback
  // is what ends the parse early; returning false would only drop the value and read on.
  const json::parser_callback_t count = [&](int, json::parse_event_t event, json&) {
    if (event == json::parse_event_t::key || event == json::parse_event_t::value) {
      if (++values > max_values) {
        too_many = true;
        throw std::length_error("too many values");
      }
    }
    return true;
  };
  try {
    return json::parse(body, count);
  } catch (const json::parse_error& e) {
    bad("", std::string("the body is not JSON (") + e.what() + ")");
  } catch (const std::length_error&) {
    // A length_error that the counter did not raise is not about the point limit, so it is passed
    // on unchanged.
    if (!too_many) throw;
    throw RequestError(400, field,
                       field + ": the body holds more than " + std::to_string(max_values) +
                           " keys and values, more than the service's limit of " +
                           std::to_string(max_points) + " points per request allows "
                           "(split them over several requests)");
  }
}

// One side of the conversion.
struct System {
  int tavi = 0;  // 0: none
  // Filled in also for a system given by its Tavi code, because convert() falls back to types and
  // zones for both sides as soon as one side has no Tavi code.
  int type = 0, zone = 0;
  Kind kind = Kind::Plane;
  int epsg = 0;  // the code written for it, 0 none
  bool chosen_zone = false;  // a target zone the library chooses
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads a whole number of at most six characters, sign included, so atoi cannot overflow: "123456"
// and "-12345" pass, while "1234567", "+5", " 5", "-" and the empty text give nothing.
std::optional<int> whole(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  std::size_t k = text[0] == '-' ? 1 : 0;
  if (k == text.size()) return std::nullopt;
  for (std::size_t i = k; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  return std::atoi(text.c_str());
}

// Fills the type and zone that belong to a Tavi code, and its main EPSG code where there is one.
// Since chosen_zone stays false, a target given this way gets no zone of its own in the answer.
System of_tavi(const std::string& field, int code) {
  const fylktrans::TaviSystem* s = fylktrans::find_tavi(code);
  if (!s) bad(field, "unknown Tavi code " + std::to_string(code) + " (see /api/v1/systems)");
  System r;
  r.tavi = code;
  r.kind = s->kind;
  fylktrans::type_of_tavi(code, &r.type, &r.zone);
  if (const auto* id = fylktrans::main_epsg_of_tavi(code)) r.epsg = id->epsg;
  return r;
}

// Checks the zone against the range for its side, since source and target ranges of one type may
// differ, then looks up the Tavi code and the main EPSG code of the pair. tavi may stay 0, which
// sends the conversion through types.
System of_type(const std::string& field, int type, int zone, bool target) {
  const fylktrans::SystemType* t = fylktrans::find_type(type);
  if (!t) bad(field, "unknown system type " + std::to_string(type) + " (types 2..8 and 10)");
  const int lo = target ? t->target_zone_min : t->source_zone_min;
  const int hi = target ? t->target_zone_max : t->source_zone_max;
  if (zone < lo || zone > hi)
    bad(field, "type " + std::to_string(type) + " (" + t->name + ") takes as " +
                   (target ? "target" : "source") + " zone " +
                   (lo == hi ? std::to_string(lo) : std::to_string(lo) + ".." + std::to_string(hi)) +
                   ", not " + std::to_string(zone));
  System r;
  r.type = type;
  r.zone = zone;
  r.kind = t->kind;
  r.tavi = fylktrans::tavi_of_type(type, zone);
  // For these types a target zone of 0 or below leaves the choice to the library. The zone can
  // then differ from point to point, so run() writes it with each result.
  r.chosen_zone = target && zone <= 0 && (type == 3 || type == 4 || type == 7 || type == 10);
  if (const auto* id = fylktrans::main_epsg_of_type(type, zone)) r.epsg = id->epsg;
  return r;
}

System of_epsg(const std::string& field, int epsg) {
  if (epsg == fylktrans::kEpsgMrbGreenwich)
    bad(field, "EPSG:4273 (MRB 1948 longitudes from Greenwich) is not served; "
               "the service counts MRB 1948 geographic longitudes from Oslo (code 9, EPSG:4817)");
  const fylktrans::EpsgIdentity* id = fylktrans::find_epsg(epsg);
  if (!id) bad(field, "EPSG:" + std::to_string(epsg) + " is none of our systems (see /api/v1/systems)");
  if (id->tavi != 0) return of_tavi(field, id->tavi);
  // An EPSG code brings its own zone, so it is checked as a source zone even for a target and
  // never counts as chosen by the library. The code asked for then replaces the main one, so that
  // the answer repeats it; a code that leads to a Tavi system above shows that system's main code
  // instead.
  System r = of_type(field, id->type, id->zone, false);
  r.epsg = epsg;
  return r;
}

// A system named by a JSON value or by a query string (held as a JSON
// string): a Tavi code, "EPSG:n", "TYPE:ZONE" or {"type": T, "zone": Z}.
System parse_system(const std::string& field, const json& v, bool target) {
  // Takes a number in a JSON body. The same code in a query string arrives as text and is read by
  // whole() further down.
  if (v.is_number_integer()) return of_tavi(field, v.get<int>());
  if (v.is_object()) {
    if (!v.contains("type") || !v["type"].is_number_integer())
      bad(field, "an object names a system type: {\"type\": T, \"zone\": Z}");
    int zone = 0;
    if (v.contains("zone")) {
      if (!v["zone"].is_number_integer()) bad(field, "zone: expected a whole number");
      zone = v["zone"].get<int>();
    }
    return of_type(field, v["type"].get<int>(), zone, target);
  }
  if (!v.is_string()) bad(field, "expected a Tavi code, \"EPSG:n\", \"TYPE:ZONE\" or {\"type\": T, \"zone\": Z}");
  const std::string text = v.get<std::string>();
  // Tried before the split at the colon, because "EPSG:n" holds a colon too and would otherwise be
  // refused as a bad TYPE:ZONE.
  if (const auto epsg = fylktrans::parse_epsg_name(text)) return of_epsg(field, *epsg);
  // A name for the Greenwich variant that is no whole-number zone. It is sent to of_epsg() so that
  // the caller gets the explanation given there, not a complaint about the zone.
  if (lower(text) == "5:greenwich") return of_epsg(field, fylktrans::kEpsgMrbGreenwich);
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    const auto code = whole(text);
    if (!code) bad(field, "\"" + text + "\" is no Tavi code, EPSG:n or TYPE:ZONE");
    return of_tavi(field, *code);
  }
  const auto type = whole(text.substr(0, colon));
  // Split at the first colon only: "3:4:5" leaves "4:5" as the zone, which whole() refuses.
  const auto zone = whole(text.substr(colon + 1));
  if (!type || !zone) bad(field, "\"" + text + "\" is no TYPE:ZONE");
  return of_type(field, *type, *zone, target);
}

json system_json(const System& s) {
  json j;
  // The name comes from the Tavi table when there is a code, and from the type table otherwise.
  // Both lookups can be dereferenced, because a System is only built from entries that were found.
  if (s.tavi) {
    j["tavi"] = s.tavi;
    j["name"] = fylktrans::find_tavi(s.tavi)->name;
  } else {
    j["name"] = fylktrans::find_type(s.type)->name;
  }
  j["type"] = s.type;
  j["zone"] = s.zone;
  // Written as null when there is no code, so the member is present in either case.
  j["epsg"] = s.epsg ? json(s.epsg) : json(nullptr);
  switch (s.kind) {
    case Kind::Plane: j["coordinates"] = {"northing (m)", "easting (m)", "height (m)"}; break;
    case Kind::Geographic:
      j["coordinates"] = {"latitude (degrees)",
                          s.type == 5 ? "longitude from the Oslo meridian (degrees)"
                                      : "longitude (degrees)",
                          "height (m)"};
      break;
    case Kind::Geocentric: j["coordinates"] = {"X (m)", "Y (m)", "Z (m)"}; break;
  }
  return j;
}

// The code in words, without the number the converter writes before it.
std::string meaning(int code) {
  if (code == 0) return "success";
  if (code < 0) return fylktrans::quality_class_meaning(code);
  std::string text = fylktrans::point_code_meaning(code);
  // Cuts after the first ": " only, so later colons in the text stay. A text without one is
  // returned whole.
  const auto colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// A result coordinate in the answer's unit (degrees for geographic ones),
// rounded as the converter prints it and read back, unless full.
double rounded(double value, Kind kind, bool full) {
  // The library's geographic values are in seconds, so full precision only divides by the seconds
  // per degree. Other kinds pass through unchanged.
  if (full) return kind == Kind::Geographic ? value / fylktrans::kSecondsPerDegree : value;
  static const fylktrans::Api no_api{};
  const std::string text = kind == Kind::Geographic
                               ? fylktrans::format_angle(value, fylktrans::AngleUnit::Degrees, no_api)
                               : fylktrans::format_metres(value);
  // Going through the text gives GeoJSON the same digits that csv_number() writes for the other
  // answers.
  return std::strtod(text.c_str(), nullptr);
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text) {
  // Quoted only when needed, with inner quotes doubled: the label a"b,c becomes "a""b,c", while
  // plain labels stay bare.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A result coordinate as CSV writes it: as the converter prints it, or in
// full.
std::string csv_number(double value, Kind kind, bool full) {
  // JSON has no literal for NaN or infinity, and run() puts this text straight into its JSON
  // answer, so such a value is written as null.
  if (!std::isfinite(value)) return "null";
  if (full) {
    char text[40];
    // 17 significant digits are enough for a double to be read back to the same value, and the
    // longest such text, with sign and exponent, fits well within 40 characters.
    std::snprintf(text, sizeof text, "%.17g", kind == Kind::Geographic ? value / fylktrans::kSecondsPerDegree : value);
    return text;
  }
  static const fylktrans::Api no_api{};
  return kind == Kind::Geographic ? fylktrans::format_angle(value, fylktrans::AngleUnit::Degrees, no_api)
                                  : fylktrans::format_metres(value);
}

// The name is used in three places that must agree: the keys of pools_, the lookup in pool_for()
// and the member names of version_json(). It must not contain a slash, since version_json() cuts
// the key at the first one.
std::string basis_key(int basis) { return basis == FYLKBATCH_FYLKREN ? "fylkren" : "fylkold"; }

}  // namespace

// ---- The request ------------------------------------------------------------

struct Service::Request {
  System source, target;
  int basis = FYLKBATCH_FYLKOLD;
  std::size_t height = 0;  // index into the height models
  int extra = -1;          // index into the extra points, -1 none
  bool en = false;         // easting (longitude) first in arrays and CSV
  bool full = false;       // unrounded results
  bool common_points = false;
  bool csv_out = false;

  // The points: where each came from (for the answer) and the batch.
  std::shared_ptr<Batch> batch = std::make_shared<Batch>();
  // ids and unreadable grow together with the batch's n, e and h in add_point(), so one index
  // names the same point in all of them. Code that adds a point by another way would break run(),
  // which walks them in step.
  std::vector<json> ids;              // per point: the id given, or null
  std::vector<std::string> unreadable;  // per point: why it could not be read ("" read)
  // Filled by the CSV reader alone; when it is empty, run() writes no line numbers.
  std::vector<std::size_t> lines;       // CSV: the line of each point
};

namespace {

// The parameters of a request: the query's, and the members of a JSON body
// of points; a parameter given in both is refused.
class Parameters {
 public:
  // Holds a reference and a pointer, not copies, so the query and the body must outlive this
  // object. A null body means that the query is the only source of parameters.
  Parameters(const std::multimap<std::string, std::string>& query, const json* body)
      : query_(query), body_(body) {}

  // Returns the body's value with its own JSON type, but a query value always as a JSON string,
  // which is why the readers below accept text for flags and codes. An absent parameter gives
  // nothing; a parameter that is present as null gives a null value.
  std::optional<json> get(const std::string& name) const {
    const auto n = query_.count(name);
    if (n > 1) bad(name, "given more than once");
    const bool in_body = body_ && body_->contains(name);
    if (n == 1 && in_body) bad(name, "given both in the query and in the body");
    if (in_body) return (*body_)[name];
    if (n == 1) return json(query_.find(name)->second);
    return std::nullopt;
  }

  // Absent means false. Words are compared in lower case, so common_points=YES in a query is true.
  // A JSON body may use true or "1", but the bare number 1 is refused.
  bool flag(const std::string& name) const {
    const auto v = get(name);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_string()) {
      const std::string s = lower(v->get<std::string>());
      if (s == "true" || s == "1" || s == "yes") return true;
      if (s == "false" || s == "0" || s == "no") return false;
    }
    bad(name, "expected true or false");
  }

  // The fallback stands for an absent parameter only; a null or a number in the body is refused,
  // not replaced.
  std::string word(const std::string& name, const std::string& fallback) const {
    const auto v = get(name);
    if (!v) return fallback;
    if (!v->is_string()) bad(name, "expected a string");
    return v->get<std::string>();
  }

 private:
  const std::multimap<std::string, std::string>& query_;
  const json* body_;
};

// transform() refuses query names, and members of a points body, that are not listed here. A new
// parameter therefore has to be added both here and in read_parameters_into().
const std::set<std::string> kParameters = {"source", "target", "basis", "height_model",
                                           "extra_points", "order", "precision",
                                           "common_points", "format"};


// Reads and checks the parameters in a fixed order, so a request with several mistakes reports the
// first one met here. It runs before the points are read, because the readers need the source's
// kind and the coordinate order to store them.
void read_parameters_into(const Parameters& p, const std::vector<NamedFile>& heights,
                          const std::vector<NamedFile>& extras, System* source, System* target,
                          int* basis, std::size_t* height, int* extra, bool* en, bool* full,
                          bool* common, bool* csv) {
  const auto src = p.get("source");
  const auto dst = p.get("target");
  if (!src) bad("source", "missing: the source system (Tavi code, EPSG:n or TYPE:ZONE)");
  if (!dst) bad("target", "missing: the target system (Tavi code, EPSG:n or TYPE:ZONE)");
  *source = parse_system("source", *src, false);
  *target = parse_system("target", *dst, true);

  const std::string b = lower(p.word("basis", "old"));
  if (b == "old" || b == "fylkold") *basis = FYLKBATCH_FYLKOLD;
  else if (b == "renovated" || b == "fylkren") *basis = FYLKBATCH_FYLKREN;
  else bad("basis", "expected old (fylkold) or renovated (fylkren), not \"" + b + "\"");

  const std::string hm = p.word("height_model", heights.empty() ? "" : heights.front().name);
  *height = heights.size();
  for (std::size_t k = 0; k < heights.size(); ++k)
    if (heights[k].name == hm) *height = k;
  if (*height == heights.size()) {
    std::string names;
    for (const auto& h : heights) names += (names.empty() ? "" : ", ") + h.name;
    bad("height_model", "\"" + hm + "\" is none of the service's height models (" +
                            (names.empty() ? "none" : names) + ")");
  }

  *extra = -1;
  // An absent or null value means no extra points and leaves the index at -1, which is also the
  // number that ends the key of a pool without them.
  if (const auto v = p.get("extra_points"); v && !v->is_null()) {
    if (!v->is_string()) bad("extra_points", "expected the name of a set of extra common points");
    const std::string name = v->get<std::string>();
    for (std::size_t k = 0; k < extras.size(); ++k)
      if (extras[k].name == name) *extra = static_cast<int>(k);
    // Still -1 after the search, so no set has that name; the message lists the names that would
    // have worked.
    if (*extra < 0) {
      std::string names;
      for (const auto& e : extras) names += (names.empty() ? "" : ", ") + e.name;
      bad("extra_points", "\"" + name + "\" is none of the service's sets of extra points (" +
                              (names.empty() ? "none configured" : names) + ")");
    }
  }

  const std::string order = lower(p.word("order", "ne"));
  if (order != "ne" && order != "en") bad("order", "expected ne or en, not \"" + order + "\"");
  *en = order == "en";
  const std::string precision = lower(p.word("precision", "rounded"));
  if (precision != "rounded" && precision != "full")
    bad("precision", "expected rounded or full, not \"" + precision + "\"");
  *full = precision == "full";
  *common = p.flag("common_points");
  const std::string format = lower(p.word("format", "json"));
  if (format != "json" && format != "csv") bad("format", "expected json or csv, not \"" + format + "\"");
  *csv = format == "csv";
}

}  // namespace

// ---- Reading points -----------------------------------------------------------

namespace {

// Input coordinate k (0 n, 1 e, 2 h) of a system's kind to the library's unit.
double to_library(double v, int k, Kind kind) {
  // Only the two angles of a geographic system change unit, from degrees to seconds: a latitude of
  // 60.5 becomes 217800. Heights and metric coordinates stay as given.
  return kind == Kind::Geographic && k < 2 ? v * fylktrans::kSecondsPerDegree : v;
}

// The limit itself is allowed; one point more refuses the whole request, and nothing is cut off
// silently.
void check_count(std::size_t count, std::size_t max, const std::string& field) {
  if (count > max)
    throw RequestError(400, field,
                       field + ": " + std::to_string(count) + " points, more than the service's limit of " +
                           std::to_string(max) + " per request (split them over several requests)");
}

// Takes the first two coordinates in the request's order and stores them as n and e in the
// library's unit, so later code need not know the input order. a and b must be in degrees for a
// geographic source. The new point starts as readable; a caller that failed to read it sets the
// reason afterwards.
void add_point(Service::Request& r, double a, double b, double h, json id) {
  Batch& batch = *r.batch;
  const double n = r.en ? b : a, e = r.en ? a : b;
  batch.n.push_back(to_library(n, 0, r.source.kind));
  batch.e.push_back(to_library(e, 1, r.source.kind));
  batch.h.push_back(h);
  r.ids.push_back(std::move(id));
  r.unreadable.emplace_back();
}

// Refuses text, null and values that are not finite, naming the place in the body such as
// points[3].e.
double number_at(const json& v, const std::string& field) {
  if (!v.is_number()) bad(field, "expected a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) bad(field, "expected a finite number");
  return d;
}

// One malformed point refuses the whole request here, unlike in CSV, where a bad line only fails
// itself. The count is checked before the loop, so an oversized array is not walked.
void read_json_points(Service::Request& r, const json& points, std::size_t max) {
  if (!points.is_array()) bad("points", "expected an array of points");
  check_count(points.size(), max, "points");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const json& p = points[i];
    const std::string field = "points[" + std::to_string(i) + "]";
    if (p.is_array()) {
      if (p.size() < 2 || p.size() > 3) bad(field, "a point is [N, E] or [N, E, H] (with order en: [E, N, H])");
      add_point(r, number_at(p[0], field + "[0]"), number_at(p[1], field + "[1]"),
                p.size() == 3 ? number_at(p[2], field + "[2]") : 0.0, nullptr);
    } else if (p.is_object()) {
      for (const char* key : {"n", "e"})
        if (!p.contains(key)) bad(field, std::string("missing \"") + key + "\" (a point is {\"id\": ..., \"n\": N, \"e\": E, \"h\": H})");
      // The id is handed back with the result, so it is limited to values that fit both a JSON
      // member and one CSV field. A missing id and an explicit null are treated alike.
      json id = p.contains("id") ? p["id"] : json(nullptr);
      if (!id.is_null() && !id.is_string() && !id.is_number()) bad(field + ".id", "expected a string or a number");
      const double n = number_at(p["n"], field + ".n"), e = number_at(p["e"], field + ".e");
      const double h = p.contains("h") ? number_at(p["h"], field + ".h") : 0.0;
      // Named coordinates do not depend on the order.
      add_point(r, r.en ? e : n, r.en ? n : e, h, std::move(id));
    } else {
      bad(field, "a point is an array [N, E, H] or an object {\"n\": N, \"e\": E, \"h\": H}");
    }
  }
}

// CSV and text: one point a line, [LABEL] N E [H], fields separated by
// commas, blanks or tabs, as the converter reads them; blank lines and #
// comments are skipped, and so is a first line without any number (a
// header).  A line that does not read is a failed point with the reason.
void read_csv_points(Service::Request& r, const std::string& body, std::size_t max) {
  std::size_t line_no = 0, start = 0;
  bool first_data_line = true;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    // A last line without a line end reaches to the end of the body. Setting start one past the
    // line end then ends the loop.
    if (end == std::string::npos) end = body.size();
    std::string_view line(body.data() + start, end - start);
    start = end + 1;
    ++line_no;
    // Lines that end in CR LF would otherwise carry the CR into their last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxCsvLine) {
      // Not split into its fields: no point needs them.
      check_count(r.ids.size() + 1, max, "points");
      first_data_line = false;
      // Zeros hold the place so that the columns, ids and line numbers stay in step. The reason
      // set next keeps run() from converting them.
      add_point(r, 0, 0, 0, nullptr);
      r.unreadable.back() = "line " + std::to_string(line_no) + ": longer than " +
                            std::to_string(kMaxCsvLine) + " characters";
      r.lines.push_back(line_no);
      continue;
    }
    const auto fields = fylktrans::split_fields(line);
    if (fields.empty() || fields.front().front() == '#') continue;
    const bool has_number = std::any_of(fields.begin(), fields.end(), [](std::string_view f) {
      return fylktrans::looks_numeric(f);
    });
    // Only the first line that is neither blank nor a comment can be a header. The same words
    // further down are read as a point and fail with a reason, so a damaged line is reported and
    // not dropped.
    if (first_data_line && !has_number) {
      first_data_line = false;
      continue;
    }
    first_data_line = false;
    // Checked before the point is added, with comments and the header left out of the count.
    check_count(r.ids.size() + 1, max, "points");
    std::size_t k = 0;
    json id = nullptr;
    // A first field that does not look like a number is the label, and k then moves the
    // coordinates one field on. In "P1 60.5 10.7" the label is P1 and the coordinates start at
    // field 1; in "60.5 10.7" they start at field 0 and the id stays null.
    if (!fylktrans::looks_numeric(fields[0])) id = std::string(fields[k++]);
    std::string why;
    double v[3] = {0, 0, 0};
    const bool geographic = r.source.kind == Kind::Geographic;
    const char* names[3] = {geographic ? "latitude" : "northing", geographic ? "longitude" : "easting",
                            "height"};
    if (r.source.kind == Kind::Geocentric) names[0] = "X", names[1] = "Y", names[2] = "Z";
    else if (r.en) std::swap(names[0], names[1]);
    if (fields.size() - k < 2) why = "expected at least two coordinates";
    // Stops at the first field that does not read, so a point reports one reason. A missing height
    // stays 0, and fields after the third coordinate are not looked at.
    for (std::size_t c = 0; c < 3 && why.empty() && k + c < fields.size(); ++c) {
      std::string reason;
      std::optional<double> value;
      if (geographic && c < 2) {
        value = fylktrans::parse_angle(fields[k + c], fylktrans::AngleUnit::Degrees, &reason);
        // parse_angle() gives seconds while add_point() expects degrees and multiplies again, so
        // the value is brought back to degrees here. Without this the angle would be scaled twice.
        if (value) *value /= fylktrans::kSecondsPerDegree;
      } else {
        value = fylktrans::parse_number(fields[k + c], &reason);
      }
      if (!value) {
        // The field number counts from 1 and includes the label: in "P1 60.5 x" the bad longitude
        // is field 3.
        why = "field " + std::to_string(k + c + 1) + " (" + names[c] + "): " + reason + ", found \"" +
              std::string(fields[k + c]) + "\"";
      } else {
        v[c] = *value;
      }
    }
    add_point(r, v[0], v[1], v[2], std::move(id));
    r.unreadable.back() = why.empty() ? "" : "line " + std::to_string(line_no) + ": " + why;
    r.lines.push_back(line_no);
  }
}

// GeoJSON: every position of every geometry, in the order met; a position
// is [x, y] or [x, y, z]: easting (longitude) first, or X, Y, Z.
struct Position {
  // Points into the parsed document, so arrays above the position must not grow or be replaced
  // until the results are written back.
  json* target;  // the position array to write back
  std::size_t feature;
};

void collect_positions(json& g, std::size_t feature, const std::string& field,
                       std::vector<Position>* out, std::size_t max);

// Walks down depth levels of arrays and takes what it finds at level 0 as a position. The numbers
// are checked here, so transform() can later read them without another test. The path in field
// grows with each level and names the exact spot of an error.
void positions_of(json& coords, int depth, std::size_t feature, const std::string& field,
                  std::vector<Position>* out, std::size_t max) {
  if (!coords.is_array()) bad(field, "expected an array of coordinates");
  if (depth == 0) {
    if (coords.size() < 2 || coords.size() > 3)
      bad(field, "a position is [x, y] or [x, y, z]");
    for (std::size_t k = 0; k < coords.size(); ++k) number_at(coords[k], field + "[" + std::to_string(k) + "]");
    out->push_back({&coords, feature});
    // Checked after each position, so an oversized geometry stops the walk one past the limit.
    check_count(out->size(), max, "features");
    return;
  }
  for (std::size_t k = 0; k < coords.size(); ++k)
    positions_of(coords[k], depth - 1, feature, field + "[" + std::to_string(k) + "]", out, max);
}

// Gathers the positions of one geometry in document order, under the index of its feature. A
// GeometryCollection calls this again for its members; the nesting limit of check_depth() bounds
// that recursion.
void collect_positions(json& g, std::size_t feature, const std::string& field,
                       std::vector<Position>* out, std::size_t max) {
  // A feature may have a null geometry. It adds no positions and stays in the answer with an empty
  // list of codes and failed set to false.
  if (g.is_null()) return;
  if (!g.is_object() || !g.contains("type") || !g["type"].is_string()) bad(field, "expected a geometry");
  const std::string type = g["type"].get<std::string>();
  // How many arrays enclose a position: a Point's coordinates are the position itself (0), while a
  // Polygon is a list of rings that are lists of positions (2).
  static const std::map<std::string, int> kDepth = {
      {"Point", 0}, {"MultiPoint", 1}, {"LineString", 1}, {"MultiLineString", 2},
      {"Polygon", 2}, {"MultiPolygon", 3}};
  if (type == "GeometryCollection") {
    if (!g.contains("geometries") || !g["geometries"].is_array()) bad(field, "a GeometryCollection holds \"geometries\"");
    for (std::size_t k = 0; k < g["geometries"].size(); ++k)
      collect_positions(g["geometries"][k], feature, field + ".geometries[" + std::to_string(k) + "]", out, max);
    return;
  }
  const auto it = kDepth.find(type);
  if (it == kDepth.end()) bad(field + ".type", "unknown geometry type \"" + type + "\"");
  if (!g.contains("coordinates")) bad(field, "missing \"coordinates\"");
  positions_of(g["coordinates"], it->second, feature, field + ".coordinates", out, max);
}

}  // namespace

// ---- The service ------------------------------------------------------------------

Service::Service(const Config& config) : config_(config) {
  // Builds a pool for each combination a request can name, so no library is loaded while a request
  // waits. Two height models and one set of extra points give 2 * 2 * 2 = 8 pools, each with its
  // own workers, so every added model or set costs memory and threads. The extra index starts at
  // -1 for no extra points.
  for (const int basis : {FYLKBATCH_FYLKOLD, FYLKBATCH_FYLKREN}) {
    for (std::size_t h = 0; h < std::max<std::size_t>(1, config_.height_models.size()); ++h) {
      for (int x = -1; x < static_cast<int>(config_.extra_points.size()); ++x) {
        fylkbatch::Options o;
        o.basis = basis;
        if (!config_.library_dir.empty()) o.library = config_.library_dir.c_str();
        if (!config_.height_models.empty()) {
          o.height_mode = FYLKBATCH_HEIGHT_FILE;
          o.height_model = config_.height_models[h].file.c_str();
        }
        if (x >= 0) {
          o.extra_points = config_.extra_points[static_cast<std::size_t>(x)].file.c_str();
          o.extra_mode = config_.extra_points[static_cast<std::size_t>(x)].mode;
        }
        if (config_.workers > 0) o.workers = config_.workers;
        // Looks like "fylkold/0/-1": basis, height model index, extra points index. pool_for() has
        // to build the same text.
        const std::string key = basis_key(basis) + "/" + std::to_string(h) + "/" + std::to_string(x);
        try {
          pools_[key] = std::make_unique<Pool>(o, config_.chunk);
        } catch (const fylkbatch::Error& e) {
          std::string what = basis_key(basis);
          if (!config_.height_models.empty()) what += ", height model " + config_.height_models[h].name;
          if (x >= 0) what += ", extra points " + config_.extra_points[static_cast<std::size_t>(x)].name;
          // One engine that cannot be set up stops the whole service from starting, and the
          // message names the combination at fault.
          throw std::runtime_error("cannot set up " + what + ": " + e.what());
        }
      }
    }
  }
}

Service::~Service() { stop(); }

void Service::stop() {
  // Pools are stopped one after another, each waiting for its running chunks. Pool::stop() can be
  // repeated, so the destructor may follow an explicit stop.
  for (auto& [key, pool] : pools_) pool->stop();
}

int Service::workers_per_engine() const {
  // The first pool speaks for the others, since all were given the same worker setting.
  return pools_.empty() ? 0 : pools_.begin()->second->workers();
}

Pool& Service::pool_for(const Request& r) {
  // The indices were checked by read_parameters_into(), so the key is expected to exist; at()
  // throws if it does not, where [] would add an empty entry.
  const std::string key = basis_key(r.basis) + "/" + std::to_string(r.height) + "/" + std::to_string(r.extra);
  return *pools_.at(key);
}

// Converts the batch on the request's engine: TaviTrans when both systems
// have a Tavi code, GeoTrans otherwise; 408 past the time limit.
void Service::convert(const Request& r, std::shared_ptr<Batch> batch) {
  const auto code = [](int v) { return static_cast<int16_t>(v); };
  // The Tavi form is used only when both sides have a code; with one missing, both sides are given
  // by type and zone, which every System carries.
  const fylkbatch_systems systems =
      r.source.tavi && r.target.tavi
          ? fylkbatch::tavi(code(r.source.tavi), code(r.target.tavi))
          : fylkbatch::types(code(r.source.type), code(r.source.zone), code(r.target.type), code(r.target.zone));
  std::string why;
  // The time limit starts here, after the body has been read and parsed, and includes the wait for
  // other requests in the same pool's queue.
  const auto deadline = std::chrono::steady_clock::now() + config_.limits.timeout;
  const auto outcome = pool_for(r).convert(systems, std::move(batch), deadline, &why);
  // A worker may still be writing to the batch at this point. Throwing keeps the caller from
  // reading half-written results, and the job's shared ownership keeps the arrays alive.
  if (outcome == Pool::Outcome::TimedOut)
    throw RequestError(408, "", "the conversion took longer than the service's limit of " +
                                    std::to_string(config_.limits.timeout.count()) + " ms per request");
  // A failed conversion and a pool that is shutting down both answer 503.
  if (outcome != Pool::Outcome::Done) throw RequestError(503, "", "the conversion failed: " + why);
}

// Settles the request in a fixed order: content type, names of the query parameters, body,
// parameter values, points. Points and CSV are passed on to run(); GeoJSON is finished here,
// because its answer is the request's own document with the coordinates replaced and the codes
// added.
Answer Service::transform(const std::string& body, const std::string& content_type,
                          const std::multimap<std::string, std::string>& query) {
  Request r;
  // Drops what follows the semicolon, so "text/csv; charset=utf-8" counts as text/csv. An empty
  // content type is taken as JSON below.
  std::string type = lower(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  const bool csv = type == "text/csv" || type == "text/plain";
  const bool json_body = type == "application/json" || type == "application/geo+json" || type.empty();
  if (!csv && !json_body)
    throw RequestError(415, "", "content type " + content_type +
                                    " is not served: send application/json, application/geo+json or text/csv");
  for (const auto& [name, value] : query)
    if (!kParameters.count(name)) bad(name, "unknown parameter");

  json doc;
  bool geojson = false;
  if (json_body) {
    const std::size_t max = config_.limits.max_points;
    const bool geo = type == "application/geo+json";
    // The budget depends on the content type, as nothing of the body is known yet. With a limit of
    // 1000 points, a points body may hold 18000 keys and values and a GeoJSON body 26000. GeoJSON
    // sent as plain application/json gets the smaller budget.
    doc = parse_json(body, (geo ? 16 : 8) * max + 10000, max, geo ? "features" : "points");
    if (!doc.is_object()) bad("", "expected a JSON object: {\"source\": ..., \"target\": ..., \"points\": [...]} or a FeatureCollection");
    const bool typed = doc.contains("type") && doc["type"].is_string();
    // The "type" member decides between GeoJSON and a points body, not the content type, so a
    // FeatureCollection sent as application/json is read as one.
    geojson = typed && (doc["type"] == "FeatureCollection" || doc["type"] == "Feature");
    if (typed && !geojson) bad("type", "a body with \"type\" is a GeoJSON FeatureCollection or Feature");
    if (!geojson)
      for (const auto& [name, value] : doc.items())
        if (name != "points" && !kParameters.count(name)) bad(name, "unknown member");
  }
  // Only a points body can carry parameters. CSV and GeoJSON have no place for them, so their
  // source, target and the rest must come from the query.
  const Parameters p(query, json_body && !geojson ? &doc : nullptr);
  read_parameters_into(p, config_.height_models, config_.extra_points, &r.source, &r.target,
                       &r.basis, &r.height, &r.extra, &r.en, &r.full, &r.common_points, &r.csv_out);
  // Must be set before resize(), which makes room for the common points only when it is set.
  r.batch->want_common_points = r.common_points;

  const std::size_t max = config_.limits.max_points;
  if (csv) {
    read_csv_points(r, body, max);
    return run(r);
  }
  if (!geojson) {
    if (!doc.contains("points")) bad("points", "missing: the points to convert");
    read_json_points(r, doc["points"], max);
    return run(r);
  }

  // GeoJSON: positions are easting (longitude) first; a Feature is taken as
  // a collection of one.
  if (r.csv_out) bad("format", "a GeoJSON body is answered with GeoJSON");
  const bool single = doc["type"] == "Feature";
  // The single feature is copied into a collection of one, so the rest handles one shape. The
  // answer to a Feature is therefore a FeatureCollection.
  json collection = single ? json{{"type", "FeatureCollection"}, {"features", json::array({doc})}} : doc;
  if (!collection.contains("features") || !collection["features"].is_array())
    bad("features", "a FeatureCollection holds an array \"features\"");
  // From here to the write-back the features must not be added to or moved, because positions
  // holds pointers into them.
  json& features = collection["features"];
  std::vector<Position> positions;
  for (std::size_t f = 0; f < features.size(); ++f) {
    json& feature = features[f];
    const std::string field = "features[" + std::to_string(f) + "]";
    if (!feature.is_object() || feature.value("type", json()) != "Feature") bad(field, "expected a Feature");
    if (!feature.contains("geometry")) bad(field, "missing \"geometry\"");
    collect_positions(feature["geometry"], f, field + ".geometry", &positions, max);
  }
  // Replaces the order parameter, which has no say here. GeoJSON puts x first: for plane and
  // geographic sources that is the easting or longitude, so add_point() has to swap, while
  // geocentric X, Y, Z are stored in the order given.
  r.en = r.source.kind != Kind::Geocentric;
  for (const Position& pos : positions) {
    const json& c = *pos.target;
    add_point(r, c[0].get<double>(), c[1].get<double>(), c.size() == 3 ? c[2].get<double>() : 0.0, nullptr);
  }
  // The output columns must have their full size before convert(), since workers write straight
  // into their ranges.
  r.batch->resize(r.batch->n.size());
  Answer answer;
  answer.points = positions.size();
  convert(r, r.batch);

  // Write back: a feature with a failed vertex gets a null geometry and is
  // kept, with the codes in its properties.
  const Batch& b = *r.batch;
  std::vector<std::vector<int>> codes(features.size());
  std::vector<bool> failed(features.size(), false);
  std::size_t failed_features = 0;
  // Decided by the target's kind, apart from the input order: a geocentric source with a plane
  // target reads X, Y, Z and writes easting first.
  const bool en_out = r.target.kind != Kind::Geocentric;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const int code = b.code[i];
    codes[positions[i].feature].push_back(code);
    if (fylktrans::is_failure(code)) failed[positions[i].feature] = true;
    json& c = *positions[i].target;
    const double n = rounded(b.n_out[i], r.target.kind, r.full);
    const double e = rounded(b.e_out[i], r.target.kind, r.full);
    const double h = rounded(b.h_out[i], Kind::Plane, r.full);
    c[0] = en_out ? e : n;
    c[1] = en_out ? n : e;
    // A height is written only where the position had one, so [x, y] stays two numbers. Geocentric
    // results always get the third, because X and Y mean little without Z.
    if (c.size() == 3 || r.target.kind == Kind::Geocentric) {
      if (c.size() < 3) c.push_back(h);
      else c[2] = h;
    }
  }
  // Runs after all positions are written. Clearing a geometry frees the arrays that the position
  // pointers lead to, so it cannot be done inside the loop above.
  for (std::size_t f = 0; f < features.size(); ++f) {
    json& feature = features[f];
    // Missing or null properties become an object, so there is always a place for the codes; the
    // feature's own properties are kept.
    if (!feature.contains("properties") || !feature["properties"].is_object()) feature["properties"] = json::object();
    std::vector<int> distinct = codes[f];
    std::sort(distinct.begin(), distinct.end());
    // unique() only removes neighbours, hence the sort before it: codes 0, -2, 0 become -2, 0.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    json info = {{"failed", bool(failed[f])}, {"codes", distinct}};
    json words = json::array();
    for (const int c : distinct) words.push_back(meaning(c));
    info["meanings"] = words;
    if (failed[f]) {
      ++failed_features;
      feature["geometry"] = nullptr;
    }
    feature["properties"]["fylk"] = info;
  }
  collection["fylk"] = {{"source", system_json(r.source)},
                        {"target", system_json(r.target)},
                        {"basis", basis_key(r.basis)},
                        {"features", features.size()},
                        {"failed_features", failed_features},
                        {"positions", positions.size()}};
  answer.content_type = "application/geo+json";
  answer.body = collection.dump();
  return answer;
}

// Converts the points of a JSON or CSV request and writes the answer. Each input point gets one
// entry, in input order, whether or not it was read or converted, so converted and failed add up
// to count.
Answer Service::run(Request& r) {
  Batch& b = *r.batch;
  const std::size_t count = b.n.size();
  b.resize(count);
  // Unreadable points are not converted: they keep their marker.
  std::vector<std::size_t> readable;
  readable.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (r.unreadable[i].empty()) readable.push_back(i);
  auto conv = std::make_shared<Batch>();
  Batch* work = &b;
  // With a point left out, the rest are packed into a second batch, so the library never sees the
  // placeholder zeros. When every point was read, the request's own batch is used without a copy.
  // If none was read, the second batch is empty and convert() returns at once.
  if (readable.size() != count) {
    // Copied before resize(), which looks at it to decide whether the columns for common points
    // are needed.
    conv->want_common_points = b.want_common_points;
    for (const std::size_t i : readable) {
      conv->n.push_back(b.n[i]);
      conv->e.push_back(b.e[i]);
      conv->h.push_back(b.h[i]);
    }
    conv->resize(readable.size());
    work = conv.get();
  }
  convert(r, work == &b ? r.batch : conv);

  Answer answer;
  answer.points = count;
  std::size_t converted = 0, failed = 0;
  // The answer is written as text, point after point: the coordinates as
  // the converter prints them (or in full), each code's words once.
  std::string points, csv;
  points.reserve(count * 160);
  if (r.csv_out) {
    csv += "id,";
    csv += r.en && r.target.kind != Kind::Geocentric ? "e,n" : "n,e";
    csv += ",h";
    if (r.target.chosen_zone) csv += ",zone";
    csv += ",code,failed,meaning\n";
  }
  std::map<int, std::pair<std::string, std::string>> words;  // code: JSON and CSV text
  // Words are looked up and escaped once per code and then reused, as many points share few codes.
  // The returned reference stays valid because a map does not move its entries when others are
  // added.
  auto words_of = [&words](int code) -> const std::pair<std::string, std::string>& {
    auto it = words.find(code);
    if (it == words.end()) {
      const std::string text = meaning(code);
      it = words.emplace(code, std::make_pair(json(text).dump(), csv_field(text))).first;
    }
    return it->second;
  };
  const bool swap = r.en && r.target.kind != Kind::Geocentric;
  std::size_t w = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) points += ',';
    points += "{\"index\":" + std::to_string(i);
    const json& id = r.ids[i];
    if (!id.is_null()) points += ",\"id\":" + id.dump();
    if (!r.lines.empty()) points += ",\"line\":" + std::to_string(r.lines[i]);
    // A text id goes into the CSV without JSON quotes, a number as JSON writes it, and a missing
    // id as an empty field.
    const std::string csv_id = id.is_null() ? "" : (id.is_string() ? id.get<std::string>() : id.dump());
    if (!r.unreadable[i].empty()) {
      ++failed;
      const std::string text = "unreadable: " + r.unreadable[i];
      points += ",\"coordinates\":null,\"code\":null,\"failed\":true,\"meaning\":" + json(text).dump() + "}";
      if (r.csv_out) {
        // Leaves n, e, h, the zone if that column exists, and the code empty, so that "true" lands
        // under failed. The commas must match the header written above.
        csv += csv_field(csv_id) + ",,," + (r.target.chosen_zone ? "," : "") + ",,true," + csv_field(text) + "\n";
      }
      continue;
    }
    // Finds the point's place in the batch that was converted. With points 0 to 3 and point 1
    // unreadable, the second batch holds 0, 2 and 3, so i = 2 reads k = 1. w must move only for
    // readable points, which is why the unreadable ones leave the loop before this line.
    const std::size_t k = work == &b ? i : w++;
    const int code = work->code[k];
    const bool is_failed = fylktrans::is_failure(code);
    is_failed ? ++failed : ++converted;
    std::string c0, c1, c2;
    // Asks separately from is_failure() whether there are coordinates to show. Without them JSON
    // gets null and the three CSV fields stay empty.
    if (fylktrans::delivers_coordinates(code)) {
      const std::string sn = csv_number(work->n_out[k], r.target.kind, r.full);
      const std::string se = csv_number(work->e_out[k], r.target.kind, r.full);
      c0 = swap ? se : sn;
      c1 = swap ? sn : se;
      c2 = csv_number(work->h_out[k], Kind::Plane, r.full);
      points += ",\"coordinates\":[" + c0 + "," + c1 + "," + c2 + "]";
    } else {
      points += ",\"coordinates\":null";
    }
    if (r.target.chosen_zone) points += ",\"zone\":" + std::to_string(work->zone[k]);
    const auto& [json_words, csv_words] = words_of(code);
    points += ",\"code\":" + std::to_string(code) + ",\"failed\":" + (is_failed ? "true" : "false") +
              ",\"meaning\":" + json_words;
    if (code < 0) points += ",\"quality_class\":" + std::to_string(code);
    // The column starts at -1, so a point for which no number of common points was stored gets no
    // such member.
    if (r.common_points && work->used[k] >= 0) {
      json names = json::array();
      // Names sit in fields of 8 characters, so no more than the buffer's share of them can be
      // read. "count" below still gives the full number, which can be larger than the list of
      // names.
      const int used = std::min<int>(work->used[k], FYLKBATCH_NAMES_SIZE / 8);
      for (int u = 0; u < used; ++u) {
        std::string name(&work->names[k * FYLKBATCH_NAMES_SIZE + static_cast<std::size_t>(u) * 8], 8);
        // Strips the blanks that fill the field. In an all-blank name nothing is found, npos + 1
        // wraps to 0 and the whole text is erased, so the name is then skipped.
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty()) names.push_back(name);
      }
      points += ",\"common_points\":" + json{{"count", work->used[k]}, {"names", names}}.dump();
    }
    points += '}';
    if (r.csv_out) {
      csv += csv_field(csv_id) + ',' + c0 + ',' + c1 + ',' + c2;
      if (r.target.chosen_zone) csv += ',' + std::to_string(work->zone[k]);
      csv += ',' + std::to_string(code) + ',' + (is_failed ? "true" : "false") + ',' + csv_words + '\n';
    }
  }
  if (r.csv_out) {
    answer.content_type = "text/csv";
    answer.body = std::move(csv);
    return answer;
  }
  json out = {{"source", system_json(r.source)},
              {"target", system_json(r.target)},
              {"basis", basis_key(r.basis)},
              {"order", r.en ? "en" : "ne"},
              {"count", count},
              {"converted", converted},
              {"failed", failed}};
  if (!config_.height_models.empty()) out["height_model"] = config_.height_models[r.height].name;
  if (r.extra >= 0) out["extra_points"] = config_.extra_points[static_cast<std::size_t>(r.extra)].name;
  answer.body = out.dump();
  answer.body.pop_back();  // the closing brace: the points follow
  // The points are already JSON text, so they are joined on without being parsed into a tree
  // again. The comma is always right because the object before it is never empty.
  answer.body += ",\"points\":[" + points + "]}";
  return answer;
}

std::string Service::systems_json() const {
  json tavi = json::array();
  for (const auto& s : fylktrans::tavi_systems()) {
    // The codes come from the table that of_tavi() searches, so the lookup succeeds and the field
    // name for an error can stay empty.
    System sys = of_tavi("", s.code);
    json j = system_json(sys);
    tavi.push_back(j);
  }
  json types = json::array();
  for (const auto& t : fylktrans::system_types()) {
    json j = {{"type", t.type}, {"name", t.name}, {"zones", t.zones},
              {"source_zones", {t.source_zone_min, t.source_zone_max}},
              {"target_zones", {t.target_zone_min, t.target_zone_max}}};
    json epsg = json::array();
    // Lists every EPSG code of the type with its zone, not only the main ones; "main" tells which
    // code the service itself shows for a system.
    for (const auto& id : fylktrans::epsg_identities())
      if (id.type == t.type) epsg.push_back({{"epsg", id.epsg}, {"zone", id.zone}, {"main", id.main},
                                             {"axes", fylktrans::epsg_axes_words(id.axes)}});
    j["epsg"] = epsg;
    types.push_back(j);
  }
  json heights = json::array(), extras = json::array();
  for (const auto& h : config_.height_models) heights.push_back(h.name);
  for (const auto& e : config_.extra_points)
    extras.push_back({{"name", e.name}, {"mode", e.mode == 2 ? "replace" : "add"}});
  return json{{"tavi_codes", tavi},
              {"system_types", types},
              {"bases", {{{"name", "old"}, {"library", "fylkold"}}, {{"name", "renovated"}, {"library", "fylkren"}}}},
              {"height_models", heights},
              {"extra_points", extras}}
      .dump();
}

std::string Service::version_json() const {
  json j = {{"service", "fylk-serve"}, {"package", FYLK_PACKAGE_VERSION_TEXT}};
  for (const auto& [key, pool] : pools_) {
    const std::string name = key.substr(0, key.find('/'));
    // Many pools share a basis, so the first one met gives its version: from "fylkold/0/-1" and
    // "fylkold/1/-1" only the first fills "fylkold".
    if (!j.contains(name))
      j[name] = {{"version", pool->version()}, {"information", pool->information()}};
  }
  return j.dump();
}

std::string Service::health_json() const {
  return json{{"status", "ok"}, {"engines", pools_.size()}, {"workers_per_engine", workers_per_engine()}}.dump();
}

// "field" is left out when it is empty, so a client can tell an error in one parameter from one
// about the whole request.
std::string error_json(const std::string& message, const std::string& field) {
  json j = {{"error", message}};
  if (!field.empty()) j["field"] = field;
  return j.dump();
}

}  // namespace fylkserve
