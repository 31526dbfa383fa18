#pragma once
// The tick clock and the fall timer: the time of day in ticks of 1/18 second,
// and the test that tells the game loop when the falling piece moves down.

#include <cstdint>

namespace vornakel {

// ((hours x 3600 + minutes x 60 + seconds) x 18) + hundredths / 5.
using TickCount = std::int32_t;

// The pace of the falling piece.
struct FallTimer {
  TickCount last_fall_tick = 0;     // the tick of the last due report
  std::int32_t fall_interval = 10;  // ticks between two fall steps (10 - level); level 0's pace
  std::int32_t held_ticks = -1;     // while held: the ticks of the interval already run; else -1
  bool held_in_background = false;  // the hold was taken for the background, not by the game
  bool operator==(const FallTimer&) const = default;
};

// The timer as it stands; changed only through the operations below.
const FallTimer& fall_timer();
// The timer as at program start.
void reset_fall_timer();
// Sets the ticks between two fall steps; the interval running goes on from
// its last due report with the new length.
void fall_timer_set_interval(std::int32_t ticks);
// Puts back a timer as it stood once (a game's start, kept by a replay).
void put_fall_timer(const FallTimer& timer);

// Tells the console how often the tick count steps, so that a wait with nothing
// to do may last until the next step.
void start_tick_clock();
// The time of day now, in ticks.
TickCount tick_now();
// Gives the processor away for about `ms` milliseconds without reading the
// keyboard (a console may end the sleep sooner when a key arrives, and let it
// last until the end of a wait said: wait_for_key_until).
void sleep_ms(std::int32_t ms);
// Stops the timer: the part of the interval that has run is kept, however long
// the hold lasts. Holding a held timer changes nothing.
void hold_fall_timer();
// Starts a held timer again with the part of the interval it had run, so that
// the hold never makes the piece fall sooner; a timer not held is left alone.
void resume_fall_timer();
// While the program is out of sight (a page in the background): holds the
// timer, unless the game holds it already, whose own resume then lets it go on.
void hold_fall_timer_in_background();
// Back in sight: lets the timer go on if the background's hold took it.
void resume_fall_timer_from_background();
// 1 when fall_interval ticks have run out since last_fall_tick or the count
// stepped back (midnight, a second's boundary), and the next interval starts;
// else 0, and the caller's next sleep is a wait until the timer can come due.
std::int32_t fall_due();

}  // namespace vornakel
