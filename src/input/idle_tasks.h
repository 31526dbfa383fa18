#pragma once
// The idle-task registry: background work that runs while the program waits
// for keys, one task per empty keyboard poll, in turn, in 8 slots.

#include <cstdint>

#include "console/console.h"

namespace vornakel {

// A background task; runs on the program's one thread inside a keyboard poll.
using IdleTask = void (*)();

constexpr int idle_slot_count = 8;

// The registry's slots and turns.
struct IdleRegistry {
  IdleTask idle_tasks[idle_slot_count] = {};  // each slot empty (null) or one task
  std::int32_t idle_highest = 0;              // highest slot ever filled; never lowered
  std::int32_t idle_next = 0;                 // the slot to run next
  bool waits = false;                         // the next sleep is the caller's wait for a key
  std::int32_t wait_end = -1;  // and for the time of day (hundredths) then; -1: key alone
  bool operator==(const IdleRegistry&) const = default;
};

// The registry, for looking only.
const IdleRegistry& idle_registry();
// Every slot empty and the turns from the start, as at program start.
void reset_idle_tasks();

// Registers `task` through the caller's handle variable unless it already holds
// one; a ninth task finds no slot and never runs. Gives 1.
std::int32_t add_idle_task(IdleTask* handle, IdleTask task);
// Unregisters the task held in the handle variable and empties it. Gives 1.
std::int32_t remove_idle_task(IdleTask* handle);
// Runs the next slot's task, if any, moves on, and sleeps 1 ms (as the wait
// said lets it last). Gives 1.
std::int32_t run_idle_task();

// The caller's next sleep is its wait for a key, and for nothing else before
// the time of day `t` (wait_for_key: for a key alone), so the console may let
// that sleep last until then; any other sleep lasts as asked. Said for one
// sleep: that sleep, a key taken or a flush forgets it, so that it can never
// make what the program does after the wait come late.
void wait_for_key_until(const TimeOfDay& t);
void wait_for_key();
// Forgets the wait said: the caller stopped waiting without a sleep.
void forget_wait();
// Sleeps `ms` milliseconds, the wait said (if any) told to the console first.
void idle_sleep_ms(std::int32_t ms);

}  // namespace vornakel
