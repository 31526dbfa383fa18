#pragma once
// A fixture for tests of the game's modules: every test starts from the state
// the program starts in, whatever the tests before it left behind.

#include <gtest/gtest.h>

#include "app/modules.h"
#include "game/game_state.h"

namespace vornakel {

class FreshModules : public ::testing::Test {
 protected:
  void SetUp() override { reset_all_modules(); }
};

}  // namespace vornakel
