// fylktrans vector: converts a GDAL vector dataset with the library.
//
// Every layer (or the named ones) is copied to DST with its name, fields
// (types, widths, subtypes), feature ids where the format keeps them, and
// every geometry converted vertex by vertex by the deliverable, exactly as
// the text converter converts a point: with TaviTrans when both systems have
// a Tavi code (as --from/--to name them), else with GeoTrans.  Z is the
// height the library carries, M is kept, curves keep their control points.
// The vertices of a batch of features are converted together on the batch
// engine's --jobs workers, each with its own load set up alike; every vertex
// is one call, so the result does not depend on the number of jobs.
//
// Choices of the tool:
//   - The source system of a layer is --from, else the layer's coordinate
//     system when it is one of ours: its EPSG code, else its definition
//     (compared with each EPSG system of the table by GDAL, axis order aside).
//     Any other system is refused with its name, before anything is written.
//   - A feature whose vertex fails (codes 1..199, and the height-model codes
//     270, 271, 273 that deliver coordinates computed without the model) is
//     never written with unconverted coordinates: it is left out and listed
//     (--on-failure skip, the default), stops the command with no DST
//     (stop), or is written with an empty geometry of its type and its
//     attributes (null); failures make the exit status 1 in every mode.
//   - DST is written in a staging folder beside it (fylkio::OutputFolder)
//     and read back with GDAL before anything is moved into place: every
//     layer must hold as many features, as many non-empty geometries and at
//     least as many with Z as were written, within the envelope of the
//     converted coordinates, and no other coordinate system than the
//     target's.  Then all its files (a Shapefile's .shp, .shx, .dbf, .prj)
//     replace those of an existing DST, whose other files (an old .qix,
//     .cpg) are removed.  An existing directory, a device, a FIFO or any
//     other non-regular DST is refused; a symbolic link is followed.
//   - SRC is opened read-only.  DST must be no file of SRC's dataset (by
//     device and inode, of every file GDAL lists for it) and not inside a
//     folder SRC is.
//   - What the output format cannot hold is refused before the conversion,
//     found by writing a small dataset of the format in GDAL's memory files:
//     a coordinate system it cannot record (the local plane system in
//     GeoJSON, which readers take for WGS 84), features without geometry
//     (FlatGeobuf drops them) when SRC has some, empty geometries with
//     --on-failure null.  CSV gets its geometry as WKT (GEOMETRY=AS_WKT); a
//     single Shapefile takes one layer; the Memory format writes no file.
//     A layer's geometry type takes the Z and M found in its geometries, for
//     the formats that fix the dimensions by layer (Shapefile, FlatGeobuf).
//   - A vertex with a coordinate or height that is not a finite number fails
//     with the library's code 60 (not a finite number), without a call.
//   - A field the output format cannot hold with its type is an error (no
//     silent change of type); a name the format shortens is reported.
//   - Layers without geometry are copied as they are; an empty layer is
//     written with its fields.
#include "vector.hpp"

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "epsg.hpp"
#include "fylkbatch.h"
#include "output_file.hpp"
#include "options.hpp"
#include "systems.hpp"

namespace fylktrans {
namespace {

namespace fs = std::filesystem;

// A feature that failed, or a dataset that could not be read or written.
constexpr int kExitFailed = kExitFailedPoints;
constexpr std::uintmax_t kLongLayer = 50000;  // features before a progress bar is drawn
constexpr GIntBig kFeaturesPerTransaction = 50000;
// A batch of features whose vertices are converted together: enough to
// keep every worker busy, few enough to hold in memory.
constexpr std::size_t kBatchFeatures = 16384, kBatchVertices = 1 << 18;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// The name of the local plane system's coordinate system in what we write.
constexpr const char* kLocalPlaneName[2] = {"Revaruvo local plane system, axis-1 form",
                                            "Revaruvo local plane system, axis-2 form"};

// A refusal or a failure that ends the command with its exit status.
class Failure : public std::runtime_error {
 public:
  Failure(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// ---- Systems ------------------------------------------------------------------

struct System {
  int tavi = 0;  // 0: none (EUREF89 geocentric)
  int type = 0;
  int zone = 0;
  bool greenwich = false;  // type 5 with longitudes from Greenwich (EPSG:4273)
  bool operator==(const System&) const = default;
};

System greenwich_if(System s, bool greenwich) {
  s.greenwich = greenwich && s.type == 5;
  return s;
}

System system_of_tavi(int code) {
  int type = 0, zone = 0;
  if (!type_of_tavi(code, &type, &zone)) return {};
  return {code, type, zone};
}

System system_of_type(int type, int zone) {
  if (const EpsgIdentity* id = main_epsg_of_type(type, zone)) return {id->tavi, type, zone};
  if (type == 10) return {zone == 1 ? 53 : 54, type, zone};
  return {0, type, zone};
}

std::string system_words(const System& s) {
  std::string text;
  if (s.tavi != 0) {
    text = "code " + std::to_string(s.tavi) + " (" + find_tavi(s.tavi)->name + ")";
  } else {
    text = std::string(find_type(s.type)->name);
  }
  if (s.greenwich) return text + ", longitudes from Greenwich, " + epsg_name(kEpsgMrbGreenwich);
  if (const EpsgIdentity* id = main_epsg_of_type(s.type, s.zone))
    text += ", " + epsg_name(id->epsg);
  return text;
}

// The EPSG code written for a system (0: the local plane system).
int epsg_of(const System& s) {
  if (s.greenwich) return kEpsgMrbGreenwich;
  const EpsgIdentity* id = main_epsg_of_type(s.type, s.zone);
  return id ? id->epsg : 0;
}

Kind kind_of(const System& s) { return find_type(s.type)->kind; }

// ---- GDAL's messages -------------------------------------------------------------

// Catches GDAL's messages while the command runs: failures are kept for our
// own messages, warnings are passed on.
class GdalMessages {
 public:
  explicit GdalMessages(bool quiet) : quiet_(quiet) { CPLPushErrorHandlerEx(&handle, this); }
  ~GdalMessages() { CPLPopErrorHandler(); }
  GdalMessages(const GdalMessages&) = delete;
  GdalMessages& operator=(const GdalMessages&) = delete;

  // The failures since the last call, or "": the first, and how many more
  // (a driver that fails on every record says so for each).
  std::string take_failure() {
    std::string text = std::exchange(failure_, std::string());
    if (const int more = std::exchange(count_, 0) - 1; more > 0)
      text += " (and " + std::to_string(more) + " more message" + (more == 1 ? "" : "s") + ")";
    return text;
  }
  std::string with_failure(const std::string& text) {
    const std::string why = take_failure();
    return why.empty() ? text : text + ": " + why;
  }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
    if (level == CE_Failure || level == CE_Fatal) {
      if (self->count_++ == 0) self->failure_ = message;
    } else if (level == CE_Warning && !self->quiet_) {
      std::fprintf(stderr, "%s: GDAL: %s\n", kProgram, message);
    }
  }

  bool quiet_;
  std::string failure_;
  int count_ = 0;
};

struct DatasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(GDALDataset::ToHandle(d)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

struct FeatureDeleter {
  void operator()(OGRFeature* f) const { OGRFeature::DestroyFeature(f); }
};
using Feature = std::unique_ptr<OGRFeature, FeatureDeleter>;

// ---- Coordinate systems of the datasets -----------------------------------------

std::string srs_words(const OGRSpatialReference& srs) {
  std::string text = "\"";
  text += srs.GetName() ? srs.GetName() : "unnamed";
  text += "\"";
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  if (authority && code) text += std::string(" (") + authority + ":" + code + ")";
  return text;
}

// A GeoPackage's layer without a coordinate system has one of its two
// undefined ones.
bool is_undefined(const OGRSpatialReference& srs) {
  const char* name = srs.GetName();
  return !srs.GetAuthorityName(nullptr) && name && std::strncmp(name, "Undefined ", 10) == 0;
}

// Our system of a layer's coordinate system, if it is one.
std::optional<System> system_of_srs(const OGRSpatialReference& srs) {
  if (srs.IsLocal()) {
    const char* name = srs.GetName();
    for (int form = 0; form < 2; ++form)
      if (name && std::strcmp(name, kLocalPlaneName[form]) == 0) return system_of_tavi(53 + form);
    return std::nullopt;
  }
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  const System greenwich{9, 5, 0, true};
  if (authority && code && EQUAL(authority, "EPSG")) {
    if (std::atoi(code) == kEpsgMrbGreenwich) return greenwich;
    const EpsgIdentity* id = find_epsg(std::atoi(code));
    if (id) return System{id->tavi, id->type, id->zone};
    return std::nullopt;
  }
  const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                           "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  for (const auto& id : epsg_identities()) {
    OGRSpatialReference ours;
    if (ours.importFromEPSG(id.epsg) != OGRERR_NONE) continue;
    if (srs.IsSame(&ours, options)) return System{id.tavi, id.type, id.zone};
  }
  OGRSpatialReference ours;
  if (ours.importFromEPSG(kEpsgMrbGreenwich) == OGRERR_NONE && srs.IsSame(&ours, options))
    return greenwich;
  return std::nullopt;
}

// The coordinate system written for a system, with x east (longitude) and y
// north (latitude) as GIS data have them.
std::unique_ptr<OGRSpatialReference> srs_of(const System& s) {
  auto srs = std::make_unique<OGRSpatialReference>();
  if (s.type == 10) {
    srs->SetLocalCS(kLocalPlaneName[s.zone == 2 ? 1 : 0]);
    srs->SetLinearUnits(SRS_UL_METER, 1.0);
  } else {
    const int epsg = epsg_of(s);
    if (epsg == 0 || srs->importFromEPSG(epsg) != OGRERR_NONE)
      throw Failure(kExitUsage, "no EPSG system for " + system_words(s) +
                                    " in PROJ's database (Debian proj-data)");
  }
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// True when the data's first coordinate is the northing (latitude): the
// data axis mapping of the layer puts the system's north axis first.
bool north_first(const OGRSpatialReference* srs) {
  if (!srs || srs->IsLocal() || srs->IsGeocentric()) return false;
  const auto& mapping = srs->GetDataAxisToSRSAxisMapping();
  if (mapping.empty()) return false;
  OGRAxisOrientation orientation = OAO_Other;
  srs->GetAxis(srs->IsProjected() ? "PROJCS" : "GEOGCS", std::abs(mapping[0]) - 1,
               &orientation);
  return orientation == OAO_North || orientation == OAO_South;
}

// ---- Converting vertices ----------------------------------------------------------

// The library's code for a coordinate that is not a finite number.
constexpr int kNotFinite = 60;

// The road of one geometry field: the systems and how its coordinates map
// onto the library's (northing, easting, height).  The vertices themselves
// are converted in batches by the engine (Batch below).
class Road {
 public:
  Road(const System& from, const System& to, bool by_type, bool in_north_first)
      : from_(from), to_(to), in_north_first_(in_north_first),
        from_kind_(kind_of(from)), to_kind_(kind_of(to)),
        tavi_(!by_type && from.tavi != 0 && to.tavi != 0) {}

  bool target_geocentric() const { return to_kind_ == Kind::Geocentric; }

  // The library's call: TaviTrans when both systems have a Tavi code (and
  // they were named by code), GeoTrans otherwise.
  fylkbatch_systems systems() const {
    if (tavi_)
      return fylkbatch::tavi(static_cast<int16_t>(from_.tavi), static_cast<int16_t>(to_.tavi));
    return fylkbatch::types(static_cast<int16_t>(from_.type), static_cast<int16_t>(from_.zone),
                            static_cast<int16_t>(to_.type), static_cast<int16_t>(to_.zone));
  }

  // A vertex's coordinates in the library's terms; false for a coordinate
  // or height that is not a finite number, which the library would take for
  // a point outside the county (code 60 without a call).
  bool input(double x, double y, double z, double* n, double* e, double* h) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    *h = z;
    if (from_kind_ == Kind::Geocentric) {
      *n = x;
      *e = y;
      return true;
    }
    *n = in_north_first_ ? x : y;
    *e = in_north_first_ ? y : x;
    if (from_kind_ == Kind::Geographic) {
      *n *= kSecondsPerDegree;
      *e *= kSecondsPerDegree;
      if (from_.greenwich) *e -= kOsloMeridianSeconds;
    }
    return true;
  }

  // The library's result as the vertex's coordinates (x east, y north).
  void output(double n_out, double e_out, double h_out, double* x, double* y, double* z) const {
    if (to_kind_ == Kind::Geocentric) {
      *x = n_out;
      *y = e_out;
    } else {
      if (to_kind_ == Kind::Geographic) {
        if (to_.greenwich) e_out += kOsloMeridianSeconds;
        n_out /= kSecondsPerDegree;
        e_out /= kSecondsPerDegree;
      }
      *x = e_out;
      *y = n_out;
    }
    *z = h_out;
  }

 private:
  System from_, to_;
  bool in_north_first_;
  Kind from_kind_, to_kind_;
  bool tavi_;
};

// A code of ours beyond the library's: a geometry type we cannot walk.
constexpr int kUnknownGeometry = 1000;

std::string failure_words(int code) {
  if (code == kUnknownGeometry) return "a geometry type the converter does not know";
  return point_code_meaning(code);
}

// Walks every vertex of a geometry in a fixed order, calling
// visit(&x, &y, &z), which returns a code; stops at the first that fails and
// returns its code (kUnknownGeometry at a part of a type it cannot walk).
// With Write, the coordinates visit leaves are stored back (Z where the
// geometry has it, or force_z); without, the geometry is only read.
template <bool Write, class Visit>
int walk_vertices(OGRGeometry* g, bool force_z, Visit&& visit) {
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
      OGRPoint* p = g->toPoint();
      if (p->IsEmpty()) return 0;
      double x = p->getX(), y = p->getY(), z = p->getZ();
      const int code = visit(&x, &y, &z);
      if (is_failure(code)) return code;
      if constexpr (Write) {
        p->setX(x);
        p->setY(y);
        if (p->Is3D() || force_z) p->setZ(z);
      }
      return 0;
    }
    case wkbLineString:
    case wkbCircularString: {
      OGRSimpleCurve* c = g->toSimpleCurve();
      const bool z3 = c->Is3D() || force_z;
      for (int i = 0; i < c->getNumPoints(); ++i) {
        double x = c->getX(i), y = c->getY(i), z = c->getZ(i);
        const int code = visit(&x, &y, &z);
        if (is_failure(code)) return code;
        if constexpr (Write) {
          c->setPoint(i, x, y);
          if (z3) c->setZ(i, z);
        }
      }
      return 0;
    }
    case wkbCompoundCurve: {
      OGRCompoundCurve* c = g->toCompoundCurve();
      for (int i = 0; i < c->getNumCurves(); ++i)
        if (const int code = walk_vertices<Write>(c->getCurve(i), force_z, visit); is_failure(code))
          return code;
      return 0;
    }
    case wkbPolygon:
    case wkbCurvePolygon:
    case wkbTriangle: {
      OGRCurvePolygon* p = g->toCurvePolygon();
      if (OGRCurve* ring = p->getExteriorRingCurve())
        if (const int code = walk_vertices<Write>(ring, force_z, visit); is_failure(code))
          return code;
      for (int i = 0; i < p->getNumInteriorRings(); ++i)
        if (const int code = walk_vertices<Write>(p->getInteriorRingCurve(i), force_z, visit);
            is_failure(code))
          return code;
      return 0;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
    case wkbMultiCurve:
    case wkbMultiSurface: {
      OGRGeometryCollection* c = g->toGeometryCollection();
      for (int i = 0; i < c->getNumGeometries(); ++i)
        if (const int code = walk_vertices<Write>(c->getGeometryRef(i), force_z, visit);
            is_failure(code))
          return code;
      return 0;
    }
    case wkbPolyhedralSurface:
    case wkbTIN: {
      OGRPolyhedralSurface* s = g->toPolyhedralSurface();
      for (int i = 0; i < s->getNumGeometries(); ++i)
        if (const int code = walk_vertices<Write>(s->getGeometryRef(i), force_z, visit);
            is_failure(code))
          return code;
      return 0;
    }
    default: return kUnknownGeometry;
  }
}

// The vertices of a batch of features, gathered per road, converted on the
// engine's workers (one job per road), and put back.  Each vertex is one
// call of the library, as the text converter converts a point, so the
// results are those of one load converting the vertices one after another,
// whatever the number of workers.  A vertex that cannot be handed to the
// library (not finite) or a part that cannot be walked ends the gathering of
// its geometry field: what comes after it cannot be the first failure.
class Batch {
 public:
  explicit Batch(const std::vector<Road>& roads) : roads_(roads), columns_(roads.size()) {}

  std::size_t vertices() const { return order_.size(); }

  // Gathers the vertices of one geometry of a feature, on road `road`;
  // returns the code of a vertex that fails without the library, or 0.
  int gather(OGRGeometry* g, std::size_t road) {
    const Road& r = roads_[road];
    Columns& c = columns_[road];
    const int code = walk_vertices<false>(g, r.target_geocentric(), [&](double* x, double* y, double* z) {
      double n = 0, e = 0, h = 0;
      if (!r.input(*x, *y, *z, &n, &e, &h)) return kNotFinite;
      order_.push_back(Slot{static_cast<uint32_t>(road), 0, c.n.size()});
      c.n.push_back(n);
      c.e.push_back(e);
      c.h.push_back(h);
      return 0;
    });
    if (is_failure(code)) order_.push_back(Slot{static_cast<uint32_t>(road), code, 0});
    return code;
  }

  void convert(fylkbatch::Engine& engine) {
    for (std::size_t k = 0; k < roads_.size(); ++k) {
      Columns& c = columns_[k];
      const std::size_t count = c.n.size();
      if (count == 0) continue;
      c.n_out.resize(count);
      c.e_out.resize(count);
      c.h_out.resize(count);
      c.code.resize(count);
      fylkbatch_job job{};
      job.n = fylkbatch::in(c.n.data(), count);
      job.e = fylkbatch::in(c.e.data(), count);
      job.h = fylkbatch::in(c.h.data(), count);
      job.n_out = fylkbatch::out(c.n_out.data(), count);
      job.e_out = fylkbatch::out(c.e_out.data(), count);
      job.h_out = fylkbatch::out(c.h_out.data(), count);
      job.code = fylkbatch::out(c.code.data(), count);
      engine.convert(roads_[k].systems(), job);
    }
  }

  // The code of the first vertex that failed among the slots [begin, end)
  // (those of one feature), or 0.
  int first_failure(std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end; ++i) {
      const Slot& s = order_[i];
      const int code = s.code != 0 ? s.code : columns_[s.road].code[s.index];
      if (is_failure(code)) return code;
    }
    return 0;
  }

  // Puts the converted vertices back into one geometry, gathered on `road`
  // from the slot *next on (which it advances).
  void put_back(OGRGeometry* g, std::size_t road, std::size_t* next) const {
    const Road& r = roads_[road];
    const Columns& c = columns_[road];
    walk_vertices<true>(g, r.target_geocentric(), [&](double* x, double* y, double* z) {
      const Slot& s = order_[(*next)++];
      r.output(c.n_out[s.index], c.e_out[s.index], c.h_out[s.index], x, y, z);
      return 0;
    });
  }

  void clear() {
    order_.clear();
    for (auto& c : columns_) c = Columns{};
  }

 private:
  struct Slot {
    uint32_t road;
    int code;           // nonzero: a failure found without the library (60, or kUnknownGeometry)
    std::size_t index;  // else the vertex's place in its road's columns
  };
  struct Columns {
    std::vector<double> n, e, h, n_out, e_out, h_out;
    std::vector<int16_t> code;
  };
  const std::vector<Road>& roads_;
  std::vector<Columns> columns_;
  std::vector<Slot> order_;  // every vertex gathered, in the order of the walks
};

// ---- Progress -----------------------------------------------------------------------

// A bar on standard error for a long layer, when standard error is a terminal.
class LayerProgress {
 public:
  LayerProgress(bool allowed, std::string name, GIntBig total)
      : allowed_(allowed && isatty(STDERR_FILENO) && total >= static_cast<GIntBig>(kLongLayer)),
        name_(std::move(name)), total_(total) {}
  ~LayerProgress() { finish(); }

  void update(GIntBig done) {
    if (!allowed_ || (done & 1023) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < kProgressInterval) return;
    last_ = now;
    shown_ = true;
    const int percent = static_cast<int>(100 * done / total_);
    std::fprintf(stderr, "\r%s: layer %s: %3d%%  %lld features", kProgram, name_.c_str(),
                 percent > 100 ? 100 : percent, static_cast<long long>(done));
    std::fflush(stderr);
  }
  void finish() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool allowed_;
  bool shown_ = false;
  std::string name_;
  GIntBig total_;
  std::chrono::steady_clock::time_point last_{};
};

// ---- SRC's files ------------------------------------------------------------------

// The files and folders of SRC's dataset, by device and inode, so that any
// path, symbolic link or hard link to one of them is found.
class SourceFiles {
 public:
  SourceFiles(const std::string& source, GDALDataset* src) {
    add(source);
    char** list = src->GetFileList();
    for (char** f = list; f && *f; ++f) add(*f);
    CSLDestroy(list);
  }

  // The file of SRC that `path` is, or "".
  std::string file_of(const std::string& path) const {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return "";
    for (const auto& f : files_)
      if (f.dev == st.st_dev && f.ino == st.st_ino) return f.path;
    return "";
  }
  // The folder of SRC that `path` lies in (at any depth), or "".
  std::string folder_holding(const std::string& path) const {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    for (p = p.parent_path(); !p.empty(); p = p.parent_path()) {
      struct stat st{};
      if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        for (const auto& f : files_)
          if (f.folder && f.dev == st.st_dev && f.ino == st.st_ino) return f.path;
      if (p == p.root_path()) break;
    }
    return "";
  }

 private:
  struct File {
    std::string path;
    dev_t dev;
    ino_t ino;
    bool folder;
  };
  void add(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) files_.push_back({path, st.st_dev, st.st_ino, S_ISDIR(st.st_mode)});
  }
  std::vector<File> files_;
};

// The file a DST names: through a symbolic link to the file it names, as
// fylkio::OutputFolder writes it.
std::string resolved_target(const std::string& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const auto file = fs::weakly_canonical(target, ec);
    if (!ec) return file.string();
  }
  return target;
}

// True when `name` is DST's file name or a file beside it of the same stem
// (x.shp: x.shx, x.dbf, x.prj, x.cpg, x.qix; x.gml: x.xsd).
bool of_target(const fs::path& target, const std::string& name) {
  const std::string file = target.filename().string();
  const std::string stem = target.stem().string() + ".";
  return name == file || name.rfind(stem, 0) == 0;
}

// The files of the dataset an existing DST is (GDAL's list of them, those
// beside it of its stem), which the new one replaces.
std::vector<std::string> superseded_files(const std::string& target) {
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return files;
  files.push_back(target);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH old = GDALOpenEx(target.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                nullptr, nullptr);
  CPLPopErrorHandler();
  if (!old) return files;
  char** list = GDALGetFileList(old);
  const fs::path folder = fs::path(target).parent_path();
  for (char** f = list; f && *f; ++f) {
    const fs::path file = *f;
    if (fs::equivalent(file.parent_path().empty() ? "." : file.parent_path(),
                       folder.empty() ? "." : folder, ec) &&
        of_target(target, file.filename().string()) && !fs::equivalent(file, target, ec))
      files.push_back(file.string());
  }
  CSLDestroy(list);
  // A Shapefile's sidecars that GDAL may not list (an encoding or index
  // written by another program).
  if (EQUAL(GDALGetDescription(GDALGetDatasetDriver(old)), "ESRI Shapefile")) {
    const fs::path stem = fs::path(target).replace_extension();
    for (const char* extension : {".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx",
                                  ".qpj", ".shp.xml", ".CPG", ".QIX", ".SBN", ".SBX"}) {
      const std::string file = stem.string() + extension;
      if (fs::is_regular_file(file, ec) &&
          std::find(files.begin(), files.end(), file) == files.end())
        files.push_back(file);
    }
  }
  GDALClose(old);
  return files;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool can_create_vector(GDALDriver* d) {
  return d && d->GetMetadataItem(GDAL_DCAP_VECTOR) && d->GetMetadataItem(GDAL_DCAP_CREATE);
}

// The driver of DST: -f, else the one whose extension DST has, else SRC's.
GDALDriver* output_driver(const VectorRequest& rq, GDALDataset* src) {
  auto* manager = GetGDALDriverManager();
  if (!rq.format.empty()) {
    GDALDriver* d = manager->GetDriverByName(rq.format.c_str());
    if (!d) throw Failure(kExitUsage, "-f: GDAL has no format called \"" + rq.format + "\"");
    if (!can_create_vector(d))
      throw Failure(kExitUsage, "-f: GDAL cannot write vector datasets as " + rq.format);
    if (EQUAL(d->GetDescription(), "Memory") || EQUAL(d->GetDescription(), "MEM"))
      throw Failure(kExitUsage, "-f " + rq.format + ": the dataset would stay in memory and no "
                                "file would be written; choose a format that writes files");
    return d;
  }
  const std::string extension = lower(fs::path(rq.target).extension().string());
  if (extension.size() > 1) {
    for (int i = 0; i < manager->GetDriverCount(); ++i) {
      GDALDriver* d = manager->GetDriver(i);
      if (!can_create_vector(d)) continue;
      const char* list = d->GetMetadataItem(GDAL_DMD_EXTENSIONS);
      if (!list) list = d->GetMetadataItem(GDAL_DMD_EXTENSION);
      if (!list) continue;
      const CPLStringList names(CSLTokenizeString2(list, " ", 0));
      for (int k = 0; k < names.size(); ++k)
        if (lower(names[k]) == extension.substr(1)) return d;
    }
  }
  GDALDriver* d = src->GetDriver();
  if (!can_create_vector(d))
    throw Failure(kExitUsage, "GDAL cannot write " + std::string(d ? d->GetDescription() : "?") +
                                  " (the format of " + rq.source + "); choose one with -f");
  return d;
}

bool has_layer_option(GDALDriver* d, const char* name) {
  const char* list = d->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
  return list && std::strstr(list, (std::string("name='") + name + "'").c_str());
}

// The layer options every layer of the format gets: geometry as WKT where
// the format writes none without being asked (CSV).
CPLStringList format_layer_options(GDALDriver* d) {
  CPLStringList options;
  const char* list = d->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
  if (has_layer_option(d, "GEOMETRY") && list && std::strstr(list, "AS_WKT"))
    options.SetNameValue("GEOMETRY", "AS_WKT");
  return options;
}

// ---- What the output format keeps ----------------------------------------------------

// Found by writing a small dataset of the format in GDAL's memory files
// and reading it back: a point, a feature without geometry, one with an
// empty geometry, in the target's coordinate system.
struct FormatTraits {
  bool probed = false;       // false: the format cannot write memory files (not known)
  bool keeps_null = true;    // a feature without geometry
  bool keeps_empty = true;   // a feature with an empty geometry
  std::string other_system;  // the coordinate system a reader finds instead of ours, or ""
  bool records_system = true;
};

FormatTraits probe_format(GDALDriver* driver, OGRSpatialReference& srs, const System& to,
                          const std::string& extension) {
  FormatTraits traits;
  // The format's messages about the probe are not the user's.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const std::string folder = "/vsimem/fylktrans-probe-" + std::to_string(getpid());
  const std::string path = folder + "/probe" + extension;
  VSIMkdir(folder.c_str(), 0755);
  {
    Dataset ds{driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr)};
    OGRLayer* layer = ds ? ds->CreateLayer("probe", &srs, wkbPoint,
                                           format_layer_options(driver).List())
                         : nullptr;
    OGRFieldDefn k("k", OFTInteger);
    if (layer && layer->CreateField(&k) == OGRERR_NONE) {
      for (int i = 1; i <= 3; ++i) {
        Feature f{OGRFeature::CreateFeature(layer->GetLayerDefn())};
        f->SetField(0, i);
        if (i == 1) f->SetGeometryDirectly(new OGRPoint(1, 2));
        if (i == 3) f->SetGeometryDirectly(new OGRPoint());
        if (layer->CreateFeature(f.get()) != OGRERR_NONE) break;
      }
      traits.probed = true;
    }
  }
  if (traits.probed) {
    const char* drivers[] = {driver->GetDescription(), nullptr};
    Dataset back{GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers)};
    OGRLayer* layer = back && back->GetLayerCount() == 1 ? back->GetLayer(0) : nullptr;
    if (!layer) {
      traits.probed = false;
    } else {
      bool found[4] = {};
      layer->ResetReading();
      while (Feature f{layer->GetNextFeature()}) {
        const int i = f->GetFieldIndex("k") >= 0 ? f->GetFieldAsInteger("k") : 0;
        if (i >= 1 && i <= 3) found[i] = true;
      }
      traits.keeps_null = found[2];
      traits.keeps_empty = found[3];
      const OGRSpatialReference* got = layer->GetSpatialRef();
      traits.records_system = got != nullptr;
      if (got) {
        const std::optional<System> ours = system_of_srs(*got);
        if (!ours || !(*ours == to)) traits.other_system = srs_words(*got);
      }
    }
  }
  VSIRmdirRecursive(folder.c_str());
  CPLPopErrorHandler();
  return traits;
}

// SQLite's page cache for writing DST (GeoPackage, SQLite), for the
// connection that GDAL opens while this lives, unless the user set one:
// 64 MB rather than 2, since the spatial index, built when the dataset is
// closed, otherwise reads its pages back from the system again and again.
class SqliteWriting {
 public:
  SqliteWriting() { set("OGR_SQLITE_CACHE", "64"); }
  ~SqliteWriting() {
    for (const char* name : set_) CPLSetThreadLocalConfigOption(name, nullptr);
  }
  SqliteWriting(const SqliteWriting&) = delete;
  SqliteWriting& operator=(const SqliteWriting&) = delete;

 private:
  void set(const char* name, const char* value) {
    if (CPLGetConfigOption(name, nullptr)) return;
    CPLSetThreadLocalConfigOption(name, value);
    set_.push_back(name);
  }
  std::vector<const char*> set_;
};

// ---- One layer ------------------------------------------------------------------------

struct GeometryPlan {
  std::optional<System> from;  // unset only when the layer's system is refused
  bool north_first = false;
  bool z = false, m = false;   // found in the field's geometries
  // The one flat type of the field's geometries (wkbNone: none found;
  // wkbUnknown: several).
  OGRwkbGeometryType found = wkbNone;
};

struct LayerPlan {
  OGRLayer* layer;
  std::string name;
  std::vector<GeometryPlan> geometries;
  GIntBig without_geometry = 0;  // features of a layer with geometry fields that have none
};

struct LayerCounts {
  GIntBig converted = 0, without_geometry = 0, failed = 0;
  std::map<int, GIntBig> by_code;
};

// What a layer holds, as written and as read back: features, non-empty
// geometries, those with Z, and their envelope.
// Calls visit(x, y, z, has_z) for every vertex of a geometry.
template <class Visit>
void each_vertex(const OGRGeometry* g, Visit&& visit) {
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
      const OGRPoint* p = g->toPoint();
      if (!p->IsEmpty()) visit(p->getX(), p->getY(), p->getZ(), p->Is3D() != 0);
      return;
    }
    case wkbLineString:
    case wkbCircularString: {
      const OGRSimpleCurve* c = g->toSimpleCurve();
      for (int i = 0; i < c->getNumPoints(); ++i) visit(c->getX(i), c->getY(i), c->getZ(i), c->Is3D() != 0);
      return;
    }
    case wkbCompoundCurve: {
      const OGRCompoundCurve* c = g->toCompoundCurve();
      for (int i = 0; i < c->getNumCurves(); ++i) each_vertex(c->getCurve(i), visit);
      return;
    }
    case wkbPolygon:
    case wkbCurvePolygon:
    case wkbTriangle: {
      const OGRCurvePolygon* p = g->toCurvePolygon();
      if (const OGRCurve* ring = p->getExteriorRingCurve()) each_vertex(ring, visit);
      for (int i = 0; i < p->getNumInteriorRings(); ++i) each_vertex(p->getInteriorRingCurve(i), visit);
      return;
    }
    case wkbPolyhedralSurface:
    case wkbTIN: {
      const OGRPolyhedralSurface* s = g->toPolyhedralSurface();
      for (int i = 0; i < s->getNumGeometries(); ++i) each_vertex(s->getGeometryRef(i), visit);
      return;
    }
    default:
      if (OGR_GT_IsSubClassOf(wkbFlatten(g->getGeometryType()), wkbGeometryCollection)) {
        const OGRGeometryCollection* c = g->toGeometryCollection();
        for (int i = 0; i < c->getNumGeometries(); ++i) each_vertex(c->getGeometryRef(i), visit);
      }
      return;
  }
}

struct LayerContent {
  GIntBig features = 0, geometries = 0, with_z = 0;
  OGREnvelope envelope;
  double min_z = HUGE_VAL, max_z = -HUGE_VAL;
  bool curves = false;
  // Every vertex: their number, the sums of their coordinates (heights of
  // 3D ones) and of the magnitudes (the scale of the sums' rounding).
  GIntBig vertices = 0;
  double sum[3] = {}, magnitude[3] = {};

  void add(const OGRFeature& f) {
    ++features;
    for (int i = 0; i < f.GetGeomFieldCount(); ++i) {
      const OGRGeometry* g = f.GetGeomFieldRef(i);
      if (!g || g->IsEmpty()) continue;
      ++geometries;
      curves |= g->hasCurveGeometry() != 0;
      OGREnvelope3D e;
      g->getEnvelope(&e);
      envelope.Merge(e);
      if (g->Is3D()) {
        ++with_z;
        min_z = std::min(min_z, e.MinZ);
        max_z = std::max(max_z, e.MaxZ);
      }
      each_vertex(g, [&](double x, double y, double z, bool has_z) {
        ++vertices;
        const double v[3] = {x, y, has_z ? z : 0.0};
        for (int k = 0; k < 3; ++k) {
          sum[k] += v[k];
          magnitude[k] += std::fabs(v[k]);
        }
      });
    }
  }
};

// What differs between the content written and read back, or "".
std::string content_difference(const LayerContent& wrote, const LayerContent& read,
                               bool curves_kept) {
  const auto n = [](GIntBig v) { return std::to_string(v); };
  if (read.features != wrote.features)
    return "it holds " + n(read.features) + " features, " + n(wrote.features) + " were written";
  if (read.geometries != wrote.geometries)
    return "it holds " + n(read.geometries) + " non-empty geometries, " + n(wrote.geometries) +
           " were written";
  if (read.with_z < wrote.with_z)
    return "it holds " + n(read.with_z) + " geometries with Z, " + n(wrote.with_z) +
           " were written (the format dropped the heights)";
  if (wrote.geometries == 0) return "";
  // Text formats keep 15 significant digits; curves written as lines by a
  // format without curves stay within a thousandth of the extent.
  const double extent = std::max(wrote.envelope.MaxX - wrote.envelope.MinX,
                                 wrote.envelope.MaxY - wrote.envelope.MinY);
  const auto differs = [&](double a, double b) {
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(b)) +
                             (wrote.curves && !curves_kept ? 1e-3 * extent : 0.0);
    return !(std::fabs(a - b) <= tolerance);
  };
  const OGREnvelope& w = wrote.envelope;
  const OGREnvelope& r = read.envelope;
  if (differs(r.MinX, w.MinX) || differs(r.MaxX, w.MaxX) || differs(r.MinY, w.MinY) ||
      differs(r.MaxY, w.MaxY)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "its coordinates span %.10g..%.10g, %.10g..%.10g, not the %.10g..%.10g, "
                  "%.10g..%.10g written",
                  r.MinX, r.MaxX, r.MinY, r.MaxY, w.MinX, w.MaxX, w.MinY, w.MaxY);
    return text;
  }
  if (wrote.with_z > 0 && read.with_z == wrote.with_z &&
      (differs(read.min_z, wrote.min_z) || differs(read.max_z, wrote.max_z))) {
    char text[160];
    std::snprintf(text, sizeof text, "its heights span %.10g..%.10g, not the %.10g..%.10g written",
                  read.min_z, read.max_z, wrote.min_z, wrote.max_z);
    return text;
  }
  // Vertex by vertex, in sum: a feature whose geometry is not the one
  // written shows there.  (A format may add vertices, closing a ring or
  // drawing a curve as a line; then the envelope alone is compared.)
  if (read.vertices == wrote.vertices) {
    const char* axis[3] = {"x", "y", "the heights"};
    for (int k = 0; k < 3; ++k) {
      if (!(std::fabs(read.sum[k] - wrote.sum[k]) <= 1e-9 * std::max(1.0, wrote.magnitude[k]))) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the sum of its vertices' %s is %.12g, not the %.12g written", axis[k],
                      read.sum[k], wrote.sum[k]);
        return text;
      }
    }
  }
  return "";
}

class Copier {
 public:
  Copier(const VectorRequest& rq, fylkbatch::Engine* engine, GdalMessages& messages,
         GDALDriver* driver, GDALDataset* dst, const System& to)
      : rq_(rq), engine_(engine), messages_(messages), driver_(driver), dst_(dst), to_(to),
        target_srs_(srs_of(to)) {}

  // Copies one layer; false when a failed feature asks to stop.  The name
  // the layer got in DST, and what it holds, are returned.
  bool copy(const LayerPlan& plan, LayerCounts* counts, std::string* written_name,
            LayerContent* content);

 private:
  OGRLayer* create_layer(const LayerPlan& plan, std::vector<Road>* roads);
  OGRwkbGeometryType output_type(const LayerPlan& plan, int field, OGRwkbGeometryType type) const;
  void report(const LayerPlan& plan, GIntBig fid, int code, const char* what) const;

  const VectorRequest& rq_;
  fylkbatch::Engine* engine_;  // null when no layer has geometry
  GdalMessages& messages_;
  GDALDriver* driver_;
  GDALDataset* dst_;
  System to_;
  std::unique_ptr<OGRSpatialReference> target_srs_;
};

// The geometry type of an output geometry field: the source's, with the Z
// and M found in its geometries (for the formats that fix the dimensions by
// layer: Shapefile, FlatGeobuf, which would drop them otherwise), and Z when
// the target is geocentric.  A Shapefile, whose shape type a field of any
// type would take from its first feature, gets the one type its geometries
// have.
OGRwkbGeometryType Copier::output_type(const LayerPlan& plan, int field,
                                       OGRwkbGeometryType type) const {
  const GeometryPlan& g = plan.geometries[static_cast<std::size_t>(field)];
  if (wkbFlatten(type) == wkbUnknown && g.found != wkbNone && g.found != wkbUnknown &&
      EQUAL(driver_->GetDescription(), "ESRI Shapefile"))
    type = g.found;
  const bool z = OGR_GT_HasZ(type) || g.z || to_.type == 8, m = OGR_GT_HasM(type) || g.m;
  return OGR_GT_SetModifier(type, z, m);
}

OGRLayer* Copier::create_layer(const LayerPlan& plan, std::vector<Road>* roads) {
  OGRLayer* src = plan.layer;
  OGRFeatureDefn* defn = src->GetLayerDefn();
  if (!dst_->TestCapability(ODsCCreateLayer))
    throw Failure(kExitUsage, std::string(driver_->GetDescription()) +
                                  " holds one layer: choose one with --layer (layer " +
                                  plan.name + ")");
  const int geometry_count = defn->GetGeomFieldCount();
  CPLStringList options;
  if (geometry_count > 0) options = format_layer_options(driver_);
  if (has_layer_option(driver_, "FID") && src->GetFIDColumn() && *src->GetFIDColumn())
    options.SetNameValue("FID", src->GetFIDColumn());
  OGRwkbGeometryType first_type = wkbNone;
  if (geometry_count > 0) {
    OGRGeomFieldDefn* g = defn->GetGeomFieldDefn(0);
    first_type = output_type(plan, 0, g->GetType());
    if (has_layer_option(driver_, "GEOMETRY_NAME") && g->GetNameRef() && *g->GetNameRef())
      options.SetNameValue("GEOMETRY_NAME", g->GetNameRef());
  }
  OGRLayer* out = dst_->CreateLayer(plan.name.c_str(), geometry_count > 0 ? target_srs_.get() : nullptr,
                                    first_type, options.List());
  if (!out)
    throw Failure(kExitFailed, messages_.with_failure("cannot create layer " + plan.name + " in " +
                                                      rq_.target));
  for (int i = 1; i < geometry_count; ++i) {
    OGRGeomFieldDefn g(defn->GetGeomFieldDefn(i));
    g.SetSpatialRef(target_srs_.get());
    g.SetType(output_type(plan, i, g.GetType()));
    if (out->CreateGeomField(&g) != OGRERR_NONE)
      throw Failure(kExitFailed,
                    messages_.with_failure("layer " + plan.name + ": " + driver_->GetDescription() +
                                           " cannot hold a second geometry field (" +
                                           g.GetNameRef() + ")"));
  }
  if (out->GetLayerDefn()->GetGeomFieldCount() < geometry_count)
    throw Failure(kExitUsage, "layer " + plan.name + ": " + driver_->GetDescription() +
                                  " writes no geometry to it; choose another format with -f");
  for (int i = 0; i < defn->GetFieldCount(); ++i) {
    OGRFieldDefn* field = defn->GetFieldDefn(i);
    const auto fail = [&](const std::string& why) {
      throw Failure(kExitUsage, "layer " + plan.name + ": " + driver_->GetDescription() +
                                    " cannot hold field " + field->GetNameRef() + " (" +
                                     OGRFieldDefn::GetFieldTypeName(field->GetType()) +
                                     (field->GetSubType() != OFSTNone
                                          ? std::string(", ") +
                                                OGRFieldDefn::GetFieldSubTypeName(field->GetSubType())
                                          : std::string()) +
                                     ")" + why + "; choose another format with -f");
    };
    if (out->CreateField(field, FALSE) != OGRERR_NONE) fail(": " + messages_.take_failure());
    OGRFieldDefn* made = out->GetLayerDefn()->GetFieldDefn(i);
    if (!made || made->GetType() != field->GetType() || made->GetSubType() != field->GetSubType())
      fail(made ? std::string(": it would become ") + OGRFieldDefn::GetFieldTypeName(made->GetType())
                : std::string());
    if (std::strcmp(made->GetNameRef(), field->GetNameRef()) != 0 && !rq_.quiet)
      std::fprintf(stderr, "%s: layer %s: field %s is called %s in %s\n", kProgram,
                   plan.name.c_str(), field->GetNameRef(), made->GetNameRef(),
                   driver_->GetDescription());
  }
  for (const auto& g : plan.geometries) roads->emplace_back(*g.from, to_, rq_.by_type, g.north_first);
  return out;
}

void Copier::report(const LayerPlan& plan, GIntBig fid, int code, const char* what) const {
  std::fprintf(stderr, "%s: layer %s, feature %lld: %s: %s\n", kProgram, plan.name.c_str(),
               static_cast<long long>(fid), what, failure_words(code).c_str());
}

bool Copier::copy(const LayerPlan& plan, LayerCounts* counts, std::string* written_name,
                  LayerContent* content) {
  std::vector<Road> roads;
  OGRLayer* out = create_layer(plan, &roads);
  *written_name = out->GetName();
  OGRLayer* src = plan.layer;
  OGRFeatureDefn* out_defn = out->GetLayerDefn();
  const int field_count = src->GetLayerDefn()->GetFieldCount();
  std::vector<int> field_map(static_cast<std::size_t>(field_count));
  for (int i = 0; i < field_count; ++i) field_map[static_cast<std::size_t>(i)] = i;

  const bool transactions = dst_->StartTransaction(FALSE) == OGRERR_NONE;
  LayerProgress progress(!rq_.quiet, plan.name, src->GetFeatureCount(FALSE));
  GIntBig done = 0;
  src->ResetReading();
  messages_.take_failure();

  // Features are read a batch at a time, their vertices converted together
  // on the engine's workers, and then written one by one in their order.
  struct Pending {
    Feature feature;
    GIntBig fid;
    std::size_t begin, end;  // the feature's vertices in the batch
    bool any_geometry;
  };
  Batch batch(roads);
  std::vector<Pending> pending;
  std::string unreadable;  // a feature whose attributes cannot be copied ends the layer
  bool more = true;
  while (more) {
    pending.clear();
    batch.clear();
    while (pending.size() < kBatchFeatures && batch.vertices() < kBatchVertices) {
      Feature f{src->GetNextFeature()};
      if (!f) {
        more = false;
        break;
      }
      Feature g{OGRFeature::CreateFeature(out_defn)};
      if (g->SetFieldsFrom(f.get(), field_map.data(), FALSE) != OGRERR_NONE) {
        unreadable = messages_.with_failure("layer " + plan.name + ", feature " +
                                            std::to_string(f->GetFID()) +
                                            ": the attributes cannot be copied");
        more = false;
        break;
      }
      g->SetFID(f->GetFID());
      if (f->GetStyleString()) g->SetStyleString(f->GetStyleString());
      Pending p{std::move(g), f->GetFID(), batch.vertices(), 0, false};
      bool failed = false;  // a vertex that fails without the library: the rest need no conversion
      for (int i = 0; i < f->GetGeomFieldCount() && i < static_cast<int>(roads.size()); ++i) {
        OGRGeometry* geometry = f->StealGeometry(i);
        if (!geometry) continue;
        p.any_geometry = true;
        if (!failed) failed = is_failure(batch.gather(geometry, static_cast<std::size_t>(i)));
        p.feature->SetGeomFieldDirectly(i, geometry);
      }
      p.end = batch.vertices();
      pending.push_back(std::move(p));
    }
    if (batch.vertices() > 0) batch.convert(*engine_);

    for (Pending& p : pending) {
      OGRFeature& g = *p.feature;
      const int failed = batch.first_failure(p.begin, p.end);
      if (failed) {
        ++counts->failed;
        ++counts->by_code[failed];
        if (rq_.on_failure == OnFailure::Stop) {
          report(plan, p.fid, failed, "stopped (--on-failure stop), nothing written");
          return false;
        }
        if (rq_.on_failure == OnFailure::Skip) {
          report(plan, p.fid, failed, "left out");
          continue;
        }
        for (int i = 0; i < g.GetGeomFieldCount(); ++i)
          if (OGRGeometry* geometry = g.GetGeomFieldRef(i)) geometry->empty();
        report(plan, p.fid, failed, "written with an empty geometry");
      } else {
        std::size_t next = p.begin;
        for (int i = 0; i < g.GetGeomFieldCount() && i < static_cast<int>(roads.size()); ++i)
          if (OGRGeometry* geometry = g.GetGeomFieldRef(i))
            batch.put_back(geometry, static_cast<std::size_t>(i), &next);
        if (p.any_geometry) {
          ++counts->converted;
        } else {
          ++counts->without_geometry;
        }
      }
      if (out->CreateFeature(&g) != OGRERR_NONE)
        throw Failure(kExitFailed, messages_.with_failure("layer " + plan.name + ", feature " +
                                                          std::to_string(p.fid) +
                                                          ": cannot be written to " + rq_.target));
      content->add(g);
      ++done;
      progress.update(done);
      if (transactions && done % kFeaturesPerTransaction == 0) {
        if (dst_->CommitTransaction() != OGRERR_NONE || dst_->StartTransaction(FALSE) != OGRERR_NONE)
          throw Failure(kExitFailed, messages_.with_failure("cannot write " + rq_.target));
      }
    }
    if (!unreadable.empty()) throw Failure(kExitFailed, unreadable);
  }
  progress.finish();
  if (const std::string why = messages_.take_failure(); !why.empty())
    throw Failure(kExitFailed, "cannot read layer " + plan.name + " of " + rq_.source + ": " + why);
  if (transactions && dst_->CommitTransaction() != OGRERR_NONE)
    throw Failure(kExitFailed, messages_.with_failure("cannot write " + rq_.target));
  return true;
}

std::string summary(const LayerPlan& plan, const std::string& written_name, const LayerCounts& c,
                    const VectorRequest& rq) {
  const auto n = [](GIntBig v, const char* what) {
    return std::to_string(v) + " " + what + (v == 1 ? "" : "s");
  };
  std::string text = "layer " + plan.name +
                     (written_name == plan.name ? "" : " (written as " + written_name + ")") + ": ";
  if (plan.geometries.empty()) return text + n(c.without_geometry, "feature") + " copied (no geometry)";
  if (c.converted + c.failed + c.without_geometry == 0) return text + "empty, written with its fields";
  text += n(c.converted, "feature") + " converted";
  if (c.without_geometry > 0) text += ", " + std::to_string(c.without_geometry) + " without geometry";
  if (c.failed > 0) {
    text += std::string(", ") + std::to_string(c.failed) +
            (rq.on_failure == OnFailure::Null ? " written with an empty geometry" : " left out");
    std::string codes;
    for (const auto& [code, count] : c.by_code)
      codes += (codes.empty() ? "" : ", ") + std::string("code ") + std::to_string(code) + ": " +
               std::to_string(count);
    text += " (" + codes + ")";
  }
  return text;
}

// ---- The command ------------------------------------------------------------------------

// The dimensions found in each geometry field of a layer, and its features
// without geometry (a field declared without Z may hold geometries with Z).
void scan(LayerPlan* plan) {
  if (plan->geometries.empty()) return;
  OGRLayer* layer = plan->layer;
  layer->ResetReading();
  while (Feature f{layer->GetNextFeature()}) {
    bool any = false;
    for (int i = 0; i < f->GetGeomFieldCount() && i < static_cast<int>(plan->geometries.size()); ++i) {
      const OGRGeometry* g = f->GetGeomFieldRef(i);
      if (!g) continue;
      any = true;
      GeometryPlan& p = plan->geometries[static_cast<std::size_t>(i)];
      p.z |= g->Is3D() != 0;
      p.m |= g->IsMeasured() != 0;
      const OGRwkbGeometryType flat = wkbFlatten(g->getGeometryType());
      p.found = p.found == wkbNone || p.found == flat ? flat : wkbUnknown;
    }
    if (!any) ++plan->without_geometry;
  }
  layer->ResetReading();
}

std::vector<LayerPlan> plan_layers(const VectorRequest& rq, GDALDataset* src, const System* from) {
  std::vector<OGRLayer*> layers;
  if (rq.layers.empty()) {
    for (int i = 0; i < src->GetLayerCount(); ++i) layers.push_back(src->GetLayer(i));
  } else {
    for (const auto& name : rq.layers) {
      OGRLayer* layer = src->GetLayerByName(name.c_str());
      if (!layer) {
        std::string names;
        for (int i = 0; i < src->GetLayerCount(); ++i)
          names += std::string(names.empty() ? "" : ", ") + src->GetLayer(i)->GetName();
        throw Failure(kExitUsage, "--layer: " + rq.source + " has no layer " + name +
                                      " (its layers: " + (names.empty() ? "none" : names) + ")");
      }
      layers.push_back(layer);
    }
  }
  if (layers.empty()) throw Failure(kExitUsage, rq.source + " has no layers");
  std::vector<LayerPlan> plans;
  for (OGRLayer* layer : layers) {
    LayerPlan plan{layer, layer->GetName(), {}};
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int i = 0; i < defn->GetGeomFieldCount(); ++i) {
      const OGRSpatialReference* srs = defn->GetGeomFieldDefn(i)->GetSpatialRef();
      if (srs && is_undefined(*srs)) srs = nullptr;
      GeometryPlan g;
      g.north_first = north_first(srs);
      const std::optional<System> declared = srs ? system_of_srs(*srs) : std::nullopt;
      if (from) {
        g.from = *from;
        if (srs && (!declared || !(*declared == *from)) && !rq.quiet)
          std::fprintf(stderr, "%s: layer %s declares %s; read as %s (--from)\n", kProgram,
                       plan.name.c_str(), srs_words(*srs).c_str(), system_words(*from).c_str());
      } else if (!srs) {
        throw Failure(kExitUsage, "layer " + plan.name +
                                      " has no coordinate system: name the source with --from");
      } else if (!declared) {
        throw Failure(kExitUsage, "layer " + plan.name + ": its coordinate system " +
                                      srs_words(*srs) +
                                      " is none of ours (see --list-systems), or name the "
                                      "source with --from");
      } else {
        g.from = declared;
      }
      plan.geometries.push_back(g);
    }
    scan(&plan);
    plans.push_back(std::move(plan));
  }
  return plans;
}

int run(const VectorRequest& rq, GdalMessages& messages) {
  std::error_code ec;
  if (fs::is_directory(rq.target, ec))
    throw Failure(kExitUsage, "DST " + rq.target + " exists and is a directory");
  if (const std::string kind = fylkio::non_regular_kind(rq.target); !kind.empty())
    throw Failure(kExitUsage, "DST " + rq.target + " is " + kind +
                                  ", not a regular file: vector writes the files of a dataset");

  System to = rq.by_type ? system_of_type(rq.to_type, rq.to_zone) : system_of_tavi(rq.to_code);
  to = greenwich_if(to, rq.to_greenwich);
  std::optional<System> from;
  if (rq.by_type ? rq.from_type != 0 : rq.from_code != 0)
    from = greenwich_if(
        rq.by_type ? system_of_type(rq.from_type, rq.from_zone) : system_of_tavi(rq.from_code),
        rq.from_greenwich);
  if ((to.type == 3 || to.type == 4 || to.type == 7 || to.type == 10) && to.zone <= 0)
    throw Failure(kExitUsage, "vector needs the target's zone or axis (a layer has one system)");

  Dataset src{GDALDataset::Open(rq.source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY)};
  if (!src) {
    if (!fs::exists(rq.source, ec))
      throw Failure(kExitFailed, "cannot open " + rq.source + ": no such file");
    throw Failure(kExitFailed,
                  messages.with_failure("cannot read " + rq.source + " as a vector dataset"));
  }
  messages.take_failure();

  // DST is no file of SRC's dataset, and not in a folder SRC is.
  const SourceFiles source_files(rq.source, src.get());
  const std::string target = resolved_target(rq.target);
  const auto refuse_source_file = [&](const std::string& path) {
    if (const std::string file = source_files.file_of(path); !file.empty())
      throw Failure(kExitUsage, "DST " + rq.target + " is SRC, or a file of its dataset (" + file +
                                    "): write the result elsewhere");
  };
  refuse_source_file(target);
  if (const std::string folder = source_files.folder_holding(target); !folder.empty())
    throw Failure(kExitUsage, "DST " + rq.target + " lies in SRC's folder " + folder +
                                  ", which would take it as a layer: write the result elsewhere");
  const std::vector<std::string> superseded = superseded_files(target);
  for (const auto& file : superseded) refuse_source_file(file);

  const std::vector<LayerPlan> plans = plan_layers(rq, src.get(), from ? &*from : nullptr);
  GDALDriver* driver = output_driver(rq, src.get());
  const std::string format = driver->GetDescription();
  const std::string extension = lower(fs::path(target).extension().string());
  if (format == "ESRI Shapefile" && (extension == ".shp" || extension == ".dbf") && plans.size() > 1) {
    std::string names;
    for (const auto& p : plans) names += (names.empty() ? "" : ", ") + p.name;
    throw Failure(kExitUsage, "DST " + rq.target + " is one Shapefile, which holds one layer, and " +
                                  std::to_string(plans.size()) + " layers are to be written (" +
                                  names + "): choose one with --layer, or name a folder as DST");
  }

  // What the format cannot hold is refused before anything is written.
  const FormatTraits traits = probe_format(driver, *srs_of(to), to, extension);
  if (!traits.other_system.empty())
    throw Failure(kExitUsage, format + " cannot record " + system_words(to) + ": a reader takes " +
                                  "what it writes for " + traits.other_system +
                                  "; choose another format with -f");
  bool geometries = false;
  for (const auto& p : plans) {
    geometries |= !p.geometries.empty();
    if (!traits.keeps_null && p.without_geometry > 0)
      throw Failure(kExitUsage, "layer " + p.name + ": " + format +
                                    " leaves out features without geometry, and " +
                                    std::to_string(p.without_geometry) +
                                    " of the layer's have none; choose another format with -f");
  }
  if (!traits.keeps_empty && rq.on_failure == OnFailure::Null && geometries)
    throw Failure(kExitUsage, "--on-failure null writes failed features with an empty geometry, "
                              "which " + format + " leaves out; choose skip or stop, or another "
                              "format with -f");

  bool geocentric = to.type == 8;
  for (const auto& p : plans)
    for (const auto& g : p.geometries) geocentric |= g.from->type == 8;
  if (geocentric && rq.setup_height_model) {
    const std::string text = rq.setup_height_model();
    if (!rq.quiet) std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  }
  // The workers' loads, set up as the deliverable was (extra points, height
  // model), made before anything is written.
  std::unique_ptr<fylkbatch::Engine> engine;
  if (geometries) {
    try {
      engine = rq.make_engine();
    } catch (const fylkbatch::Error& e) {
      throw Failure(kExitUsage, e.what());
    }
  }

  std::optional<fylkio::OutputFolder> staging;
  try {
    staging.emplace(target);
  } catch (const fylkio::UnsuitableTarget& e) {
    throw Failure(kExitUsage, e.what());
  } catch (const std::exception& e) {
    throw Failure(kExitFailed, e.what());
  }
  Dataset dst;
  {
    const SqliteWriting sqlite;
    dst.reset(driver->Create(staging->path().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  }
  if (!dst)
    throw Failure(kExitFailed, messages.with_failure("cannot create " + rq.target + " as " + format));
  const bool curves_kept = dst->TestCapability(ODsCCurveGeometries) != 0;
  Copier copier(rq, engine.get(), messages, driver, dst.get(), to);
  bool any_failed = false;
  std::vector<std::string> lines, written_names;
  std::vector<LayerContent> contents;
  for (const auto& plan : plans) {
    LayerCounts counts;
    std::string name;
    LayerContent content;
    if (!copier.copy(plan, &counts, &name, &content)) return kExitFailed;  // staging removes what was written
    any_failed |= counts.failed > 0;
    lines.push_back(summary(plan, name, counts, rq));
    written_names.push_back(name);
    contents.push_back(content);
  }
  dst.reset();  // closes and flushes
  if (const std::string why = messages.take_failure(); !why.empty())
    throw Failure(kExitFailed, "cannot write " + rq.target + ": " + why);

  // The files written: DST and files of its stem beside it, none of SRC's.
  const std::vector<std::string> entries = staging->entries();
  if (std::find(entries.begin(), entries.end(), fs::path(target).filename().string()) == entries.end())
    throw Failure(kExitFailed, format + " wrote no file " + rq.target);
  for (const auto& entry : entries) {
    if (!of_target(target, entry))
      throw Failure(kExitFailed, format + " wrote " + entry + " beside " + rq.target +
                                     ", which is no file of it; nothing written");
    refuse_source_file(staging->destination(entry));
    if (const std::string kind = fylkio::non_regular_kind(staging->destination(entry));
        !kind.empty() && kind != "a directory")
      throw Failure(kExitUsage, staging->destination(entry) + " is " + kind +
                                    ", not a regular file; nothing written");
  }

  // Read back with GDAL: what a reader finds is what was written.
  {
    const char* drivers[] = {format.c_str(), nullptr};
    Dataset back{GDALDataset::Open(staging->path().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers)};
    if (!back)
      throw Failure(kExitFailed, messages.with_failure("cannot write " + rq.target +
                                                       ": GDAL cannot read back what was written"));
    for (std::size_t k = 0; k < plans.size(); ++k) {
      OGRLayer* layer = plans.size() == 1 && back->GetLayerCount() == 1
                            ? back->GetLayer(0)
                            : back->GetLayerByName(written_names[k].c_str());
      const std::string where = "cannot write " + rq.target + ": layer " + plans[k].name;
      if (!layer) throw Failure(kExitFailed, where + " is not found in what was written");
      LayerContent read;
      layer->ResetReading();
      while (Feature f{layer->GetNextFeature()}) read.add(*f);
      if (const std::string why = messages.take_failure(); !why.empty())
        throw Failure(kExitFailed, where + " cannot be read back: " + why);
      if (const std::string why = content_difference(contents[k], read, curves_kept); !why.empty())
        throw Failure(kExitFailed, where + ": " + why);
      if (!plans[k].geometries.empty())
        if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
          const std::optional<System> got = system_of_srs(*srs);
          if (!got || !(*got == to))
            throw Failure(kExitFailed, where + " is read back in " + srs_words(*srs) + ", not in " +
                                           system_words(to));
        }
    }
  }
  try {
    staging->commit(superseded);
  } catch (const std::exception& e) {
    throw Failure(kExitFailed, e.what());
  }
  if (!rq.quiet) {
    for (const auto& line : lines) std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    const int epsg = epsg_of(to);
    std::fprintf(stderr, "%s: %s written (%s) in %s%s\n", kProgram, rq.target.c_str(), format.c_str(),
                 epsg ? epsg_name(epsg).c_str() : kLocalPlaneName[to.zone == 2 ? 1 : 0],
                 traits.records_system || !geometries
                     ? ""
                     : (std::string("; ") + format + " records no coordinate system").c_str());
  }
  return any_failed ? kExitFailed : 0;
}

}  // namespace

bool parse_on_failure(const std::string& value, OnFailure* mode) {
  if (value == "skip") {
    *mode = OnFailure::Skip;
  } else if (value == "stop") {
    *mode = OnFailure::Stop;
  } else if (value == "null") {
    *mode = OnFailure::Null;
  } else {
    return false;
  }
  return true;
}

int command_vector(const VectorRequest& rq) {
  GDALAllRegister();
  GdalMessages messages(rq.quiet);
  try {
    return run(rq, messages);
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s: vector: %s\n", kProgram, f.what());
    return f.status();
  }
}

}  // namespace fylktrans
