// VRlutr and Influtr: the version and the information text of the deliverable.
#include "identification.hpp"

#include <algorithm>

#include "export.hpp"

FYLK_EXPORT void VRlutr(int16_t* major, int16_t* minor) {
  const auto& id = fylk::identification();
  *major = id.major;
  *minor = id.minor;
}
FYLK_EXPORT_ALIAS(VRlutr);

FYLK_EXPORT void Influtr(char* text, int16_t* length) {
  constexpr std::size_t kTextLength = 64;
  const auto& id = fylk::identification();
  std::fill_n(text, kTextLength, ' ');
  std::copy(id.text.begin(), id.text.end(), text);
  *length = static_cast<int16_t>(id.text.size());
}
FYLK_EXPORT_ALIAS(Influtr);
