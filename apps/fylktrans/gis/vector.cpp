// fylktrans vector: converts a GDAL vector dataset with the library.
//
// Every layer (or the named ones) is copied to DST with its name, fields
// (types, widths, subtypes), feature ids where the format keeps them, and
// every geometry converted vertex by vertex by the loaded deliverable, exactly
// as the text converter converts a point: with TaviTrans when both systems
// have a Tavi code (as --from/--to name them), else with GeoTrans.  Z is the
// height the library carries, M is kept, curves keep their control points.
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
//   - DST is written in a fresh directory beside it and moved into place
//     when everything succeeded (all its files: a Shapefile's .shp, .shx,
//     .dbf, .prj); an existing DST file is replaced, an existing directory is
//     refused.  SRC is opened read-only; DST equal to SRC is refused.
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
#include <unistd.h>

#include <chrono>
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
#include "options.hpp"
#include "systems.hpp"

namespace fylktrans {
namespace {

namespace fs = std::filesystem;

// A feature that failed, or a dataset that could not be read or written.
constexpr int kExitFailed = kExitFailedPoints;
constexpr std::uintmax_t kLongLayer = 50000;  // features before a progress bar is drawn
constexpr GIntBig kFeaturesPerTransaction = 50000;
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
  bool operator==(const System&) const = default;
};

System system_of_tavi(int code) {
  if (code >= 1 && code <= 8) return {code, 4, code};
  if (code >= 21 && code <= 26) return {code, 7, code + 10};
  if (code >= 31 && code <= 36) return {code, 3, code};
  switch (code) {
    case 9: return {code, 5, 0};
    case 50: return {code, 2, 0};
    case 84: return {code, 6, 0};
    case 53: return {code, 10, 1};
    case 54: return {code, 10, 2};
    default: return {};
  }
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
  if (const EpsgIdentity* id = main_epsg_of_type(s.type, s.zone))
    text += ", " + epsg_name(id->epsg);
  return text;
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

  // The failures since the last call, or "".
  std::string take_failure() { return std::exchange(failure_, std::string()); }
  std::string with_failure(const std::string& text) {
    const std::string why = take_failure();
    return why.empty() ? text : text + ": " + why;
  }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
    if (level == CE_Failure || level == CE_Fatal) {
      if (!self->failure_.empty()) self->failure_ += "; ";
      self->failure_ += message;
    } else if (level == CE_Warning && !self->quiet_) {
      std::fprintf(stderr, "%s: GDAL: %s\n", kProgram, message);
    }
  }

  bool quiet_;
  std::string failure_;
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
  if (authority && code && EQUAL(authority, "EPSG")) {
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
    const EpsgIdentity* id = main_epsg_of_type(s.type, s.zone);
    if (!id || srs->importFromEPSG(id->epsg) != OGRERR_NONE)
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

// The road of one geometry field: the systems and how its coordinates map
// onto the library's (northing, easting, height).
class Road {
 public:
  Road(const Library& lib, const System& from, const System& to, bool by_type, bool in_north_first)
      : lib_(lib), from_(from), to_(to), in_north_first_(in_north_first),
        from_kind_(kind_of(from)), to_kind_(kind_of(to)),
        tavi_(!by_type && from.tavi != 0 && to.tavi != 0) {}

  bool target_geocentric() const { return to_kind_ == Kind::Geocentric; }

  // Converts one vertex in place; returns the library's code.
  int convert(double* x, double* y, double* z) const {
    double n = 0, e = 0, h = *z;
    if (from_kind_ == Kind::Geocentric) {
      n = *x;
      e = *y;
    } else {
      n = in_north_first_ ? *x : *y;
      e = in_north_first_ ? *y : *x;
      if (from_kind_ == Kind::Geographic) {
        n *= kSecondsPerDegree;
        e *= kSecondsPerDegree;
      }
    }
    double n_out = 0, e_out = 0, h_out = 0;
    int16_t error = 0;
    if (tavi_) {
      const auto f = static_cast<int16_t>(from_.tavi), t = static_cast<int16_t>(to_.tavi);
      lib_->TaviTrans(&f, &n, &e, &h, &t, &n_out, &e_out, &h_out, &error);
    } else {
      const auto ft = static_cast<int16_t>(from_.type), fz = static_cast<int16_t>(from_.zone);
      const auto tt = static_cast<int16_t>(to_.type);
      auto tz = static_cast<int16_t>(to_.zone);
      lib_->GeoTrans(&ft, &fz, &n, &e, &h, &tt, &tz, &n_out, &e_out, &h_out, &error);
    }
    if (is_failure(error)) return error;
    if (to_kind_ == Kind::Geocentric) {
      *x = n_out;
      *y = e_out;
    } else {
      if (to_kind_ == Kind::Geographic) {
        n_out /= kSecondsPerDegree;
        e_out /= kSecondsPerDegree;
      }
      *x = e_out;
      *y = n_out;
    }
    *z = h_out;
    return error;
  }

 private:
  const Library& lib_;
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

// Converts every vertex of a geometry; stops at the first that fails and
// returns its code (the geometry is then partly converted and is dropped).
int convert_geometry(OGRGeometry* g, const Road& road) {
  const bool force_z = road.target_geocentric();
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
      OGRPoint* p = g->toPoint();
      if (p->IsEmpty()) return 0;
      double x = p->getX(), y = p->getY(), z = p->getZ();
      const int code = road.convert(&x, &y, &z);
      if (is_failure(code)) return code;
      p->setX(x);
      p->setY(y);
      if (p->Is3D() || force_z) p->setZ(z);
      return 0;
    }
    case wkbLineString:
    case wkbCircularString: {
      OGRSimpleCurve* c = g->toSimpleCurve();
      const bool z3 = c->Is3D() || force_z;
      for (int i = 0; i < c->getNumPoints(); ++i) {
        double x = c->getX(i), y = c->getY(i), z = c->getZ(i);
        const int code = road.convert(&x, &y, &z);
        if (is_failure(code)) return code;
        c->setPoint(i, x, y);
        if (z3) c->setZ(i, z);
      }
      return 0;
    }
    case wkbCompoundCurve: {
      OGRCompoundCurve* c = g->toCompoundCurve();
      for (int i = 0; i < c->getNumCurves(); ++i)
        if (const int code = convert_geometry(c->getCurve(i), road); is_failure(code)) return code;
      return 0;
    }
    case wkbPolygon:
    case wkbCurvePolygon:
    case wkbTriangle: {
      OGRCurvePolygon* p = g->toCurvePolygon();
      if (OGRCurve* ring = p->getExteriorRingCurve())
        if (const int code = convert_geometry(ring, road); is_failure(code)) return code;
      for (int i = 0; i < p->getNumInteriorRings(); ++i)
        if (const int code = convert_geometry(p->getInteriorRingCurve(i), road); is_failure(code))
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
        if (const int code = convert_geometry(c->getGeometryRef(i), road); is_failure(code))
          return code;
      return 0;
    }
    case wkbPolyhedralSurface:
    case wkbTIN: {
      OGRPolyhedralSurface* s = g->toPolyhedralSurface();
      for (int i = 0; i < s->getNumGeometries(); ++i)
        if (const int code = convert_geometry(s->getGeometryRef(i), road); is_failure(code))
          return code;
      return 0;
    }
    default: return kUnknownGeometry;
  }
}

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

// ---- The output's files ---------------------------------------------------------------

// A fresh directory beside DST in which DST is written; removed with what is
// in it unless its files were moved into place.
class Staging {
 public:
  explicit Staging(const fs::path& target) : target_(target) {
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (parent / ("." + target.filename().string() + ".fylktrans-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
      throw Failure(kExitFailed, "cannot write in " + parent.string() + ": " + std::strerror(errno));
    dir_ = pattern;
  }
  ~Staging() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  std::string path() const { return (dir_ / target_.filename()).string(); }

  // Moves every file written into DST's directory.
  void commit() {
    const fs::path parent = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      fs::rename(entry.path(), parent / entry.path().filename(), ec);
      if (ec)
        throw Failure(kExitFailed, "cannot move " + entry.path().string() + " to " +
                                       (parent / entry.path().filename()).string() + ": " +
                                       ec.message());
    }
    if (ec) throw Failure(kExitFailed, "cannot read " + dir_.string() + ": " + ec.message());
    fs::remove(dir_, ec);
    dir_.clear();
  }

 private:
  fs::path target_;
  fs::path dir_;
};

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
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

// ---- One layer ------------------------------------------------------------------------

struct GeometryPlan {
  std::optional<System> from;  // unset only when the layer's system is refused
  bool north_first = false;
};

struct LayerPlan {
  OGRLayer* layer;
  std::string name;
  std::vector<GeometryPlan> geometries;
};

struct LayerCounts {
  GIntBig converted = 0, without_geometry = 0, failed = 0;
  std::map<int, GIntBig> by_code;
};

class Copier {
 public:
  Copier(const VectorRequest& rq, const Library& lib, GdalMessages& messages, GDALDriver* driver,
         GDALDataset* dst, const System& to)
      : rq_(rq), lib_(lib), messages_(messages), driver_(driver), dst_(dst), to_(to),
        target_srs_(srs_of(to)) {}

  // Copies one layer; false when a failed feature asks to stop.
  bool copy(const LayerPlan& plan, LayerCounts* counts);

 private:
  OGRLayer* create_layer(const LayerPlan& plan, std::vector<Road>* roads);
  OGRwkbGeometryType output_type(OGRLayer* src, int field, OGRwkbGeometryType type);
  void report(const LayerPlan& plan, const OGRFeature& f, int code, const char* what) const;

  const VectorRequest& rq_;
  const Library& lib_;
  GdalMessages& messages_;
  GDALDriver* driver_;
  GDALDataset* dst_;
  System to_;
  std::unique_ptr<OGRSpatialReference> target_srs_;
};

// The geometry type of an output geometry field: the source's, with Z when
// the target is geocentric.  A field of any type (wkbUnknown) takes the Z and
// M of the geometries found in it, for the formats that write the layer's
// dimensions (FlatGeobuf) and would drop them otherwise.
OGRwkbGeometryType Copier::output_type(OGRLayer* src, int field, OGRwkbGeometryType type) {
  bool z = OGR_GT_HasZ(type) || to_.type == 8, m = OGR_GT_HasM(type);
  if (wkbFlatten(type) == wkbUnknown) {
    src->ResetReading();
    while (Feature f{src->GetNextFeature()}) {
      if (const OGRGeometry* g = f->GetGeomFieldRef(field)) {
        z |= g->Is3D();
        m |= g->IsMeasured();
      }
      if (z && m) break;
    }
    src->ResetReading();
  }
  return OGR_GT_SetModifier(type, z, m);
}

OGRLayer* Copier::create_layer(const LayerPlan& plan, std::vector<Road>* roads) {
  OGRLayer* src = plan.layer;
  OGRFeatureDefn* defn = src->GetLayerDefn();
  if (!dst_->TestCapability(ODsCCreateLayer))
    throw Failure(kExitUsage, std::string(driver_->GetDescription()) +
                                  " holds one layer: choose one with --layer (layer " +
                                  plan.name + ")");
  CPLStringList options;
  if (has_layer_option(driver_, "FID") && src->GetFIDColumn() && *src->GetFIDColumn())
    options.SetNameValue("FID", src->GetFIDColumn());
  const int geometry_count = defn->GetGeomFieldCount();
  OGRwkbGeometryType first_type = wkbNone;
  if (geometry_count > 0) {
    OGRGeomFieldDefn* g = defn->GetGeomFieldDefn(0);
    first_type = output_type(src, 0, g->GetType());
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
    g.SetType(output_type(src, i, g.GetType()));
    if (out->CreateGeomField(&g) != OGRERR_NONE)
      throw Failure(kExitFailed,
                    messages_.with_failure("layer " + plan.name + ": " + driver_->GetDescription() +
                                           " cannot hold a second geometry field (" +
                                           g.GetNameRef() + ")"));
  }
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
  for (const auto& g : plan.geometries) roads->emplace_back(lib_, *g.from, to_, rq_.by_type, g.north_first);
  return out;
}

void Copier::report(const LayerPlan& plan, const OGRFeature& f, int code, const char* what) const {
  std::fprintf(stderr, "%s: layer %s, feature %lld: %s: %s\n", kProgram, plan.name.c_str(),
               static_cast<long long>(f.GetFID()), what, failure_words(code).c_str());
}

bool Copier::copy(const LayerPlan& plan, LayerCounts* counts) {
  std::vector<Road> roads;
  OGRLayer* out = create_layer(plan, &roads);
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
  while (Feature f{src->GetNextFeature()}) {
    Feature g{OGRFeature::CreateFeature(out_defn)};
    if (g->SetFieldsFrom(f.get(), field_map.data(), FALSE) != OGRERR_NONE)
      throw Failure(kExitFailed, messages_.with_failure("layer " + plan.name + ", feature " +
                                                        std::to_string(f->GetFID()) +
                                                        ": the attributes cannot be copied"));
    g->SetFID(f->GetFID());
    if (f->GetStyleString()) g->SetStyleString(f->GetStyleString());
    int failed = 0;
    bool any_geometry = false;
    for (int i = 0; i < f->GetGeomFieldCount() && i < static_cast<int>(roads.size()); ++i) {
      OGRGeometry* geometry = f->StealGeometry(i);
      if (!geometry) continue;
      any_geometry = true;
      const int code = failed ? 0 : convert_geometry(geometry, roads[static_cast<std::size_t>(i)]);
      if (is_failure(code)) {
        failed = code;
        geometry->empty();  // its type and dimensions stay
      }
      g->SetGeomFieldDirectly(i, geometry);
    }
    if (failed) {
      ++counts->failed;
      ++counts->by_code[failed];
      if (rq_.on_failure == OnFailure::Stop) {
        report(plan, *f, failed, "stopped (--on-failure stop), nothing written");
        return false;
      }
      if (rq_.on_failure == OnFailure::Skip) {
        report(plan, *f, failed, "left out");
        continue;
      }
      for (int i = 0; i < g->GetGeomFieldCount(); ++i)
        if (OGRGeometry* geometry = g->GetGeomFieldRef(i)) geometry->empty();
      report(plan, *f, failed, "written with an empty geometry");
    } else if (any_geometry) {
      ++counts->converted;
    } else {
      ++counts->without_geometry;
    }
    if (out->CreateFeature(g.get()) != OGRERR_NONE)
      throw Failure(kExitFailed, messages_.with_failure("layer " + plan.name + ", feature " +
                                                        std::to_string(f->GetFID()) +
                                                        ": cannot be written to " + rq_.target));
    ++done;
    progress.update(done);
    if (transactions && done % kFeaturesPerTransaction == 0) {
      if (dst_->CommitTransaction() != OGRERR_NONE || dst_->StartTransaction(FALSE) != OGRERR_NONE)
        throw Failure(kExitFailed, messages_.with_failure("cannot write " + rq_.target));
    }
  }
  progress.finish();
  if (const std::string why = messages_.take_failure(); !why.empty())
    throw Failure(kExitFailed, "cannot read layer " + plan.name + " of " + rq_.source + ": " + why);
  if (transactions && dst_->CommitTransaction() != OGRERR_NONE)
    throw Failure(kExitFailed, messages_.with_failure("cannot write " + rq_.target));
  return true;
}

std::string summary(const LayerPlan& plan, const LayerCounts& c, const VectorRequest& rq) {
  const auto n = [](GIntBig v, const char* what) {
    return std::to_string(v) + " " + what + (v == 1 ? "" : "s");
  };
  std::string text = "layer " + plan.name + ": ";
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
    plans.push_back(std::move(plan));
  }
  return plans;
}

int run(const VectorRequest& rq, const Library& lib, GdalMessages& messages) {
  if (same_file(rq.source, rq.target))
    throw Failure(kExitUsage, "DST " + rq.target + " is SRC: write the result elsewhere");
  std::error_code ec;
  if (fs::is_directory(rq.target, ec))
    throw Failure(kExitUsage, "DST " + rq.target + " exists and is a directory");

  System to = rq.by_type ? system_of_type(rq.to_type, rq.to_zone) : system_of_tavi(rq.to_code);
  std::optional<System> from;
  if (rq.by_type ? rq.from_type != 0 : rq.from_code != 0)
    from = rq.by_type ? system_of_type(rq.from_type, rq.from_zone) : system_of_tavi(rq.from_code);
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
  const std::vector<LayerPlan> plans = plan_layers(rq, src.get(), from ? &*from : nullptr);
  GDALDriver* driver = output_driver(rq, src.get());
  bool geocentric = to.type == 8;
  for (const auto& p : plans)
    for (const auto& g : p.geometries) geocentric |= g.from->type == 8;
  if (geocentric && rq.setup_height_model) {
    const std::string text = rq.setup_height_model();
    if (!rq.quiet) std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  }

  Staging staging(rq.target);
  Dataset dst{driver->Create(staging.path().c_str(), 0, 0, 0, GDT_Unknown, nullptr)};
  if (!dst)
    throw Failure(kExitFailed, messages.with_failure("cannot create " + rq.target + " as " +
                                                     driver->GetDescription()));
  Copier copier(rq, lib, messages, driver, dst.get(), to);
  bool any_failed = false;
  std::vector<std::string> lines;
  for (const auto& plan : plans) {
    LayerCounts counts;
    if (!copier.copy(plan, &counts)) return kExitFailed;  // staging removes what was written
    any_failed |= counts.failed > 0;
    lines.push_back(summary(plan, counts, rq));
  }
  dst.reset();  // closes and flushes
  if (const std::string why = messages.take_failure(); !why.empty())
    throw Failure(kExitFailed, "cannot write " + rq.target + ": " + why);
  staging.commit();
  if (!rq.quiet) {
    for (const auto& line : lines) std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    const EpsgIdentity* id = main_epsg_of_type(to.type, to.zone);
    std::fprintf(stderr, "%s: %s written (%s) in %s\n", kProgram, rq.target.c_str(),
                 driver->GetDescription(),
                 id ? epsg_name(id->epsg).c_str() : kLocalPlaneName[to.zone == 2 ? 1 : 0]);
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

int command_vector(const VectorRequest& rq, const Library& lib) {
  GDALAllRegister();
  GdalMessages messages(rq.quiet);
  try {
    return run(rq, lib, messages);
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s: vector: %s\n", kProgram, f.what());
    return f.status();
  }
}

}  // namespace fylktrans
