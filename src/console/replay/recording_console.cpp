/*
 * Stands between the game and the console that plays, passes output straight on, and answers
 * questions about time, keys, mouse and window from a copy taken at the last wake-up. wake()
 * refreshes that copy after sleep_ms() and beep(); while a game is recorded it hands over to
 * note_wake(), which compares the time with the slot predicted before the wait and stores records
 * for what a replay could not work out itself. begin() starts a recording and end() hands it over.
 * The order predict, wait, wake must hold, since note_wake() judges the wait by predicted_.
 */
#include "console/replay/recording_console.h"

#include <limits>

namespace vornakel {

RecordingConsole::RecordingConsole(ConsoleBackend& inner, ClockRule rule)
    : inner_(inner), rule_(rule) {
  // Every input one wake-up can take in: the keys' room, a key's start, presses, a place.
  inputs_.reserve(replay_key_queue + 3);
  set_slot(slot_of_day(inner_.time_of_day()));
  inner_.window_size(window_rows_, window_cols_);
  // The slot and the window size are set first because wake() compares new readings with both. No
  // game is recorded yet, so this takes in what waits without noting it.
  wake();
}

void RecordingConsole::begin() {
  // Counted from the start's own midnight, so the file holds a time of day.
  set_slot(slot_of_day(time_of_slot(slot_)));
  start_ = ReplayConsoleStart{};
  start_.rows = inner_.rows();
  start_.cols = inner_.cols();
  start_.window_rows = window_rows_;
  start_.window_cols = window_cols_;
  inner_.get_cursor_pos(start_.cursor_row, start_.cursor_col);
  start_.cursor = inner_.get_cursor_type();
  start_.keyboard_mode_readable = inner_.get_keyboard_mode(start_.keyboard_mode);
  start_.start_slot = slot_;
  start_.mouse_open = mouse_on_;
  start_.mouse_withheld = inner_.mouse_withheld();
  // mouse_close() leaves mouse_seen_ as it was, so the position counts here just when the mouse is
  // open.
  start_.mouse_seen = mouse_on_ && mouse_seen_;
  start_.mouse_row = start_.mouse_seen ? mouse_row_ : 0;
  start_.mouse_col = start_.mouse_seen ? mouse_col_ : 0;
  // From here on recording() is true, as it asks whether clock_ holds a value.
  clock_.emplace(rule_, slot_, start_.rows, start_.cols);
  kept_ = true;
  records_.clear();
  records_.reserve(replay_records_ready);
  wakes_ = 0;
  last_wake_ = 0;
  // Wake 0 stands in for a last event at the start slot, so the first real input is measured from
  // there and the run of wakes at that time begins at one.
  last_slot_ = previous_slot_ = run_slot_ = slot_;
  run_length_ = 1;
  // What waits already is there at wake 0.
  for (std::size_t i = 0; i < key_count_; ++i) {
    const QueuedKey& k = keys_[(key_first_ + i) % replay_key_queue];
    ReplayInput in;
    in.kind = k.failed ? ReplayInput::Kind::failed_read : ReplayInput::Kind::key;
    in.key = k.key;
    // Slot and wake equal those of the last event here, so the input gets zero slots and zero
    // wakes to pass.
    add_input(in, slot_, false);
  }
  if (presses_ != 0) {
    ReplayInput in;
    in.kind = ReplayInput::Kind::mouse_presses;
    in.presses = presses_;
    add_input(in, slot_, false);
  }
  if (coming_) {
    ReplayInput in;
    in.kind = ReplayInput::Kind::key_coming;
    in.coming = true;
    add_input(in, slot_, false);
  }
}

bool RecordingConsole::end(ReplayConsoleStart& start, std::uint32_t& wakes,
                           std::vector<ReplayRecord>& records) {
  // Worked out before clock_.reset() below, which makes recording() false. A changed console size
  // spoils the recording, since the start holds one size for the whole game.
  const bool kept =
      recording() && kept_ && inner_.rows() == start_.rows && inner_.cols() == start_.cols;
  start = start_;
  wakes = wakes_;
  records = std::move(records_);
  records_.clear();
  clock_.reset();
  return kept;
}

bool RecordingConsole::so_far(ReplayConsoleStart& start, std::uint32_t& wakes,
                              std::vector<ReplayRecord>& records) const {
  if (!recording() || !kept_) return false;
  start = start_;
  wakes = wakes_;
  records = records_;
  return true;
}

// Drops the events and gives their memory back, but leaves clock_ in place: recording() stays
// true, waits are still predicted, and add() ignores whatever comes until end() answers false.
void RecordingConsole::abandon() {
  kept_ = false;
  records_.clear();
  records_.shrink_to_fit();
}

void RecordingConsole::add(const ReplayRecord& record) {
  if (!kept_) return;
  // A full recording is given up whole, not cut off at the limit.
  if (records_.size() >= replay_max_records) {
    abandon();
    return;
  }
  records_.push_back(record);
}

// An input placed by time: at the wake whose wait it cut short, or else after
// the wakes at this time since the last event (none when that was at this wake).
void RecordingConsole::add_input(const ReplayInput& input, std::int64_t slot, bool cut_short) {
  ReplayRecord r;
  r.kind = ReplayRecord::Kind::input;
  r.input = input;
  // Never negative in a kept recording: when the clock goes back, note_wake() first writes a wake
  // event, which moves last_slot_ to the earlier time.
  r.slots_after = static_cast<std::uint32_t>(slot - last_slot_);
  r.cut_short = cut_short;
  // Say the last event was at slot 100, two wakes followed at 102, and a key comes at a third wake
  // there: slots_after is 2 and wakes_to_pass is 2. note_wake() extends the run after placing
  // inputs, so the current wake is not counted. A second input at the same wake gets 0.
  r.wakes_to_pass = last_wake_ == wakes_ ? 0 : (slot == run_slot_ ? run_length_ : 0);
  add(r);
  last_wake_ = wakes_;
  last_slot_ = slot;
}

void RecordingConsole::set_slot(std::int64_t slot) {
  if (slot == slot_) return;  // told_ is slot_'s time already (at 0 too: midnight)
  slot_ = slot;
  told_ = time_of_slot(slot_);
}

void RecordingConsole::wake() {
  // The time of day starts again at midnight while slot_ counts on, so the new reading is placed
  // by the slot before it.
  set_slot(slot_near(slot_of_day(inner_.time_of_day()), slot_));
  std::vector<ReplayInput>& inputs = inputs_;
  inputs.clear();
  // With the ring full, further keys stay in the inner console until a later wake-up finds room.
  // The ring wraps: with key_first_ at 60 and six keys waiting, the next goes to index 66 % 64 =
  // 2.
  while (key_count_ < replay_key_queue && inner_.key_peek()) {
    QueuedKey& k = keys_[(key_first_ + key_count_) % replay_key_queue];
    ++key_count_;
    k = QueuedKey{};
    k.failed = !inner_.key_read(k.key);
    // A failed read may have left something in the key; clearing it keeps that out of the
    // recording.
    if (k.failed) k.key = KeyStroke{};
    ReplayInput in;
    in.kind = k.failed ? ReplayInput::Kind::failed_read : ReplayInput::Kind::key;
    in.key = k.key;
    inputs.push_back(in);
  }
  // Behind the whole keys taken in: one begun and not whole yet.
  if (inner_.key_coming() != coming_) {
    coming_ = !coming_;
    ReplayInput in;
    in.kind = ReplayInput::Kind::key_coming;
    in.coming = coming_;
    inputs.push_back(in);
  }
  if (mouse_on_) {
    const int presses = inner_.mouse_presses() & 0x7;
    if (presses != 0) {
      // Presses add up until the game asks for them, while the record below holds just those new
      // at this wake-up.
      presses_ |= presses;
      ReplayInput in;
      in.kind = ReplayInput::Kind::mouse_presses;
      in.presses = presses;
      inputs.push_back(in);
    }
    int row = 0;
    int col = 0;
    const bool seen = inner_.mouse_position(row, col);
    // One fixed place for an unseen pointer, so that leftover coordinates do not count as
    // movement.
    if (!seen) row = col = 0;
    if (seen != mouse_seen_ || row != mouse_row_ || col != mouse_col_) {
      mouse_seen_ = seen;
      mouse_row_ = row;
      mouse_col_ = col;
      ReplayInput in;
      in.kind = ReplayInput::Kind::mouse_position;
      in.seen = seen;
      in.row = row;
      in.col = col;
      inputs.push_back(in);
    }
  }
  int rows = 0;
  int cols = 0;
  inner_.window_size(rows, cols);
  const bool window_changed = rows != window_rows_ || cols != window_cols_;
  window_rows_ = rows;
  window_cols_ = cols;
  if (recording()) note_wake(window_changed);
}

void RecordingConsole::note_wake(bool window_changed) {
  const std::vector<ReplayInput>& inputs = inputs_;
  // Noting goes on after this, so the counters and the clock stay in step although no record is
  // kept.
  if (wakes_ >= replay_max_wakes) abandon();
  ++wakes_;
  const std::int64_t now = slot_;
  // What a replay takes this wake's time to be when no wake event says
  // otherwise: the first input's when one came before the predicted end
  // (it ended the wait), else the prediction.
  const std::int64_t implied = !inputs.empty() && now < predicted_ ? now : predicted_;
  // A clock that went back needs an event too, so that inputs are only ever
  // placed forward from the last event, over wakes whose times only rise.
  const std::int64_t offset = now - predicted_;
  if (offset < std::numeric_limits<std::int32_t>::min() ||
      offset > std::numeric_limits<std::int32_t>::max())
    abandon();
  if (window_changed || away_ || implied != now || now < previous_slot_) {
    ReplayRecord r;
    r.kind = ReplayRecord::Kind::wake;
    r.wakes_after = wakes_ - last_wake_;
    // An event written for a window change or an absence alone may have come on time; it then
    // carries no time of its own.
    r.has_time = now != predicted_;
    r.slot_offset = static_cast<std::int32_t>(offset);
    r.has_window = window_changed;
    r.window_rows = window_rows_;
    r.window_cols = window_cols_;
    r.away = away_;
    add(r);
    last_wake_ = wakes_;
    last_slot_ = now;
  }
  away_ = false;
  clock_->settle(now);
  // Only the first input can have cut the wait short; the others came with it.
  bool first = last_wake_ != wakes_;
  for (const ReplayInput& in : inputs) {
    add_input(in, now, first && now < predicted_);
    first = false;
  }
  // After an event the run starts afresh, with the event's own wake as its first.
  if (last_wake_ == wakes_) {
    run_slot_ = now;
    run_length_ = 1;
  } else if (now == run_slot_) {
    ++run_length_;
  } else {
    run_slot_ = now;
    run_length_ = 1;
  }
  previous_slot_ = now;
}

void RecordingConsole::window_size(int& rows, int& cols) {
  rows = window_rows_;
  cols = window_cols_;
}

void RecordingConsole::fit_to_window() { inner_.fit_to_window(); }

void RecordingConsole::set_cursor_pos(int row, int col) {
  inner_.set_cursor_pos(row, col);
  if (recording()) clock_->note_cursor_pos(row, col);
}

void RecordingConsole::set_cursor_type(const CursorInfo& info) {
  inner_.set_cursor_type(info);
  if (recording()) clock_->note_cursor_type(info);
}

void RecordingConsole::write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                                        std::uint8_t attr) {
  inner_.write_chars_attr(chars, count, row, col, attr);
  if (recording()) clock_->note_write(row, col, count);
}

void RecordingConsole::write_chars(const std::uint8_t* chars, int count, int row, int col) {
  inner_.write_chars(chars, count, row, col);
  if (recording()) clock_->note_write(row, col, count);
}

void RecordingConsole::write_cells(const std::uint8_t* cells, int byte_count, int row, int col) {
  inner_.write_cells(cells, byte_count, row, col);
  // A cell takes two bytes, so 160 bytes are noted as 80 cells.
  if (recording()) clock_->note_write(row, col, byte_count / 2);
}

bool RecordingConsole::key_read(KeyStroke& key) {
  if (key_count_ == 0) return false;
  const QueuedKey k = keys_[key_first_];
  // A failed read uses up its place in the ring too, so the game meets the failure once, in its
  // turn among the keys.
  key_first_ = (key_first_ + 1) % replay_key_queue;
  --key_count_;
  if (k.failed) return false;
  key = k.key;
  return true;
}

void RecordingConsole::sleep_ms(int ms) {
  // The prediction must come before the wait, and wake() after it, where note_wake() compares the
  // two.
  if (recording()) predicted_ = clock_->predict_sleep(ms, console_tick_step_ms());
  inner_.sleep_ms(ms);
  wake();
}

void RecordingConsole::quiet_until(const TimeOfDay& t) {
  inner_.quiet_until(t);
  if (recording()) clock_->note_quiet_until(t);
}

// No wake() follows, so the time and inputs the game sees stay as they were.
void RecordingConsole::wait_for_key(const TimeOfDay* until) {
  inner_.wait_for_key(until);
  if (recording()) clock_->note_wait_for_key(until);
}

void RecordingConsole::beep(int frequency_hz, int duration_ms) {
  if (recording()) predicted_ = clock_->predict_beep(duration_ms);
  inner_.beep(frequency_hz, duration_ms);
  wake();
}

bool RecordingConsole::mouse_open() {
  mouse_on_ = inner_.mouse_open();
  // The pointer starts as unseen at 0, 0, so the next wake-up notes a position if the console has
  // one.
  presses_ = 0;
  mouse_seen_ = false;
  mouse_row_ = mouse_col_ = 0;
  return mouse_on_;
}

void RecordingConsole::mouse_close() {
  inner_.mouse_close();
  mouse_on_ = false;
  presses_ = 0;
}

int RecordingConsole::mouse_presses() {
  const int presses = presses_;
  // Asking clears the presses, so each is reported to the game once.
  presses_ = 0;
  return presses;
}

bool RecordingConsole::mouse_withheld() {
  return recording() ? start_.mouse_withheld : inner_.mouse_withheld();
}

bool RecordingConsole::mouse_position(int& row, int& col) {
  row = mouse_row_;
  col = mouse_col_;
  return mouse_seen_;
}

}  // namespace vornakel
