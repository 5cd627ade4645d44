// The GeoTIFF writer through GDAL; the layout is described in grid_files.hpp.
// Built only when GDAL is found (FYLK_HAVE_GDAL); otherwise it refuses.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "grid_files.hpp"
#include "output_file.hpp"

#ifdef FYLK_HAVE_GDAL
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <vector>
#endif

namespace fylktrans {

#ifndef FYLK_HAVE_GDAL

bool have_gtiff() { return false; }

void write_gtiff(const std::string&, const ShiftGrid&, const GridIdentity&) {
  throw std::runtime_error(
      "this fylktrans is built without GDAL, so it cannot write GeoTIFF grids; use --format "
      "ntv2, or rebuild with GDAL (Debian libgdal-dev)");
}

#else

namespace {

// Tiles of 32 x 32 nodes: small enough that PROJ, whose block cache is
// small, decompresses little for each point of a scattered batch (64 x 64
// tiles double its time a point there, 16 x 16 gain a fifth for a file a
// third larger).
constexpr std::int32_t kTile = 32;

// The source system of the grid, for the file's georeferencing.
constexpr const char* kMrbGeographic =
    "+proj=longlat +a=6377492.0176 +rf=299.1528129 +no_defs +type=crs";

std::string gdal_message(const std::string& what) {
  const char* msg = CPLGetLastErrorMsg();
  return what + (msg && *msg ? std::string(": ") + msg : std::string());
}

struct Options {
  char** list = nullptr;
  ~Options() { CSLDestroy(list); }
  void set(const char* key, const char* value) { list = CSLSetNameValue(list, key, value); }
};

}  // namespace

bool have_gtiff() { return true; }

void write_gtiff(const std::string& path, const ShiftGrid& grid, const GridIdentity& id) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) throw std::runtime_error("GDAL has no GTiff driver");
  // GDAL writes the temporary file itself, with seeks: a regular file only.
  fylkio::OutputFile out(path, fylkio::NonRegular::RegularOnly);
  out.close();

  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  if (OSRSetFromUserInput(srs, kMrbGeographic) != OGRERR_NONE) {
    OSRDestroySpatialReference(srs);
    throw std::runtime_error(gdal_message("cannot define the grid's system"));
  }
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  OSRDestroySpatialReference(srs);
  const std::string srs_wkt = wkt ? wkt : "";
  CPLFree(wkt);

  const double s = grid.spacing;
  if (grid.bands() != grid.parts.size())
    throw std::runtime_error("the GeoTIFF writer takes no finer sub-grids (write NTv2)");
  const std::string description = id.deliverable + " " + std::to_string(id.major) + "." +
                                  std::to_string(id.minor) + "  " + id.info +
                                  ": MRB 1948 to EUREF89 shifts of the county formula";
  std::size_t band = 0;
  for (const SubGrid& g : grid.parts) {
    ++band;
    Options create;
    create.set("COMPRESS", "DEFLATE");
    create.set("PREDICTOR", "3");
    create.set("INTERLEAVE", "PIXEL");
    create.set("TILED", "YES");
    create.set("NUM_THREADS", "ALL_CPUS");
    create.set("BLOCKXSIZE", std::to_string(kTile).c_str());
    create.set("BLOCKYSIZE", std::to_string(kTile).c_str());
    if (band > 1) create.set("APPEND_SUBDATASET", "YES");
    GDALDatasetH ds = GDALCreate(driver, out.temporary().c_str(), g.cols, g.rows, 2,
                                 GDT_Float32, create.list);
    if (!ds) throw std::runtime_error(gdal_message("cannot write " + path));
    // Node (0, 0) of the image is the north-western node; the pixel-is-point
    // convention puts the node at the centre of its pixel.
    const double west = static_cast<double>(g.col0) * s;
    const double north = static_cast<double>(g.row0 + g.rows - 1) * s;
    double transform[6] = {west - s / 2, s, 0, north + s / 2, 0, -s};
    GDALSetGeoTransform(ds, transform);
    GDALSetProjection(ds, srs_wkt.c_str());
    GDALSetMetadataItem(ds, "AREA_OR_POINT", "Point", nullptr);
    GDALSetMetadataItem(ds, "TYPE", "HORIZONTAL_OFFSET", nullptr);
    GDALSetMetadataItem(ds, "grid_name", band_name(id, band).c_str(), nullptr);
    GDALSetMetadataItem(ds, "target_crs_epsg_code", "4258", nullptr);
    if (band == 1) {
      GDALSetMetadataItem(ds, "TIFFTAG_IMAGEDESCRIPTION", description.c_str(), nullptr);
      GDALSetMetadataItem(ds, "TIFFTAG_SOFTWARE", ("fylktrans export-grid, " + id.deliverable).c_str(), nullptr);
      GDALSetMetadataItem(ds, "TIFFTAG_DATETIME", id.date.c_str(), nullptr);
    }
    const char* names[2] = {"latitude_offset", "longitude_offset"};
    for (int b = 0; b < 2; ++b) {
      GDALRasterBandH rb = GDALGetRasterBand(ds, b + 1);
      GDALSetDescription(rb, names[b]);
      GDALSetMetadataItem(rb, "UNITTYPE", "arc-second", nullptr);
      if (b == 1) GDALSetMetadataItem(rb, "positive_value", "east", nullptr);
    }
    // Both samples of a strip of whole tiles at once, so that each tile is
    // compressed once.
    std::vector<float> strip(static_cast<std::size_t>(kTile) * g.cols * 2);
    bool ok = true;
    for (std::int32_t y0 = 0; y0 < g.rows && ok; y0 += kTile) {
      const std::int32_t h = std::min(kTile, g.rows - y0);
      for (std::int32_t y = 0; y < h; ++y) {
        const std::int32_t i = g.rows - 1 - (y0 + y);  // image rows from the north
        for (std::int32_t x = 0; x < g.cols; ++x) {
          const std::size_t k = static_cast<std::size_t>(i) * g.cols + x;
          const std::size_t at = (static_cast<std::size_t>(y) * g.cols + x) * 2;
          strip[at] = g.dlat[k];
          strip[at + 1] = g.dlon[k];
        }
      }
      ok = GDALDatasetRasterIO(ds, GF_Write, 0, y0, g.cols, h, strip.data(), g.cols, h,
                               GDT_Float32, 2, nullptr, 2 * sizeof(float),
                               static_cast<int>(2 * sizeof(float)) * g.cols, sizeof(float)) ==
           CE_None;
    }
    CPLErrorReset();
    GDALClose(ds);
    ok = ok && CPLGetLastErrorType() != CE_Failure;
    if (!ok) throw std::runtime_error(gdal_message("cannot write " + path));
  }
  out.commit();
}

#endif

}  // namespace fylktrans
