#include "input/idle_tasks.h"

#include "console/console.h"

namespace vornakel {

IdleTask idle_tasks[idle_slot_count] = {};
std::int32_t idle_highest = 0;
std::int32_t idle_next = 0;

namespace {

// Every empty poll gives the processor away for this long.
constexpr int idle_sleep_ms = 1;

}  // namespace

std::int32_t add_idle_task(IdleTask* handle, IdleTask task) {
  if (*handle != nullptr) return 1;
  for (std::int32_t slot = 0; slot < idle_slot_count; ++slot) {
    if (idle_tasks[slot] != nullptr) continue;
    idle_tasks[slot] = task;
    if (slot > idle_highest) idle_highest = slot;
    break;
  }
  // Kept even when every slot was taken, so the handle cannot register it again.
  *handle = task;
  return 1;
}

std::int32_t remove_idle_task(IdleTask* handle) {
  if (*handle == nullptr) return 1;
  for (IdleTask& slot : idle_tasks) {
    if (slot != *handle) continue;
    slot = nullptr;
    break;
  }
  *handle = nullptr;
  return 1;
}

std::int32_t run_idle_task() {
  if (idle_tasks[idle_next] != nullptr) idle_tasks[idle_next]();
  // Emptied slots below the highest are still visited, so the turns stay even.
  idle_next = (idle_next + 1) % (idle_highest + 1);
  console_sleep_ms(idle_sleep_ms);
  return 1;
}

}  // namespace vornakel
