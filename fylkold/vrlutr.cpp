// Identification of fylkold, the county formula on the older MRB 1948 basis.
#include "identification.hpp"

namespace fylk {

const Identification& identification() {
  static constexpr Identification kId{
      5, 1, "Fylkesformel for Revaruvo, eldre MRB-grunnlag. Versjon 5.1"};
  static_assert(kId.text.size() == 58);
  return kId;
}

}  // namespace fylk
