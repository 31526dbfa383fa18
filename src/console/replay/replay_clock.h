#pragma once
// The clock of a replay, the same on the recording side and the playing side:
// time in slots of 5 hundredths (the game's ticks of 1/18 second and its clock's
// seconds are whole slots, so no finer time can change what it does), counted
// on from the recording's start without wrapping at midnight, and a rule that
// predicts when each wait ends. A prediction need not be right: a recording
// notes every wait it got wrong. It must only come out the same on both sides,
// which it does, because both feed it the same calls of the same game.

#include <cstdint>

#include "console/console.h"

namespace vornakel {

constexpr int hundredths_per_slot = 5;
constexpr long long ns_per_slot = 50'000'000;
constexpr std::int64_t slots_per_day = 24LL * 3600 * 100 / hundredths_per_slot;

// The slot of the day that `t` lies in.
std::int64_t slot_of_day(const TimeOfDay& t);
// The time of day at the start of `slot`, counted on from a midnight (any
// value, below 0 too, taken modulo a day).
TimeOfDay time_of_slot(std::int64_t slot);
// `day_slot` (0 to slots_per_day - 1) as the slot nearest to `near` that lies
// on the same time of day: the clock goes on over midnight, and back when the
// time of day is set back.
std::int64_t slot_near(std::int64_t day_slot, std::int64_t near);

// How a console's waits last.
enum class ClockRule : std::uint8_t {
  as_asked = 0,  // a sleep lasts as asked, a beep its duration (the memory console)
  drawn = 1,     // the drawn consoles' rule (console/sleep_policy.h), a beep its duration
};

class ReplayClock {
 public:
  // A clock at the start of `start_slot` (and a little after, as a drawn
  // console wakes), on a console of `rows` x `cols` that has just drawn.
  ReplayClock(ClockRule rule, std::int64_t start_slot, int rows, int cols);

  // --- What the program does between two waits --------------------------------
  // A write of `cells` cells from (row, col).
  void note_write(int row, int col, int cells);
  void note_cursor_pos(int row, int col);
  void note_cursor_type(const CursorInfo& info);
  void note_quiet_until(const TimeOfDay& t);
  // The next sleep is the program's wait for a key, and for `*until` (nullptr: a key alone).
  void note_wait_for_key(const TimeOfDay* until);

  // --- A wait ----------------------------------------------------------------
  // A sleep of `asked_ms` begins while the tick count steps every
  // `tick_step_ms` (0: unknown): the slot it is predicted to end in.
  std::int64_t predict_sleep(int asked_ms, int tick_step_ms);
  // A beep of `duration_ms` begins: the slot it is predicted to end in.
  std::int64_t predict_beep(int duration_ms);
  // The wait has ended in `slot`.
  void settle(std::int64_t slot);

  std::int64_t slot() const { return slot_; }
  // The clock in ns since the start slot's midnight.
  long long ns() const { return ns_; }
  TimeOfDay time_of_day() const { return told_; }

 private:
  bool inside(int row, int col) const;
  // The clock's time (ns_) at the next occurrence of the time of day `t`, or now
  // when that lies more than half a day ahead (it has passed).
  long long ns_at(const TimeOfDay& t) const;
  // The slot, the time into the day and the time of day, after the clock moved.
  void moved();

  ClockRule rule_;
  long long ns_;               // the clock in ns since the start slot's midnight
  std::int64_t slot_ = 0;      // the slot it is in
  long long day_ns_ = 0;       // ns_ into its day
  TimeOfDay told_{};           // the time of day at the slot's start
  long long predicted_ns_;     // where the wait now ending was predicted to end
  long long hint_ns_ = -1;     // the earliest quiet hint since the last sleep; -1 none
  bool waits_ = false;         // the next sleep is a wait for a key
  long long wait_ns_ = -1;     // the end of that wait; -1 none (a key alone)
  bool drew_ = true;           // something changed on screen since the last sleep began
  bool skipped_last_ = false;  // the last sleep was skipped because of drawing
  int rows_;
  int cols_;
  bool place_known_ = false;  // the cursor's place below is what the console has
  bool shape_known_ = false;  // the cursor's record below is what the console has
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  CursorInfo cursor_{};
};

}  // namespace vornakel
