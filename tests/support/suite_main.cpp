// The main of every suite: the suite's own world first (its home folder and
// the guard that ends what it started, see suite_world.h), then the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/suite_world.h"

int main(int argc, char** argv) {
  vornakel::enter_suite_world();
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
