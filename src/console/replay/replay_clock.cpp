#include "console/replay/replay_clock.h"

#include <algorithm>

#include "console/sleep_policy.h"

namespace vornakel {

namespace {

constexpr long long ns_per_ms = 1'000'000;
constexpr long long ns_per_day = slots_per_day * ns_per_slot;
// The clock stays within some years of its start, whatever a file says.
constexpr long long farthest_slot = 1LL << 31;

// Division and remainder that round towards minus infinity.
long long floor_div(long long a, long long b) {
  const long long q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long floor_mod(long long a, long long b) { return a - floor_div(a, b) * b; }

}  // namespace

std::int64_t slot_of_day(const TimeOfDay& t) {
  return static_cast<std::int64_t>(hundredths_of_day(t) / hundredths_per_slot);
}

TimeOfDay time_of_slot(std::int64_t slot) {
  return time_of_day_at(static_cast<int>(floor_mod(slot, slots_per_day) * hundredths_per_slot));
}

std::int64_t slot_near(std::int64_t day_slot, std::int64_t near) {
  long long ahead = floor_mod(day_slot - near, slots_per_day);
  if (ahead > slots_per_day / 2) ahead -= slots_per_day;
  return near + ahead;
}

ReplayClock::ReplayClock(ClockRule rule, std::int64_t start_slot, int rows, int cols)
    : rule_(rule),
      ns_(start_slot * ns_per_slot + tick_wake_margin_ns),
      predicted_ns_(ns_),
      rows_(rows),
      cols_(cols) {
  moved();
}

// Asked at every poll of the game; worked out once a wake.
void ReplayClock::moved() {
  slot_ = floor_div(ns_, ns_per_slot);
  day_ns_ = floor_mod(ns_, ns_per_day);
  told_ = time_of_slot(slot_);
}

bool ReplayClock::inside(int row, int col) const {
  return row >= 0 && row < rows_ && col >= 0 && col < cols_;
}

// A drawn console counts as drawing every write that reaches a cell, and a
// cursor change (see grid_console.h).
void ReplayClock::note_write(int row, int col, int cells) {
  if (cells > 0 && inside(row, col)) drew_ = true;
}

void ReplayClock::note_cursor_pos(int row, int col) {
  if (!inside(row, col)) return;
  if (place_known_ && row == cursor_row_ && col == cursor_col_) return;
  place_known_ = true;
  cursor_row_ = row;
  cursor_col_ = col;
  drew_ = true;
}

void ReplayClock::note_cursor_type(const CursorInfo& info) {
  if (shape_known_ && info.start_line == cursor_.start_line && info.end_line == cursor_.end_line &&
      info.width == cursor_.width && info.attr == cursor_.attr)
    return;
  shape_known_ = true;
  cursor_ = info;
  drew_ = true;
}

long long ReplayClock::ns_at(const TimeOfDay& t) const {
  // As ns_until_time_of_day, without its divisions for a time within the day
  // (this comes twice at every poll).
  const long long hint = static_cast<long long>(hundredths_of_day(t)) * 10'000'000;
  long long ahead = hint - day_ns_;
  if (hint < 0 || hint >= ns_per_day)
    ahead = ns_until_time_of_day(day_ns_, hundredths_of_day(t));
  else if (ahead < 0)
    ahead += ns_per_day;
  if (ahead > ns_per_day / 2) ahead = 0;
  return ns_ + ahead;
}

void ReplayClock::note_quiet_until(const TimeOfDay& t) {
  const long long at = ns_at(t);
  if (hint_ns_ < 0 || at < hint_ns_) hint_ns_ = at;
}

void ReplayClock::note_wait_for_key(const TimeOfDay* until) {
  waits_ = true;
  if (until == nullptr) return;
  const long long at = ns_at(*until);
  if (wait_ns_ < 0 || at < wait_ns_) wait_ns_ = at;
}

std::int64_t ReplayClock::predict_sleep(int asked_ms, int tick_step_ms) {
  long long length = static_cast<long long>(std::max(asked_ms, 0)) * ns_per_ms;
  if (rule_ == ClockRule::drawn) {
    // As a drawn console's sleep: skipped right after drawing, but never twice
    // in a row; else until the hint, or the tick count's next step.
    const bool drew = drew_ && !skipped_last_;
    skipped_last_ = drew;
    long long until = hint_ns_;
    if (wait_ns_ >= 0 && (until < 0 || wait_ns_ < until)) until = wait_ns_;
    const long long quiet = until < 0 ? -1 : std::max(until - ns_, 0LL);
    length = sleep_length_ns(asked_ms, drew, waits_, day_ns_, quiet,
                             static_cast<long long>(std::max(tick_step_ms, 0)) * ns_per_ms);
  }
  drew_ = false;
  hint_ns_ = -1;
  waits_ = false;
  wait_ns_ = -1;
  predicted_ns_ = ns_ + length;
  return floor_div(predicted_ns_, ns_per_slot);
}

std::int64_t ReplayClock::predict_beep(int duration_ms) {
  predicted_ns_ = ns_ + static_cast<long long>(std::max(duration_ms, 0)) * ns_per_ms;
  return floor_div(predicted_ns_, ns_per_slot);
}

void ReplayClock::settle(std::int64_t slot) {
  slot = std::clamp<std::int64_t>(slot, -farthest_slot, farthest_slot);
  // Right: the clock goes on from the prediction. Wrong: from the slot's start,
  // and as little after it as a drawn console wakes after a step.
  if (slot == floor_div(predicted_ns_, ns_per_slot))
    ns_ = predicted_ns_;
  else
    ns_ = slot * ns_per_slot + tick_wake_margin_ns;
  predicted_ns_ = ns_;
  moved();
}

}  // namespace vornakel
