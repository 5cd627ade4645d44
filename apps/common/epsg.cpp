/*
 * Looks up coordinate-system identities in one constant table, compiled in from a generated
 * include, and converts EPSG codes to and from text. The lookups scan the table from its start and
 * return a pointer into it, valid for the whole run, or null when no row fits. Where several rows
 * fit, the first wins, so row order matters.
 */
#include "epsg.hpp"

#include <cctype>
#include <charconv>

namespace fylktrans {
namespace {

constexpr EpsgIdentity kIdentities[] = {
#include "epsg_table.inc"
};

}  // namespace

std::span<const EpsgIdentity> epsg_identities() { return kIdentities; }

const EpsgIdentity* find_epsg(int epsg) {
  for (const auto& id : kIdentities)
    if (id.epsg == epsg) return &id;
  return nullptr;
}

const EpsgIdentity* main_epsg_of_type(int type, int zone) {
  for (const auto& id : kIdentities)
    if (id.main && id.type == type && id.zone == zone) return &id;
  return nullptr;
}

const EpsgIdentity* main_epsg_of_tavi(int tavi) {
  // Rows without a Tavi code hold 0, so a search for 0 would otherwise return the first such main
  // row.
  if (tavi == 0) return nullptr;
  for (const auto& id : kIdentities)
    if (id.main && id.tavi == tavi) return &id;
  return nullptr;
}

std::optional<int> parse_epsg_name(std::string_view text) {
  constexpr std::string_view kPrefix = "epsg:";
  if (text.size() <= kPrefix.size()) return std::nullopt;
  for (std::size_t k = 0; k < kPrefix.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[k])) != kPrefix[k]) return std::nullopt;
  const std::string_view digits = text.substr(kPrefix.size());
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The digits must reach the end of the text: "EPSG:3006x" stops early and fails, as does a
  // number too large for int.
  if (ec != std::errc() || end != digits.data() + digits.size() || value <= 0)
    return std::nullopt;
  return value;
}

std::string epsg_name(int epsg) { return "EPSG:" + std::to_string(epsg); }

const char* epsg_axes_words(EpsgAxes axes) {
  switch (axes) {
    case EpsgAxes::NorthEast: return "north, east";
    case EpsgAxes::EastNorth: return "east, north";
    case EpsgAxes::Geocentric: return "X, Y, Z";
  }
  return "";
}

}  // namespace fylktrans
