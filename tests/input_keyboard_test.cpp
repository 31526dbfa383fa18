/*
 * Scripts keystrokes into a MemoryConsole and checks what the polling functions make of them. The
 * fixture installs that console as the global backend and registers one counting idle task, so a
 * test can compare a returned key code with the console's event log, its sleep count and
 * idle_runs. An empty poll costs one idle run and one sleep, which is how the tests count polls
 * that found nothing. Backend, module state and idle_runs outlive a single test, so SetUp sets
 * them afresh.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "input/idle_tasks.h"
#include "input/keyboard.h"

namespace vornakel {
namespace {

// The idle task is a plain function without arguments, so its count has to live outside the
// fixture, and SetUp must zero it.
int idle_runs = 0;
void count_idle_run() { ++idle_runs; }

// A memory console with a counting idle task registered; the script does not
// turn into Escape, so an empty poll stays empty.
class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    idle_runs = 0;
    console.set_escape_when_done(false);
    set_console_backend(&console);
    add_idle_task(&handle, count_idle_run);
  }
  // The console is a fixture member and dies after TearDown, so the global backend pointer must be
  // cleared here first.
  void TearDown() override { set_console_backend(nullptr); }

  MemoryConsole console;
  IdleTask handle = nullptr;
};

TEST_F(Keyboard, EmptyPollRunsOneIdleTaskAndOneSleep) {
  EXPECT_EQ(poll_key(), key_none);
  EXPECT_EQ(idle_runs, 1);
  ASSERT_EQ(console.events(ConsoleEvent::sleep).size(), 1u);
  EXPECT_EQ(console.events(ConsoleEvent::sleep)[0].a, 1);
  EXPECT_EQ(console.sleep_calls(), 1);
  // Nothing was read, so the keyboard mode was not touched either.
  EXPECT_TRUE(console.events(ConsoleEvent::key_read).empty());
  EXPECT_TRUE(console.events(ConsoleEvent::get_keyboard_mode).empty());
}

// For a screen the clock must not write over: no idle task, no sleep, the
// key taken as every other poll takes it.
TEST_F(Keyboard, AQuietPollRunsNoIdleTaskAndDoesNotSleep) {
  EXPECT_EQ(poll_key_quiet(), key_none);
  console.add_extended(0x4B);
  console.add_char(27);
  EXPECT_EQ(poll_key_quiet(), key_left);
  EXPECT_EQ(poll_key_quiet(), key_escape);
  EXPECT_EQ(poll_key_quiet(), key_none);
  EXPECT_EQ(idle_runs, 0);
  EXPECT_EQ(console.sleep_calls(), 0);
  // Two keys were read with two switches each, which makes 4; the two empty polls add none.
  EXPECT_EQ(console.events(ConsoleEvent::set_keyboard_mode).size(), 4u);  // read mode, and back
}

TEST_F(Keyboard, WaitingKeyIsReportedWithoutTakingIt) {
  console.add_char('a');
  EXPECT_EQ(key_waiting(), 1);
  // The second call gives 1 again because the first left the key in the queue.
  EXPECT_EQ(key_waiting(), 1);
  EXPECT_EQ(console.keys_left(), 1u);
  EXPECT_EQ(idle_runs, 0);
  EXPECT_EQ(console.sleep_calls(), 0);
}

// A character of 0 or 224 marks an extended key, and then the scan code decides; otherwise the
// character alone does, so 13 is Enter with scan 0x1C or 0xE0. The row with scan 0xFF shows an
// extended code outside the named keys: the scan code in the high byte, 0xFF00.
TEST_F(Keyboard, KeystrokesBecomeKeyCodes) {
  struct Case {
    std::uint8_t ch;
    std::uint8_t scan;
    KeyCode expected;
  };
  const Case cases[] = {
      {13, 0x1C, key_enter},  {13, 0xE0, key_enter},  // keypad Enter
      {27, 0x01, key_escape}, {8, 0x0E, key_backspace},
      {'a', 0x1E, 'a'},       {' ', 0x39, ' '},
      {255, 0, 255},          {1, 0, 1},
      {0, 0x43, key_f9},      {0, 0x44, key_f10},
      {0, 0x50, key_down},    {0, 0x4B, key_left},
      {224, 0x4B, key_left},  // keypad and cursor block alike
      {224, 0x4D, key_right}, {224, 0x53, key_delete},
      {0, 0xFF, 0xFF00},      {224, 0x9B, key_alt_left},
  };
  // The whole table is queued before the first poll, so both loops must walk it in the same order.
  for (const Case& c : cases) console.add_key(c.ch, c.scan);
  for (const Case& c : cases)
    EXPECT_EQ(poll_key(), c.expected) << "ch " << int(c.ch) << " scan " << int(c.scan);
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(idle_runs, 0);
}

// The result equals that of an empty poll, so keys_left and idle_runs are what tell the two apart.
TEST_F(Keyboard, ExtendedKeyWithScanCodeZeroGivesZeroAndIsConsumed) {
  for (const std::uint8_t mark : {std::uint8_t{0}, std::uint8_t{224}}) {
    console.add_key(mark, 0);
    EXPECT_EQ(poll_key(), key_none) << "mark " << int(mark);
    EXPECT_EQ(console.keys_left(), 0u);
  }
  // A key was waiting each time, so no idle task ran.
  EXPECT_EQ(idle_runs, 0);
}

TEST_F(Keyboard, FailedReadGivesMinusOne) {
  console.add_failed_read();
  // The key behind the failed read shows that the failure uses up its own entry and no more.
  console.add_char('x');
  EXPECT_EQ(poll_key(), key_failed);
  EXPECT_EQ(poll_key(), 'x');
}

TEST_F(Keyboard, ModeIsSwitchedAroundEachReadAndRestored) {
  struct Case {
    std::uint16_t before;
    bool readable;
    std::vector<int> set_masks;  // the masks set, in order
  };
  // A read needs bits 2 and 4 set: 0x0011 becomes 0x17 for the read and then returns to 0x11.
  // Where both bits are already set, as in 0x0006 and 0x00FF, or the mode cannot be read, no
  // switch is made.
  const Case cases[] = {
      {0x0000, true, {6, 0}},       {0x0002, true, {6, 2}}, {0x0004, true, {6, 4}},
      {0x0011, true, {0x17, 0x11}}, {0x0006, true, {}},     {0x00FF, true, {}},
      {0x0000, false, {}},
  };
  for (const Case& c : cases) {
    // A new console for each row keeps the log and the mode free of earlier rows.
    MemoryConsole local;
    local.set_initial_keyboard_mode(c.before);
    local.set_keyboard_mode_readable(c.readable);
    local.add_char('k');
    set_console_backend(&local);
    EXPECT_EQ(poll_key(), 'k');
    std::vector<int> masks;
    for (const ConsoleEvent& e : local.events(ConsoleEvent::set_keyboard_mode))
      masks.push_back(e.a);
    EXPECT_EQ(masks, c.set_masks) << "before " << c.before << " readable " << c.readable;
    EXPECT_EQ(local.keyboard_mode(), c.before);
    // The read itself happens in between the two switches.
    if (c.set_masks.size() == 2) {
      std::vector<ConsoleEvent::Kind> kinds;
      for (const ConsoleEvent& e : local.log()) kinds.push_back(e.kind);
      EXPECT_EQ(kinds, (std::vector<ConsoleEvent::Kind>{
                           ConsoleEvent::get_keyboard_mode, ConsoleEvent::set_keyboard_mode,
                           ConsoleEvent::key_read, ConsoleEvent::set_keyboard_mode}));
    }
  }
}

TEST_F(Keyboard, ModeIsRestoredAfterAFailedRead) {
  console.add_failed_read();
  EXPECT_EQ(poll_key(), key_failed);
  EXPECT_EQ(console.events(ConsoleEvent::set_keyboard_mode).size(), 2u);
  EXPECT_EQ(console.keyboard_mode(), 0);
}

TEST_F(Keyboard, WaitKeyPollsUntilAKeyArrives) {
  // The 5 delays the key: five polls find nothing and sleep once each, and the sixth takes it.
  console.add_char('q', 5);
  EXPECT_EQ(wait_key(), 'q');
  EXPECT_EQ(idle_runs, 5);
  EXPECT_EQ(console.sleep_calls(), 5);
}

TEST_F(Keyboard, WaitKeyEndsWithEscapeWhenTheScriptIsUsedUp) {
  // With this off, as SetUp leaves it, a wait on an empty script would never end.
  console.set_escape_when_done(true);
  EXPECT_EQ(wait_key(), key_escape);
}

TEST_F(Keyboard, ReadCommandGivesTheKeyWithoutAPointer) {
  console.add_extended(0x4D);
  EXPECT_EQ(read_command(), key_right);
  EXPECT_EQ(read_command(), key_none);
  EXPECT_EQ(idle_runs, 1);
}

TEST_F(Keyboard, WaitCommandSkipsEmptyPollsAndPassesFailedReads) {
  console.add_failed_read(3);
  // Three polls come up empty before the failed read; key_failed differs from key_none, so it ends
  // the wait.
  EXPECT_EQ(wait_command(), key_failed);
  EXPECT_EQ(console.sleep_calls(), 3);
}

TEST_F(Keyboard, FlushWithNothingWaitingStillPollsOnce) {
  flush_commands();
  EXPECT_EQ(idle_runs, 1);
  EXPECT_EQ(console.sleep_calls(), 1);
}

TEST_F(Keyboard, FlushDiscardsEveryWaitingKeyAndStopsAtTheFirstEmptyPoll) {
  console.add_text("abc");
  console.add_extended(0x50);
  // The flush's one empty poll sleeps 1 ms, well short of this delay of 10, so the key is still
  // queued afterwards.
  console.add_char('z', 10);  // arrives after the flush
  flush_commands();
  EXPECT_EQ(console.keys_left(), 1u);
  EXPECT_EQ(idle_runs, 1);
  EXPECT_EQ(console.sleep_calls(), 1);
  EXPECT_EQ(wait_key(), 'z');
}

}  // namespace
}  // namespace vornakel
