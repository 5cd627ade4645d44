// Identification of fylkren, the county formula on the renovated MRB 1948
// basis.
#include "identification.hpp"

namespace fylk {

const Identification& identification() {
  static constexpr Identification kId{3, 3, "Transformasjonsbib. for Revaruvo, renovert MRB"};
  static_assert(kId.text.size() == 46);
  return kId;
}

}  // namespace fylk
