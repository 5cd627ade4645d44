// Identification of fylkren, the county formula on the renovated MRB 1948
// basis.
#include "fylk_versions.h"
#include "identification.hpp"

namespace fylk {

const Identification& identification() {
  static constexpr Identification kId{FYLK_FYLKREN_MAJOR, FYLK_FYLKREN_MINOR,
                                          "Transformasjonsbib. for Revaruvo, renovert MRB"};
  static_assert(kId.text.size() == 46);
  return kId;
}

}  // namespace fylk
