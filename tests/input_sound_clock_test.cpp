/*
 * Checks the beeper and the on-screen clock against an in-memory console whose time is virtual, so
 * expected times and texts are exact. The fixture resets the shared module state and installs its
 * console before each test. Tests then set a time, start the clock display, and either run its
 * task directly or let empty key polls run it as an idle task. Results are read back from the
 * console's cells, event log and write counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "input/beeper.h"
#include "input/clock_display.h"
#include "input/idle_tasks.h"
#include "input/keyboard.h"
#include "screen/text_screen.h"

namespace vornakel {
namespace {

class SoundAndClock : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    // With no keys scripted, the console would otherwise answer a read with Escape, and poll_empty
    // expects key_none.
    console.set_escape_when_done(false);
    set_console_backend(&console);
  }
  // The backend is a global pointer to a member of this fixture, so it must be cleared before the
  // console is destroyed.
  void TearDown() override { set_console_backend(nullptr); }

  // Polls the keyboard `n` times with nothing waiting: n ms of virtual time.
  void poll_empty(int n) {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    for (int i = 0; i < n; ++i) ASSERT_EQ(poll_key(), key_none);
  }

  MemoryConsole console;
};

TEST_F(SoundAndClock, BeepFollowsTheSoundSwitch) {
  EXPECT_EQ(beeper().sound_on, 1);
  set_sound_on(0);
  beep();
  EXPECT_TRUE(console.events(ConsoleEvent::beep).empty());
  // A muted beep must not hold the caller either, so no virtual time passes.
  EXPECT_EQ(console.now_ms(), 0);

  set_sound_on(1);
  beep();
  const auto beeps = console.events(ConsoleEvent::beep);
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].a, 1500);
  EXPECT_EQ(beeps[0].b, 120);
  EXPECT_EQ(console.now_ms(), 120);  // the caller is held for the tone
}

TEST_F(SoundAndClock, PlaySoundsWhateverTheSwitchSays) {
  set_sound_on(0);
  GELUID tone;
  EXPECT_EQ(tone.play(), 1);
  EXPECT_EQ(tone.play(), 1);
  const auto beeps = console.events(ConsoleEvent::beep);
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_EQ(beeps[1].a, 1500);
  EXPECT_EQ(beeps[1].b, 120);
}

TEST_F(SoundAndClock, FirstClockRunWritesAndKeepsTheColours) {
  // Gives neighbouring cells different attributes, e.g. column 21 gets 0x10 + 5 = 0x15, so a clock
  // that wrote its own colour would show.
  for (int col = 0; col < 80; ++col)
    console_write_chars_attr(reinterpret_cast<const std::uint8_t*>("-"), 1, 0, col,
                             static_cast<std::uint8_t>(0x10 + col % 16));
  console.set_time(9, 5, 3, 0);
  start_clock_display(0, 21);
  EXPECT_EQ(std::string(clock_display().clock_shown), "");
  clock_task();
  EXPECT_EQ(console.text_at(0, 19, 12), "--09:05:03--");
  for (int col = 19; col < 31; ++col) EXPECT_EQ(console.attr_at(0, col), 0x10 + col % 16);
  EXPECT_EQ(std::string(clock_display().clock_shown), "09:05:03");
  EXPECT_EQ(std::string(clock_display().clock_text), "09:05:03");
}

TEST_F(SoundAndClock, ClockWritesOncePerChangeOfText) {
  console.set_time(23, 59, 58, 50);
  start_clock_display(0, 21);
  console.reset_write_counts();
  poll_empty(2000);                     // 23:59:58.50 to 00:00:00.50
  EXPECT_EQ(console.write_calls(), 3);  // first run, then each new second
  EXPECT_EQ(console.text_at(0, 21, 8), "00:00:00");
}

TEST_F(SoundAndClock, SecondStartMovesTheClockWithoutASecondTask) {
  console.set_time(10, 0, 0, 0);
  start_clock_display(0, 21);
  clock_task();
  start_clock_display(3, 40);
  EXPECT_EQ(clock_display().clock_task_handle, &clock_task);
  EXPECT_EQ(idle_registry().idle_tasks[0], &clock_task);
  EXPECT_EQ(idle_registry().idle_tasks[1], nullptr);
  EXPECT_EQ(idle_registry().idle_highest, 0);

  // Same second: nothing new is written, at either place.
  console.reset_write_counts();
  // The new position alone causes no write, because the text still equals what was last shown.
  clock_task();
  EXPECT_EQ(console.write_calls(), 0);

  // The next second goes to the new place; the old text stays where it was.
  console_sleep_ms(1000);
  clock_task();
  EXPECT_EQ(console.text_at(3, 40, 8), "10:00:01");
  EXPECT_EQ(console.text_at(0, 21, 8), "10:00:00");
}

TEST_F(SoundAndClock, ClockNeverDisturbsTheTrackedCursorOrAttribute) {
  console.set_time(8, 0, 0, 0);
  start_clock_display(0, 21);
  goto_rc(12, 7);
  set_attr(0x4E);
  // A copy, so the polling below cannot change the values compared against.
  const TextScreen before = text_screen_state();
  const int cursor_row = console.cursor_row();
  const int cursor_col = console.cursor_col();
  // Drops the events of the setup above, so the checks for no cursor events cover the polling
  // alone.
  console.clear_log();
  poll_empty(1500);
  EXPECT_EQ(console.text_at(0, 21, 8), "08:00:01");
  EXPECT_EQ(text_screen_state().cursor_pos, before.cursor_pos);
  EXPECT_EQ(text_screen_state().current_attr, before.current_attr);
  EXPECT_EQ(console.cursor_row(), cursor_row);
  EXPECT_EQ(console.cursor_col(), cursor_col);
  EXPECT_TRUE(console.events(ConsoleEvent::set_cursor_pos).empty());
  EXPECT_TRUE(console.events(ConsoleEvent::set_cursor_type).empty());
  put_text("x");  // the next write lands where the drawing left off
  EXPECT_EQ(console.text_at(12, 7, 1), "x");
  EXPECT_EQ(console.attr_at(12, 7), 0x4E);
}

}  // namespace
}  // namespace vornakel

namespace vornakel {
namespace {

TEST_F(SoundAndClock, ClockHintsThatNothingChangesBeforeTheNextSecond) {
  start_clock_display(0, 21);
  struct Case {
    int h, m, s, hundredths;
    int hint;  // hundredths since midnight
  };
  // The hint is the start of the next second: 12:00:59.99 gives 43260 * 100 = 4326000, while the
  // last second of the day wraps to 0 instead of 8640000.
  const Case cases[] = {{12, 0, 0, 0, (12 * 3600 + 1) * 100},
                        {12, 0, 59, 99, (12 * 3600 + 60) * 100},
                        {23, 59, 59, 50, 0}};
  for (const Case& c : cases) {
    console.set_time(c.h, c.m, c.s, c.hundredths);
    clock_task();
    EXPECT_EQ(console.last_quiet_hint(), c.hint) << c.h << ":" << c.m << ":" << c.s;
  }
}

}  // namespace
}  // namespace vornakel
