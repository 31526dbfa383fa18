#include <gtest/gtest.h>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "input/fall_timer.h"
#include "input/idle_tasks.h"

namespace vornakel {
namespace {

class TickClock : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    set_console_backend(&console);
  }
  void TearDown() override { set_console_backend(nullptr); }

  MemoryConsole console;
};

struct ClockTime {
  int h, m, s, hundredths;
};

TEST_F(TickClock, TimeOfDayInTicks) {
  struct Case {
    ClockTime at;
    TickCount expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0},           {{0, 0, 0, 4}, 0},       {{0, 0, 0, 5}, 1},
      {{0, 0, 1, 0}, 18},          {{0, 1, 0, 0}, 1080},    {{1, 0, 0, 0}, 64800},
      {{12, 0, 0, 95}, 777619},    {{12, 0, 1, 0}, 777618},  // one tick back at the second
      {{23, 59, 59, 99}, 1555201},
  };
  for (const Case& c : cases) {
    console.set_time(c.at.h, c.at.m, c.at.s, c.at.hundredths);
    EXPECT_EQ(tick_now(), c.expected)
        << c.at.h << ":" << c.at.m << ":" << c.at.s << "." << c.at.hundredths;
  }
}

TEST_F(TickClock, FallIntervalStartsAtTheSlowestPace) {
  EXPECT_EQ(fall_timer().last_fall_tick, 0);
  EXPECT_EQ(fall_timer().fall_interval, 10);
}

TEST_F(TickClock, FallDueRestartsTheIntervalOnlyWhenDue) {
  struct Case {
    const char* name;
    TickCount last;
    int interval;
    ClockTime at;
    int due;
    TickCount last_after;
  };
  const Case cases[] = {
      {"at start, noon", 0, 10, {12, 0, 0, 0}, 1, 777600},
      {"at start, 9 ticks past midnight", 0, 10, {0, 0, 0, 45}, 0, 0},
      {"at start, 10 ticks past midnight", 0, 10, {0, 0, 0, 50}, 1, 10},
      {"after midnight", 1555201, 10, {0, 0, 0, 0}, 1, 0},
      {"one-tick step back", 777619, 10, {12, 0, 1, 0}, 1, 777618},
      {"within the interval", 777600, 10, {12, 0, 0, 45}, 0, 777600},
      {"same tick", 777600, 10, {12, 0, 0, 4}, 0, 777600},
      {"interval run out", 777600, 10, {12, 0, 0, 50}, 1, 777610},
      {"interval long run out", 777600, 10, {12, 30, 0, 0}, 1, 810000},
      {"fastest pace", 777600, 1, {12, 0, 0, 5}, 1, 777601},
  };
  for (const Case& c : cases) {
    put_fall_timer(FallTimer{.last_fall_tick = c.last, .fall_interval = c.interval});
    console.set_time(c.at.h, c.at.m, c.at.s, c.at.hundredths);
    EXPECT_EQ(fall_due(), c.due) << c.name;
    EXPECT_EQ(fall_timer().last_fall_tick, c.last_after) << c.name;
  }
}

TEST_F(TickClock, AfterADueReportTheNextComesAfterTheInterval) {
  console.set_time(12, 0, 0, 10);
  fall_timer_set_interval(7);
  ASSERT_EQ(fall_due(), 1);
  const TickCount start = fall_timer().last_fall_tick;
  int polls = 0;
  while (fall_due() == 0) {
    console_sleep_ms(5);
    ++polls;
  }
  EXPECT_EQ(fall_timer().last_fall_tick - start, 7);
  EXPECT_EQ(polls, 70);  // 7 ticks of 50 ms, polled every 5 ms
}

}  // namespace
}  // namespace vornakel

namespace vornakel {
namespace {

// While the timer is not due it tells the console the earliest time it can come
// due, so a real console may sleep until then: the time the count reaches the
// end of the interval, or the next second, where the count may step back.
TEST_F(TickClock, NotDueHintsTheEarliestTimeItCanBeDue) {
  struct Case {
    ClockTime last;  // when the timer was last due
    int interval;
    ClockTime now;
    ClockTime hint;
    bool due_at_hint;  // false: the next second comes first and is only a bound
  };
  const Case cases[] = {
      {{12, 0, 0, 0}, 10, {12, 0, 0, 10}, {12, 0, 0, 50}, true},    // ten ticks of 5 hundredths
      {{12, 0, 0, 40}, 10, {12, 0, 0, 41}, {12, 0, 0, 90}, true},   // the 18th tick comes at .90
      {{12, 0, 0, 45}, 10, {12, 0, 0, 50}, {12, 0, 0, 95}, true},   // the 19th at .95
      {{12, 0, 0, 50}, 10, {12, 0, 0, 60}, {12, 0, 1, 0}, false},   // the next second first
      {{12, 0, 0, 95}, 1, {12, 0, 0, 97}, {12, 0, 1, 0}, true},     // the count steps back
      {{23, 59, 59, 70}, 9, {23, 59, 59, 80}, {0, 0, 0, 0}, true},  // midnight
  };
  const auto hundredths = [](const ClockTime& t) {
    return ((t.h * 60 + t.m) * 60 + t.s) * 100 + t.hundredths;
  };
  const auto set_time = [&](int at) {
    const TimeOfDay t = time_of_day_at(at);
    console.set_time(t.hours, t.minutes, t.seconds, t.hundredths);
  };
  for (const Case& c : cases) {
    set_time(hundredths(c.last));
    put_fall_timer(FallTimer{.last_fall_tick = tick_now(), .fall_interval = c.interval});
    set_time(hundredths(c.now));
    forget_wait();
    ASSERT_EQ(fall_due(), 0);
    const int hint = hundredths(c.hint);
    // The caller's next sleep is a wait until then (or a key).
    EXPECT_TRUE(idle_registry().waits);
    EXPECT_EQ(idle_registry().wait_end, hint) << "last " << c.last.s << "." << c.last.hundredths;
    // Never too late: the timer is not due at any time before the hint.
    for (int at = hundredths(c.now); at % hundredths_per_day != hint; ++at) {
      set_time(at);
      ASSERT_EQ(fall_due(), 0) << "due before the hint, at " << at;
    }
    set_time(hint);
    EXPECT_EQ(fall_due(), c.due_at_hint ? 1 : 0);
  }
}

TEST_F(TickClock, AHeldTimerKeepsWhatRanOfItsIntervalHoweverLongTheHold) {
  struct Case {
    const char* name;
    int ran_ms;    // of the interval before the hold (a tick is 50 ms of the clock)
    int hold_ms;   // how long the hold lasts
    int after_ms;  // after the resume, when fall_due is asked
    int due;
  };
  const Case cases[] = {
      {"a minute's hold, asked at once", 100, 60000, 0, 0},
      {"the rest of the interval runs out after the resume", 100, 60000, 400, 1},
      {"not quite the rest", 100, 60000, 350, 0},
      {"a hold at the very end", 500, 5000, 0, 1},
  };
  for (const Case& c : cases) {
    reset_all_modules();
    set_console_backend(&console);
    console.set_time(12, 0, 0, 0);
    ASSERT_EQ(fall_due(), 1) << c.name;  // an interval starts at noon
    console.sleep_ms(c.ran_ms);
    hold_fall_timer();
    console.sleep_ms(c.hold_ms);
    hold_fall_timer();  // a second hold changes nothing
    resume_fall_timer();
    console.sleep_ms(c.after_ms);
    EXPECT_EQ(fall_due(), c.due) << c.name;
  }
}

// Out of sight the pieces are held; back in sight they go on, unless the
// game's pause held them first: then only the pause's own key lets them go on.
// Either way the interval goes on with what of it had run.
TEST_F(TickClock, TheBackgroundGivesBackOnlyTheHoldItTook) {
  struct Case {
    const char* name;
    bool paused_first;        // the game's pause held the timer before
    bool held_back_in_sight;  // still held after coming back in sight
  };
  const Case cases[] = {{"during play", false, false}, {"during the pause", true, true}};
  for (const Case& c : cases) {
    reset_all_modules();
    set_console_backend(&console);
    console.set_time(12, 0, 0, 0);
    ASSERT_EQ(fall_due(), 1) << c.name;
    console.sleep_ms(100);
    if (c.paused_first) hold_fall_timer();
    hold_fall_timer_in_background();
    EXPECT_GE(fall_timer().held_ticks, 0) << c.name;
    console.sleep_ms(60000);
    resume_fall_timer_from_background();
    EXPECT_EQ(fall_timer().held_ticks >= 0, c.held_back_in_sight) << c.name;
    resume_fall_timer();  // the pause's key; nothing for a timer not held
    console.sleep_ms(350);
    EXPECT_EQ(fall_due(), 0) << c.name;
    console.sleep_ms(50);
    EXPECT_EQ(fall_due(), 1) << c.name;
  }
}

TEST_F(TickClock, ResumingATimerNotHeldChangesNothing) {
  put_fall_timer(FallTimer{.last_fall_tick = 1234});
  resume_fall_timer();
  EXPECT_EQ(fall_timer().last_fall_tick, 1234);
}

}  // namespace
}  // namespace vornakel
