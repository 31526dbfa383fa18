#include <gtest/gtest.h>

#include <cstdint>

#include "console/memory_console.h"
#include "game/game_state.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "support/fresh_modules.h"

namespace vornakel {
namespace {

// A pointer that a test moves and clicks by hand.
class StandInPointer : public PointerDevice {
 public:
  bool present() override { return found; }
  std::int32_t buttons() override { return button_bits; }
  void position(std::int32_t& r, std::int32_t& c) override {
    ++position_reads;
    r = row;
    c = col;
  }

  bool found = true;
  std::int32_t button_bits = 0;
  std::int32_t row = 0;
  std::int32_t col = 0;
  int position_reads = 0;
};

class PointerWithoutDevice : public FreshModules {};

TEST_F(PointerWithoutDevice, WithoutADeviceNoPointerIsEverPresent) {
  EXPECT_EQ(pointer.pointer_state, -1);
  EXPECT_EQ(pointer.pointer_column, -1);
  EXPECT_FALSE(pointer_present());
  pointer_open();
  EXPECT_EQ(pointer.pointer_state, 0);
  EXPECT_FALSE(pointer_present());
  pointer_set_area(2, 30, 21, 49);
  pointer.pointer_column = 40;
  pointer_place(2, pointer.pointer_column);
  EXPECT_EQ(pointer_buttons(), 0);
  std::int32_t row = 7, col = 7;
  pointer_position(row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 40);
  pointer_close();
  EXPECT_EQ(pointer.pointer_state, -1);
  EXPECT_FALSE(pointer_present());
}

TEST_F(PointerWithoutDevice, ADeviceThatIsNotFoundLeavesTheLayerWithoutPointer) {
  StandInPointer device;
  device.found = false;
  device.button_bits = 2;
  set_pointer_device(&device);
  pointer_open();
  EXPECT_EQ(pointer.pointer_state, 0);
  EXPECT_EQ(read_pointer_command(), key_none);
  set_pointer_device(nullptr);
}

class PresentPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    set_pointer_device(&device);
    pointer_open();
    pointer.pointer_column = 20;
    device.row = 5;
    device.col = 20;
  }
  void TearDown() override {
    pointer_close();
    set_pointer_device(nullptr);
  }

  StandInPointer device;
};

TEST_F(PresentPointer, IsReportedPresentUntilClosed) {
  EXPECT_GT(pointer.pointer_state, 0);
  EXPECT_TRUE(pointer_present());
  pointer_close();
  EXPECT_FALSE(pointer_present());
  EXPECT_EQ(read_pointer_command(), key_none);
}

TEST_F(PresentPointer, AButtonDecidesWithoutLookingAtThePosition) {
  struct Case {
    std::int32_t bits;
    KeyCode expected;
  };
  const Case cases[] = {
      {0x3, key_enter},  // both buttons: rotate wins
      {0x2, key_enter}, {0x1, key_down}, {0x4, key_none}, {0x8, key_none}, {0x5, key_down},
  };
  device.col = 0;  // far left: would be a move if the position were read
  for (const Case& c : cases) {
    device.button_bits = c.bits;
    EXPECT_EQ(read_pointer_command(), c.expected) << "bits " << c.bits;
  }
  EXPECT_EQ(device.position_reads, 0);
  EXPECT_EQ(pointer.pointer_column, 20);
}

TEST_F(PresentPointer, MotionOfTwoColumnsOrMoreMovesByTwo) {
  struct Case {
    std::int32_t col;
    KeyCode expected;
    std::int32_t column_after;
  };
  const Case cases[] = {
      {20, key_none, 20},  {19, key_none, 20}, {21, key_none, 20},  {18, key_left, 18},
      {22, key_right, 22}, {0, key_left, 18},  {79, key_right, 22},
  };
  for (const Case& c : cases) {
    pointer.pointer_column = 20;
    device.col = c.col;
    device.row = c.col;  // the row plays no part
    EXPECT_EQ(read_pointer_command(), c.expected) << "col " << c.col;
    EXPECT_EQ(pointer.pointer_column, c.column_after) << "col " << c.col;
  }
}

TEST_F(PresentPointer, SixColumnsOffGiveThreeMovesOnThreeCalls) {
  device.col = 14;
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 14);

  device.col = 20;
  EXPECT_EQ(read_pointer_command(), key_right);
  EXPECT_EQ(read_pointer_command(), key_right);
  EXPECT_EQ(read_pointer_command(), key_right);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 20);
}

TEST_F(PresentPointer, CommandsComeFromTheKeyboardFirstThenThePointer) {
  MemoryConsole console;
  console.set_escape_when_done(false);
  console.add_char(27);
  console.add_char(13, 4);
  set_console_backend(&console);
  device.button_bits = 0x1;
  EXPECT_EQ(read_command(), key_escape);
  EXPECT_EQ(wait_command(), key_down);  // from the pointer, after one empty poll
  EXPECT_EQ(console.sleep_calls(), 1);
  device.button_bits = 0;
  EXPECT_EQ(wait_key(), key_enter);  // never consults the pointer
  set_console_backend(nullptr);
}

}  // namespace
}  // namespace vornakel
