// Loads a deliverable the way a host does: dlopen, then every entry point
// bound by its underscored name.  Each LoadedLibrary loads a private copy of
// the shared library, so it starts from the state of a fresh load.
#pragma once

#include <string>

#include "fylk.h"

namespace fylktest {

enum class Basis { Old, Renovated };

// The entry points of a deliverable; SkrivFellespkt is null in fylkren.
struct Api {
  decltype(&::VRlutr) VRlutr;
  decltype(&::Influtr) Influtr;
  decltype(&::InitLutrf) InitLutrf;
  decltype(&::InitLuTrans) InitLuTrans;
  decltype(&::GetVref) GetVref;
  decltype(&::TaviTrans) TaviTrans;
  decltype(&::TaviTrans2) TaviTrans2;
  decltype(&::GeoTrans) GeoTrans;
  decltype(&::GeoTrans2) GeoTrans2;
  decltype(&::bxtran) bxtran;
  decltype(&::gdec) gdec;
  decltype(&::finomr) finomr;
  decltype(&::finomr2) finomr2;
  decltype(&::EkstrapktOn) EkstrapktOn;
  decltype(&::EkstrapktOff) EkstrapktOff;
  decltype(&::SkrivFellespkt) SkrivFellespkt;
  decltype(&::FinnAkse) FinnAkse;
  decltype(&::FinnSone) FinnSone;
  decltype(&::merskl) merskl;
  decltype(&::grmise) grmise;
  decltype(&::T844) T844;
};

class LoadedLibrary {
 public:
  explicit LoadedLibrary(Basis basis);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  const Api& api() const { return api_; }
  const Api* operator->() const { return &api_; }
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;

  // Path of the built shared library.
  static std::string path(Basis basis);
  static const char* name(Basis basis) { return basis == Basis::Old ? "fylkold" : "fylkren"; }

 private:
  void* handle_ = nullptr;
  Api api_{};
};

// Both deliverables, for parameterised tests.
inline constexpr Basis kBothBases[] = {Basis::Old, Basis::Renovated};

// Directory of the project's sources (for data files).
std::string source_dir();

}  // namespace fylktest
