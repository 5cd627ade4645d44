// fylkren's county formula reproduces the example extra points by the
// coincidence rule (class -1; the backward estimate lies within the
// coincidence limit), and restores the mode on return.
#include "../example_extra_points_check.hpp"

namespace fylk {
namespace {

TEST(RenovatedTrawExtraPoints, ExamplePointsAreReproduced) {
  check_example_points_reproduced(-1, -1);
}

}  // namespace
}  // namespace fylk
