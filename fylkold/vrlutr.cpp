// Identification of fylkold, the county formula on the older MRB 1948 basis.
#include "fylk_versions.h"
#include "identification.hpp"

namespace fylk {

const Identification& identification() {
  static constexpr Identification kId{
      FYLK_FYLKOLD_MAJOR, FYLK_FYLKOLD_MINOR,
      "Fylkesformel for Revaruvo, eldre MRB-grunnlag. Versjon " FYLK_FYLKOLD_VERSION_TEXT};
  static_assert(kId.text.size() <= 64);
  return kId;
}

}  // namespace fylk
