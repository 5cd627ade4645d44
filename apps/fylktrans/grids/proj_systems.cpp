// The PROJ definitions of our systems; see proj_systems.hpp.
#include "proj_systems.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "systems.hpp"

namespace fylktrans {
namespace {

// The library's Bessel ellipsoid of MRB 1948 and the grid conventions of
// its axes: central meridians in units of 10' from the Oslo meridian, the
// latitude of origin of the northings.
constexpr const char* kBessel = "+a=6377492.0176 +rf=299.1528129";
constexpr int kAxisMeridian[8] = {-28, -14, 0, 15, 37, 61, 85, 110};
constexpr int kAxisOriginLatitude = 58;

// The Oslo meridian east of Greenwich (radians) in the roundings the
// library uses, step by step: its axis -> geographic step adds 0.1871502013,
// its geographic -> axis step subtracts 0.18715020125, and its interface
// moves type-5 longitudes by 0.187150201332923 (10d43'22.5" is
// 0.18715020133292 rad).  The three differ by up to 5e-11 rad, 0.16 mm on the
// ground at the county's latitude, so each pipeline step takes the rounding
// of the library step it stands for.  The axis meridians in units of 10'
// are divided by the library's 343.774677078 units a radian.
constexpr double kOsloAxisToGeographic = 0.1871502013;
constexpr double kOsloGeographicToAxis = 0.18715020125;
constexpr double kOsloInterface = 0.187150201332923;
constexpr double kTenMinutesPerRadian = 343.774677078;
// The exact 10d43'22.5", for the CRS definitions that serve both directions.
constexpr double kOsloExactDegrees = 10.0 + 43.0 / 60.0 + 22.5 / 3600.0;

std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Radians as degrees in full, as PROJ turns them back (value * pi / 180).
std::string radians_as_degrees(double radians) {
  return number(radians * (180.0 / std::numbers::pi));
}

std::string axis_tmerc(const std::string& lon0) {
  return "+proj=tmerc +lat_0=" + std::to_string(kAxisOriginLatitude) + " +lon_0=" + lon0 +
         " +k=1 +x_0=0 +y_0=0 " + kBessel;
}

ProjSystem mrb_axis(int axis) {
  const double offset = kAxisMeridian[axis - 1] / kTenMinutesPerRadian;
  char exact_lon0[32];
  std::snprintf(exact_lon0, sizeof exact_lon0, "%.13g", kOsloExactDegrees + kAxisMeridian[axis - 1] / 6.0);
  const std::string exact = axis_tmerc(exact_lon0);
  const std::string as_source = axis_tmerc(radians_as_degrees(offset + kOsloAxisToGeographic));
  const std::string as_target = axis_tmerc(radians_as_degrees(offset + kOsloGeographicToAxis));
  ProjSystem s;
  s.label = "MRB 1948 axis " + std::to_string(axis);
  s.datum = Datum::Mrb1948;
  s.definition = exact + " +units=m +no_defs +type=crs";
  s.source_definition = as_source + " +units=m +no_defs +type=crs";
  s.target_definition = as_target + " +units=m +no_defs +type=crs";
  s.from_steps = " +step +inv " + as_source;
  s.to_steps = " +step " + as_target;
  s.plane = true;
  s.type = 4;
  s.zone = axis;
  return s;
}

ProjSystem mrb_geographic(bool oslo) {
  ProjSystem s;
  s.label = std::string("MRB 1948 geographic (longitude from ") + (oslo ? "Oslo)" : "Greenwich)");
  s.datum = Datum::Mrb1948;
  s.from_steps = " +step +proj=unitconvert +xy_in=deg +xy_out=rad";
  s.to_steps = " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
  if (oslo) {
    // The interface's type-5 Oslo meridian, added in radians on the way in
    // and taken off on the way out, as the library's driver does.
    const std::string shift = number(kOsloInterface);
    s.from_steps += " +step +proj=affine +xoff=" + shift;
    s.to_steps = " +step +proj=affine +xoff=-" + shift + s.to_steps;
    s.type = 5;
    // A CRS counts its longitudes from PROJ's own Oslo meridian (PROJ takes
    // the interface's value, 1.7e-5" away, for it as well).
    s.definition = std::string("+proj=longlat ") + kBessel + " +pm=oslo +no_defs +type=crs";
  } else {
    s.definition = std::string("+proj=longlat ") + kBessel + " +no_defs +type=crs";
  }
  return s;
}

ProjSystem euref_geographic() {
  ProjSystem s;
  s.label = "EUREF89 geographic";
  s.definition = "+proj=longlat +ellps=GRS80 +no_defs +type=crs";
  s.type = 6;
  s.from_steps = " +step +proj=unitconvert +xy_in=deg +xy_out=rad";
  s.to_steps = " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
  return s;
}

ProjSystem utm(Datum datum, int zone) {
  const std::string ellps = datum == Datum::Ed50 ? "+ellps=intl" : "+ellps=GRS80";
  const std::string proj = "+proj=utm +zone=" + std::to_string(zone) + " " + ellps;
  ProjSystem s;
  s.label = std::string(datum == Datum::Ed50 ? "ED50" : "EUREF89") + " UTM zone " +
            std::to_string(zone);
  s.datum = datum;
  s.definition = proj + " +units=m +no_defs +type=crs";
  s.from_steps = " +step +inv " + proj;
  s.to_steps = " +step " + proj;
  s.in_pipelines = datum != Datum::Ed50;
  s.plane = true;
  s.type = datum == Datum::Ed50 ? 3 : 7;
  s.zone = zone;
  return s;
}

ProjSystem euref_geocentric() {
  ProjSystem s;
  s.label = "EUREF89 geocentric";
  s.definition = "+proj=geocent +ellps=GRS80 +units=m +no_defs +type=crs";
  s.type = 8;
  s.from_steps = " +step +inv +proj=cart +ellps=GRS80";
  s.to_steps = " +step +proj=cart +ellps=GRS80";
  s.geocentric = true;
  return s;
}

ProjSystem ed50_geographic() {
  ProjSystem s;
  s.label = "ED50 geographic";
  s.datum = Datum::Ed50;
  s.definition = "+proj=longlat +ellps=intl +no_defs +type=crs";
  s.in_pipelines = false;
  return s;
}

std::optional<int> whole(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

std::optional<ProjSystem> find_proj_system(const std::string& name, std::string* why) {
  const auto colon = name.find(':');
  const auto number = whole(name.substr(0, colon));
  if (!number) {
    *why = "unknown system \"" + name + "\" (a Tavi code like 22, or TYPE:ZONE like 7:32)";
    return std::nullopt;
  }
  const int n = *number;
  if (colon == std::string::npos) {
    if (!find_tavi(n)) {
      *why = "unknown Tavi code \"" + name + "\" (see --list-systems)";
      return std::nullopt;
    }
    if (n >= 1 && n <= 8) return mrb_axis(n);
    if (n == 9) return mrb_geographic(true);
    if (n >= 21 && n <= 26) return utm(Datum::Euref89, n - 21 + 31);
    if (n >= 31 && n <= 36) return utm(Datum::Ed50, n);
    if (n == 50) return ed50_geographic();
    if (n == 84) return euref_geographic();
    *why = "the local plane system (Tavi " + name +
           ") is a fitted similarity with no PROJ definition";
    return std::nullopt;
  }
  const std::string zone_text = name.substr(colon + 1);
  if (n == 5 && zone_text == "greenwich") return mrb_geographic(false);
  const auto zone = whole(zone_text);
  auto bad_zone = [&](const char* accepted) {
    *why = "type " + std::to_string(n) + " takes " + accepted + ", not \"" + zone_text + "\"";
    return std::nullopt;
  };
  switch (n) {
    case 2: if (zone != 0) return bad_zone("zone 0"); return ed50_geographic();
    case 3: if (!zone || *zone < 31 || *zone > 36) return bad_zone("UTM zone 31..36"); return utm(Datum::Ed50, *zone);
    case 4: if (!zone || *zone < 1 || *zone > 8) return bad_zone("axis 1..8"); return mrb_axis(*zone);
    case 5: if (zone != 0) return bad_zone("zone 0 (from Oslo) or greenwich"); return mrb_geographic(true);
    case 6: if (zone != 0) return bad_zone("zone 0"); return euref_geographic();
    case 7: if (!zone || *zone < 31 || *zone > 36) return bad_zone("UTM zone 31..36"); return utm(Datum::Euref89, *zone);
    case 8: if (zone != 0) return bad_zone("zone 0"); return euref_geocentric();
    case 10:
      *why = "the local plane system (type 10) is a fitted similarity with no PROJ definition";
      return std::nullopt;
    default:
      *why = "unknown system type \"" + name + "\" (types 2..8; see --list-systems)";
      return std::nullopt;
  }
}

}  // namespace fylktrans
