// fylktrans --list-systems: every Tavi code and system type, with the
// coordinates it reads and writes and the EPSG codes that name it.
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "epsg.hpp"
#include "systems.hpp"

namespace fylktrans {
namespace {

const char* kind_units(Kind kind, bool oslo) {
  switch (kind) {
    case Kind::Plane: return "northing, easting (m)";
    case Kind::Geocentric: return "X, Y, Z (m)";
    case Kind::Geographic:
      return oslo ? "latitude, longitude from Oslo" : "latitude, longitude";
  }
  return "";
}

// The EPSG codes of a system: the main one, then the aliases in brackets.
std::string epsg_column(int type, int zone) {
  std::string main, aliases;
  for (const auto& id : epsg_identities()) {
    if (id.type != type || id.zone != zone) continue;
    if (id.main) {
      main = epsg_name(id.epsg);
    } else {
      aliases += (aliases.empty() ? "" : ", ") + std::to_string(id.epsg);
    }
  }
  if (main.empty()) return "-";
  return aliases.empty() ? main : main + " (" + aliases + ")";
}

// The EPSG codes of a system type over its zones or axes: the main codes as a
// range, "EPSG:25831..25836 for zones 31..36"; a type of one system: its codes.
std::string epsg_type_column(int type) {
  const EpsgIdentity* first = nullptr;
  const EpsgIdentity* last = nullptr;
  bool aliases = false;
  for (const auto& id : epsg_identities()) {
    if (id.type != type) continue;
    aliases |= !id.main;
    if (!id.main) continue;
    if (!first) first = &id;
    last = &id;
  }
  if (!first) return "-";
  if (first == last) return epsg_column(type, first->zone);
  return epsg_name(first->epsg) + ".." + std::to_string(last->epsg) + " for " +
         (type == 4 ? "axes " : "zones ") + std::to_string(first->zone) + ".." +
         std::to_string(last->zone) + (aliases ? ", and those in brackets above" : "");
}

}  // namespace

int command_systems() {
  std::printf("Tavi codes (--from CODE --to CODE; or --from EPSG:n):\n");
  std::printf("  %4s  %-56s %-30s %s\n", "code", "system", "coordinates", "EPSG");
  for (const auto& s : tavi_systems()) {
    const EpsgIdentity* id = main_epsg_of_tavi(s.code);
    std::printf("  %4d  %-56s %-30s %s\n", s.code, s.name,
                kind_units(s.kind, longitude_from_oslo_tavi(s.code)),
                id ? epsg_column(id->type, id->zone).c_str() : "-");
  }
  std::printf("\nSystem types (--from-type TYPE:ZONE --to-type TYPE:ZONE; or EPSG:n):\n");
  for (const auto& t : system_types()) {
    std::printf("  %4d  %-56s %s\n", t.type, t.name,
                kind_units(t.kind, longitude_from_oslo_type(t.type)));
    std::printf("        zone: %s\n", t.zones);
    std::printf("        EPSG: %s\n", epsg_type_column(t.type).c_str());
  }
  std::printf(
      "\nEPSG codes in brackets name the same system too (its axes in the other order, or "
      "another\nname).  Points are read and written northing (latitude) first whatever code "
      "names the\nsystem (--en: easting first).  The local plane system has no EPSG code.\n");
  std::printf(
      "\nGeographic coordinates are read and written in decimal degrees (--angles sec: "
      "seconds of arc,\n--angles dms: degrees, minutes and seconds); heights in metres.\n");
  return 0;
}

}  // namespace fylktrans
