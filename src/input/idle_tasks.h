#pragma once
// The idle-task registry: background work that runs while the program waits
// for keys, one task per empty keyboard poll, in turn, in 8 slots.

#include <cstdint>

namespace vornakel {

// A background task; runs on the program's one thread inside a keyboard poll.
using IdleTask = void (*)();

constexpr int idle_slot_count = 8;

// The registry's slots and turns.
struct IdleRegistry {
  IdleTask idle_tasks[idle_slot_count] = {};  // each slot empty (null) or one task
  std::int32_t idle_highest = 0;              // highest slot ever filled; never lowered
  std::int32_t idle_next = 0;                 // the slot to run next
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
// Runs the next slot's task, if any, moves on, and sleeps 1 ms. Gives 1.
std::int32_t run_idle_task();

}  // namespace vornakel
