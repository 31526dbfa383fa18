#pragma once
// How long a drawn console's sleep lasts. Nothing the program shows can change
// between two steps of the program's tick count (its step is told to the console:
// console_set_tick_step_ms) unless a key arrives, so an idle sleep may last until
// the next step; right after drawing it stays as short as asked; once the
// program's Escape is taken it is ending: its next sleep is skipped, so that it
// answers at once, and the others last as asked.

namespace vornakel {

// How long after a step a long sleep ends, so the step has surely been taken
// by the time the program reads the clock.
constexpr long long tick_wake_margin_ns = 200'000;

// The end of a wait that only a key ends.
constexpr long long no_deadline = 0x7fff'ffff'ffff'ffffLL;

// Nanoseconds from `wall_ns` (wall-clock time since the epoch) to the next step
// of a tick count that steps every `tick_step_ns` (above 0), aligned to whole
// seconds; never 0.
long long ns_until_tick_step(long long wall_ns, long long tick_step_ns);

// The longest sleep a hint can give: the clock on screen changes every second.
// A wait for a key alone, with no hint, lasts until the tick count's next step.
constexpr long long longest_quiet_sleep_ns = 1'000'000'000 + tick_wake_margin_ns;

// Nanoseconds from `day_ns` (the time of day, since local midnight) to the
// hinted time of day `hint_hundredths`, taken as its next occurrence; 0 when
// that lies more than half a day ahead, which means the hinted time has passed.
long long ns_until_time_of_day(long long day_ns, int hint_hundredths);

// How long a sleep asked for `asked_ms` lasts when no key comes. Right after the
// program has drawn, not at all: it may well have more to do at once (the empty
// poll that ends a flush after a piece lands, then the next piece), and a wake-up
// is what costs. Else as asked, unless the program `waits`: then until the
// earliest of its wait's end and its quiet hints, `quiet_ns` from now (-1: none;
// with the margin, at most a second); with none until the next step of the tick
// count (and its margin) when its step `tick_step_ns` is known (above 0), else
// as asked; never shorter than asked.
long long sleep_length_ns(int asked_ms, bool drew_since_last_sleep, bool waits, long long wall_ns,
                          long long quiet_ns, long long tick_step_ns);

// What the rule remembers from one sleep to the next, and the sleeps it gives:
// the drawn consoles' and the memory console's model of them.
class SleepRule {
 public:
  // Something on screen changed since the last sleep.
  void drew() { drew_since_sleep_ = true; }
  // Nothing on screen changes before `deadline_ns` (steady clock); of several
  // hints before one sleep, the earliest counts, for that sleep only. A hint
  // alone never makes a sleep longer than asked: only a wait does.
  void quiet_until(long long deadline_ns);
  // The program waits for a key, and for nothing else before `deadline_ns`
  // (steady clock; no_deadline: a key alone ends the wait): the next sleep may
  // last until then, or until a quiet hint. For that sleep only.
  void waits_until(long long deadline_ns);
  // The program's Escape was taken: it is ending; from now on no sleep is made
  // longer than asked (no key will end one: the ending program reads none), and
  // one is skipped as after a drawing (never two in a row).
  void program_ending() { ending_ = true; }
  // The Escape was thrown away unread: the program goes on as before it.
  void program_goes_on() { ending_ = false; }
  bool ending() const { return ending_; }
  // The length of the sleep asked for `asked_ms` that begins at `now_ns` on the
  // steady clock (`wall_ns` on the wall clock), as sleep_length_ns has it, and
  // that sleep begun: a sleep after drawing is skipped, but never two in a row,
  // so that even a loop that draws on every pass gives the processor away.
  long long next_sleep_ns(int asked_ms, long long now_ns, long long wall_ns,
                          long long tick_step_ns);

 private:
  bool drew_since_sleep_ = true;      // something changed since the last sleep began
  bool skipped_last_sleep_ = false;   // the last sleep was skipped because of a drawing
  long long quiet_deadline_ns_ = -1;  // the earliest hint for the next sleep (steady clock)
  long long wait_deadline_ns_ = -1;   // the end of the program's wait; -1: it waits for nothing
  bool ending_ = false;               // the program's Escape was taken
};

}  // namespace vornakel
