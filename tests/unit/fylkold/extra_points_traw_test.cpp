// fylkold's county formula reproduces the example extra points: the
// collocation has no noise term and reproduces its data; the table is
// prepared once and kept (mode 10).
#include "../example_extra_points_check.hpp"

namespace fylk {
namespace {

TEST(OlderTrawExtraPoints, ExamplePointsAreReproduced) {
  check_example_points_reproduced(0, kTablePrepared);
}

}  // namespace
}  // namespace fylk
