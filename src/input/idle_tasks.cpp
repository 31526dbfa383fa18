#include "input/idle_tasks.h"

#include "console/console.h"

namespace vornakel {

namespace {

IdleRegistry registry;

// Every empty poll gives the processor away for this long.
constexpr int idle_sleep_ms_each = 1;

}  // namespace

const IdleRegistry& idle_registry() { return registry; }

void reset_idle_tasks() { registry = IdleRegistry{}; }

std::int32_t add_idle_task(IdleTask* handle, IdleTask task) {
  if (*handle != nullptr) return 1;
  for (std::int32_t slot = 0; slot < idle_slot_count; ++slot) {
    if (registry.idle_tasks[slot] != nullptr) continue;
    registry.idle_tasks[slot] = task;
    if (slot > registry.idle_highest) registry.idle_highest = slot;
    break;
  }
  // Kept even when every slot was taken, so the handle cannot register it again.
  *handle = task;
  return 1;
}

std::int32_t remove_idle_task(IdleTask* handle) {
  if (*handle == nullptr) return 1;
  for (IdleTask& slot : registry.idle_tasks) {
    if (slot != *handle) continue;
    slot = nullptr;
    break;
  }
  *handle = nullptr;
  return 1;
}

std::int32_t run_idle_task() {
  if (registry.idle_tasks[registry.idle_next] != nullptr) registry.idle_tasks[registry.idle_next]();
  // Emptied slots below the highest are still visited, so the turns stay even.
  registry.idle_next = (registry.idle_next + 1) % (registry.idle_highest + 1);
  idle_sleep_ms(idle_sleep_ms_each);
  return 1;
}

void wait_for_key_until(const TimeOfDay& t) {
  const std::int32_t end = hundredths_of_day(t);
  // Of two waits said before one sleep, the one that ends first counts.
  if (!registry.waits || registry.wait_end < 0 ||
      (end - registry.wait_end + hundredths_per_day) % hundredths_per_day > hundredths_per_day / 2)
    registry.wait_end = end;
  registry.waits = true;
}

void wait_for_key() { registry.waits = true; }

void forget_wait() {
  registry.waits = false;
  registry.wait_end = -1;
}

void idle_sleep_ms(std::int32_t ms) {
  if (registry.waits && registry.wait_end >= 0)
    console_wait_until(time_of_day_at(registry.wait_end));
  else if (registry.waits)
    console_wait_for_key();
  forget_wait();
  console_sleep_ms(ms);
}

}  // namespace vornakel
