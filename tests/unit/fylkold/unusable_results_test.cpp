// fylkold's entry points with absurd common points deliver no result.
#include "../unusable_results_check.hpp"

namespace fylk {
namespace {

TEST(OlderEntryPoints, AbsurdCommonPointsGiveNoResult) {
  check_absurd_common_points_give_no_result();
}

}  // namespace
}  // namespace fylk
