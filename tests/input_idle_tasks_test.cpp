/*
 * Checks the round robin that gives background tasks a turn while the program is idle. Tests
 * register tasks through handles, run a number of turns and compare the order in which the tasks
 * logged themselves with the contents of the registry. Time comes from a memory console, which
 * counts the sleeps that the turns make.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "input/idle_tasks.h"

namespace vornakel {
namespace {

// Tasks are plain functions without arguments, so they can report only through a variable outside
// the fixture. It outlives a test, which is why SetUp clears it.
std::vector<int> runs;  // the tasks that ran, by number, in order

// Each N gives a separate function with its own address, so tests can tell by pointer which task
// sits in a slot.
template <int N>
void task() {
  runs.push_back(N);
}

int filled_slots() {
  int n = 0;
  for (IdleTask t : idle_registry().idle_tasks) n += t != nullptr;
  return n;
}

class IdleTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    runs.clear();
    set_console_backend(&console);
  }
  void TearDown() override { set_console_backend(nullptr); }

  // Runs `n` turns of the round robin.
  void run_turns(int n) {
    for (int i = 0; i < n; ++i) run_idle_task();
  }

  MemoryConsole console;
};

TEST_F(IdleTasks, WithNoTaskATurnOnlySleeps) {
  EXPECT_EQ(run_idle_task(), 1);
  run_turns(2);
  EXPECT_EQ(idle_registry().idle_next, 0);
  // Each turn sleeps once for 1 ms, so three turns move the console's clock to 3.
  EXPECT_EQ(console.sleep_calls(), 3);
  EXPECT_EQ(console.now_ms(), 3);
}

TEST_F(IdleTasks, TasksTakeTurnsInSlotOrder) {
  // Handles must start out null: one that already holds a task makes add_idle_task leave
  // everything as it is.
  IdleTask a = nullptr, b = nullptr, c = nullptr;
  add_idle_task(&a, task<1>);
  add_idle_task(&b, task<2>);
  add_idle_task(&c, task<3>);
  EXPECT_EQ(idle_registry().idle_highest, 2);
  run_turns(7);
  EXPECT_EQ(runs, (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
  // A turn that runs a task sleeps as well, so the count equals the number of turns.
  EXPECT_EQ(console.sleep_calls(), 7);
}

TEST_F(IdleTasks, RoundRobinStillVisitsARemovedSlot) {
  IdleTask a = nullptr, b = nullptr, c = nullptr;
  add_idle_task(&a, task<1>);
  add_idle_task(&b, task<2>);
  add_idle_task(&c, task<3>);
  EXPECT_EQ(remove_idle_task(&c), 1);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(idle_registry().idle_tasks[2], nullptr);
  EXPECT_EQ(idle_registry().idle_highest, 2);  // never lowered
  run_turns(6);
  // One turn in three lands on the empty slot, runs nothing, and still sleeps.
  EXPECT_EQ(runs, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(console.sleep_calls(), 6);
}

TEST_F(IdleTasks, RemovedSlotIsTheNextOneFilled) {
  IdleTask a = nullptr, b = nullptr, c = nullptr, d = nullptr;
  add_idle_task(&a, task<1>);
  add_idle_task(&b, task<2>);
  add_idle_task(&c, task<3>);
  remove_idle_task(&a);
  // The new task goes into the freed slot 0 and not behind the others in slot 3, so the highest
  // index stays 2.
  add_idle_task(&d, task<4>);
  EXPECT_EQ(idle_registry().idle_tasks[0], &task<4>);
  EXPECT_EQ(idle_registry().idle_highest, 2);
}

TEST_F(IdleTasks, SecondRegistrationThroughOneHandleChangesNothing) {
  IdleTask handle = nullptr;
  EXPECT_EQ(add_idle_task(&handle, task<1>), 1);
  EXPECT_EQ(add_idle_task(&handle, task<1>), 1);
  // Even a different task is turned away while the handle is in use, and the result is still 1.
  EXPECT_EQ(add_idle_task(&handle, task<2>), 1);
  EXPECT_EQ(handle, &task<1>);
  EXPECT_EQ(filled_slots(), 1);
  EXPECT_EQ(idle_registry().idle_highest, 0);
  run_turns(2);
  EXPECT_EQ(runs, (std::vector<int>{1, 1}));
}

TEST_F(IdleTasks, NinthTaskFindsNoSlotAndNeverRuns) {
  IdleTask handles[9] = {};
  const IdleTask tasks[9] = {task<1>, task<2>, task<3>, task<4>, task<5>,
                             task<6>, task<7>, task<8>, task<9>};
  // There are eight slots, 0 to 7. The ninth call also returns 1, so the result does not tell a
  // caller that its task got no slot.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(add_idle_task(&handles[i], tasks[i]), 1);
  EXPECT_EQ(handles[8], &task<9>);  // held by the handle all the same
  EXPECT_EQ(idle_registry().idle_highest, 7);
  run_turns(16);
  EXPECT_EQ(runs, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}));

  // A freed slot does not take it either: the handle already holds the task.
  remove_idle_task(&handles[0]);
  add_idle_task(&handles[8], task<9>);
  EXPECT_EQ(idle_registry().idle_tasks[0], nullptr);

  // Removing it only empties its handle.
  remove_idle_task(&handles[8]);
  EXPECT_EQ(handles[8], nullptr);
  // Eight slots were filled and handles[0] gave one up, which leaves 7. Removing the ninth task
  // must not take another task's slot with it.
  EXPECT_EQ(filled_slots(), 7);
}

TEST_F(IdleTasks, RemovingThroughAnEmptyHandleChangesNothing) {
  IdleTask a = nullptr, empty = nullptr;
  add_idle_task(&a, task<1>);
  // Removing through a null handle also returns 1, and the task registered through the other
  // handle keeps both its slot and its handle.
  EXPECT_EQ(remove_idle_task(&empty), 1);
  EXPECT_EQ(idle_registry().idle_tasks[0], &task<1>);
  EXPECT_EQ(a, &task<1>);
}

}  // namespace
}  // namespace vornakel
