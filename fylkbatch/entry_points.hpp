// The entry points of a deliverable as a host binds them: dlsym by the
// underscored export name (_TaviTrans).  Shared by the converter and by the
// tests that load the libraries.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "fylk.h"

namespace fylkhost {

// SkrivFellespkt is null in fylkren.
struct EntryPoints {
  decltype(&::VRlutr) VRlutr = nullptr;
  decltype(&::Influtr) Influtr = nullptr;
  decltype(&::InitLutrf) InitLutrf = nullptr;
  decltype(&::InitLuTrans) InitLuTrans = nullptr;
  decltype(&::GetVref) GetVref = nullptr;
  decltype(&::TaviTrans) TaviTrans = nullptr;
  decltype(&::TaviTrans2) TaviTrans2 = nullptr;
  decltype(&::GeoTrans) GeoTrans = nullptr;
  decltype(&::GeoTrans2) GeoTrans2 = nullptr;
  decltype(&::bxtran) bxtran = nullptr;
  decltype(&::gdec) gdec = nullptr;
  decltype(&::finomr) finomr = nullptr;
  decltype(&::finomr2) finomr2 = nullptr;
  decltype(&::EkstrapktOn) EkstrapktOn = nullptr;
  decltype(&::EkstrapktOff) EkstrapktOff = nullptr;
  decltype(&::SkrivFellespkt) SkrivFellespkt = nullptr;
  decltype(&::FinnAkse) FinnAkse = nullptr;
  decltype(&::FinnSone) FinnSone = nullptr;
  decltype(&::merskl) merskl = nullptr;
  decltype(&::grmise) grmise = nullptr;
  decltype(&::T844) T844 = nullptr;
};

// Binds every entry point of the loaded library `handle`; SkrivFellespkt is
// required only when with_listing.  Returns the names that are missing, each
// after a blank (empty when all are there).
inline std::string bind_entry_points(void* handle, EntryPoints& api, bool with_listing) {
  std::string missing;
  auto bind = [&](auto& fn, const char* underscored, bool required) {
    void* p = dlsym(handle, underscored);
    if (!p && required) missing += std::string(" ") + underscored;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  bind(api.VRlutr, "_VRlutr", true);
  bind(api.Influtr, "_Influtr", true);
  bind(api.InitLutrf, "_InitLutrf", true);
  bind(api.InitLuTrans, "_InitLuTrans", true);
  bind(api.GetVref, "_GetVref", true);
  bind(api.TaviTrans, "_TaviTrans", true);
  bind(api.TaviTrans2, "_TaviTrans2", true);
  bind(api.GeoTrans, "_GeoTrans", true);
  bind(api.GeoTrans2, "_GeoTrans2", true);
  bind(api.bxtran, "_bxtran", true);
  bind(api.gdec, "_gdec", true);
  bind(api.finomr, "_finomr", true);
  bind(api.finomr2, "_finomr2", true);
  bind(api.EkstrapktOn, "_EkstrapktOn", true);
  bind(api.EkstrapktOff, "_EkstrapktOff", true);
  bind(api.SkrivFellespkt, "_SkrivFellespkt", with_listing);
  bind(api.FinnAkse, "_FinnAkse", true);
  bind(api.FinnSone, "_FinnSone", true);
  bind(api.merskl, "_merskl", true);
  bind(api.grmise, "_grmise", true);
  bind(api.T844, "_T844", true);
  return missing;
}

}  // namespace fylkhost
