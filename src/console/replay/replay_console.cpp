/*
 * Plays recorded events back to a game through the console calls the game makes. Waits drive it: a
 * sleep or beep gets a predicted end from the clock, and the wake that follows corrects that time
 * from the next record, hands out the inputs due and lets the viewer hold the pace. Key reads and
 * mouse queries then only look at what the wakes have left. Writes and cursor changes are told to
 * the clock as well as the grid, because its predictions depend on them. Before begin() a wait
 * moves time and tells no events.
 */
#include "console/replay/replay_console.h"

#include <algorithm>

#include "console/replay/recording_console.h"

namespace vornakel {

ReplayConsole::ReplayConsole(const ReplayHeader& header, const ReplayEvents& events)
    : GridConsole(header.console.rows, header.console.cols),
      header_(header),
      clock_(header.clock_rule, header.console.start_slot, header.console.rows,
             header.console.cols),
      reader_(events),
      records_(events.records) {
  begin_state();
}

// The console's own state as at the recording's start.
void ReplayConsole::begin_state() {
  const ReplayConsoleStart& c = header_.console;
  // A new clock also forgets drawing and waits from before begin(), which would otherwise change
  // the first predictions.
  clock_ = ReplayClock(header_.clock_rule, c.start_slot, c.rows, c.cols);
  last_slot_ = c.start_slot;
  cursor_row_ = c.cursor_row;
  cursor_col_ = c.cursor_col;
  cursor_ = c.cursor;
  keyboard_mode_readable_ = c.keyboard_mode_readable;
  keyboard_mode_ = c.keyboard_mode;
  window_rows_ = c.window_rows;
  window_cols_ = c.window_cols;
  mouse_on_ = c.mouse_open;
  mouse_seen_ = c.mouse_seen;
  mouse_row_ = c.mouse_row;
  mouse_col_ = c.mouse_col;
  presses_ = 0;
  coming_ = false;
}

void ReplayConsole::begin() {
  if (begun_) return;
  begun_ = true;
  begin_state();
  cursor_changed();
  load_next();
  // Wake 0: what waited when the game started.
  give_inputs(last_slot_, false);
}

void ReplayConsole::load_next() {
  have_next_ = reader_.next(next_);
  // Only an input that did not cut its wait short has wakes to let pass; give_inputs counts them
  // down.
  to_pass_ = have_next_ && next_.kind == ReplayRecord::Kind::input && !next_.cut_short
                 ? next_.wakes_to_pass
                 : 0;
}

bool ReplayConsole::as_recorded() const {
  // Running out of records is not enough: the number taken must match the file's, and the wakes
  // must match the header's.
  return begun_ && !out_of_step_ && !stopped_ && !have_next_ && reader_.taken() == records_ &&
         wake_ == header_.wakes;
}

void ReplayConsole::wake(std::int64_t predicted) {
  if (!begun_) {
    // A wait before the game (there is none in the game's opening): time only.
    clock_.settle(predicted);
    return;
  }
  ++wake_;
  if (wake_ > header_.wakes) {
    // Waits the recording does not have: the game is made to end.
    stop();
    // Time still moves on after the stop, so the game's clock does not freeze while it winds up.
    clock_.settle(predicted);
    return;
  }
  std::int64_t now = predicted;
  bool wake_event = false;
  if (have_next_ && next_.kind == ReplayRecord::Kind::wake) {
    // Distances count from the last event told: after one at wake 10, wakes_after 3 leaves wakes
    // 11 and 12 alone and applies at 13.
    if (last_wake_ + next_.wakes_after <= wake_) {
      // A wake event behind its wake (inputs held it up) is not where it was recorded.
      if (last_wake_ + next_.wakes_after < wake_) out_of_step_ = true;
      wake_event = true;
      if (next_.has_time) now = predicted + next_.slot_offset;
      if (next_.has_window) {
        window_rows_ = next_.window_rows;
        window_cols_ = next_.window_cols;
      }
      // Inside the wait, at the time before it ended, as the recording's console ran them.
      if (next_.away) {
        if (away_hook_ != nullptr) away_hook_();
        if (back_hook_ != nullptr) back_hook_();
      }
    }
  } else if (have_next_ && next_.cut_short) {
    // An input that came before the predicted end ended the wait.
    const std::int64_t at = last_slot_ + next_.slots_after;
    // With the last event at slot 100 and slots_after 4, a wait predicted to end in 110 ends in
    // 104. An input at or after the prediction changes nothing here.
    if (at < predicted) now = at;
  }
  clock_.settle(now);
  if (wake_event) {
    // Done after settling, since the next record's slots_after counts from the slot the clock
    // really reached.
    last_wake_ = wake_;
    last_slot_ = clock_.slot();
    load_next();
  }
  // Inputs come before the viewer's pause, because a viewer that stops makes stop() clear the
  // queued keys.
  give_inputs(clock_.slot(), clock_.slot() < predicted);
  if (viewer_ != nullptr && !viewer_->wait_until(clock_.ns())) stop();
}

void ReplayConsole::give_inputs(std::int64_t now, bool cut_short) {
  while (have_next_ && next_.kind == ReplayRecord::Kind::input) {
    const std::int64_t at = last_slot_ + next_.slots_after;
    if (at > now) return;
    // It comes with a later wait that it cuts short.
    if (at == now && next_.cut_short && (!cut_short || last_wake_ == wake_)) return;
    // With wakes_to_pass 2, two calls at this slot return without the input and the third gives
    // it.
    if (at == now && !next_.cut_short && to_pass_ > 0) {
      --to_pass_;  // one of the wakes at its time that come before it
      return;
    }
    const bool is_key = next_.input.kind == ReplayInput::Kind::key ||
                        next_.input.kind == ReplayInput::Kind::failed_read;
    // Records are told strictly in order, so a key held back by a full queue also holds back
    // everything behind it, mouse events included. If its slot passes meanwhile, the replay counts
    // as out of step.
    if (is_key && keys_.size() >= replay_key_queue) return;  // as the recording's queue
    // An input whose time has passed unnoticed is not where it was recorded.
    if (at < now) out_of_step_ = true;
    give(next_.input);
    last_wake_ = wake_;
    last_slot_ = now;
    load_next();
  }
}

void ReplayConsole::give(const ReplayInput& in) {
  switch (in.kind) {
    case ReplayInput::Kind::key:
      keys_.push_back(QueuedKey{in.key, false});
      break;
    case ReplayInput::Kind::failed_read:
      // A failed read takes a place in the queue, so that it happens in its turn among the keys.
      keys_.push_back(QueuedKey{KeyStroke{}, true});
      break;
    case ReplayInput::Kind::mouse_presses:
      // Presses gather over several events until mouse_presses() collects and clears them.
      presses_ |= in.presses;
      break;
    case ReplayInput::Kind::key_coming:
      coming_ = in.coming;
      break;
    case ReplayInput::Kind::mouse_position:
      mouse_seen_ = in.seen;
      mouse_row_ = in.seen ? in.row : 0;
      mouse_col_ = in.seen ? in.col : 0;
      break;
  }
}

void ReplayConsole::show_on(ConsoleBackend& screen, ReplayViewer& viewer) {
  screen_ = &screen;
  viewer_ = &viewer;
  cells_written(CellGrid::Span{0, grid_.rows() * grid_.cols()});
  cursor_changed();
}

void ReplayConsole::stop_showing() {
  screen_ = nullptr;
  viewer_ = nullptr;
}

void ReplayConsole::cover(int row, int col, int count) {
  // Shows the earlier covered cells again first; only one run can be covered at a time.
  uncover();
  cover_row_ = row;
  cover_col_ = col;
  cover_count_ = count;
}

void ReplayConsole::uncover() {
  const int row = cover_row_;
  // Cleared before drawing, or show_run would still leave these cells out.
  cover_row_ = -1;
  if (row >= 0) show_run(row, cover_col_, cover_count_);
}

void ReplayConsole::stop() {
  stop_showing();
  stopped_ = true;
  keys_.clear();
}

void ReplayConsole::cells_written(CellGrid::Span span) {
  if (screen_ == nullptr || span.count <= 0) return;
  const int cols = grid_.cols();
  for (int i = span.first; i < span.first + span.count;) {
    const int col = i % cols;
    // Cuts the span at row ends: with 80 columns, 100 cells from index 70 become runs of 10, 80
    // and 10.
    const int run = std::min(span.first + span.count - i, cols - col);
    show_run(i / cols, col, run);
    i += run;
  }
}

void ReplayConsole::show_run(int row, int col, int count) {
  if (screen_ == nullptr || row < 0 || row >= std::min(grid_.rows(), screen_->rows())) return;
  const int end = std::min({col + count, grid_.cols(), screen_->cols()});
  // With columns 10 to 14 covered, a run over 0 to 79 is shown as 0 to 9 and 15 to 79. Neither
  // part overlaps the cover, so the calls go no deeper, and an empty or negative part ends at the
  // check below.
  if (row == cover_row_ && col < cover_col_ + cover_count_ && end > cover_col_) {
    // Around the covered cells.
    show_run(row, col, cover_col_ - col);
    show_run(row, cover_col_ + cover_count_, end - cover_col_ - cover_count_);
    return;
  }
  if (col < 0 || col >= end) return;
  // Two bytes a cell, so the grid may be no wider than replay_max_side.
  std::uint8_t cells[2 * replay_max_side];
  const int n = end - col;
  grid_.read_cells(cells, n * 2, row, col);
  screen_->write_cells(cells, n * 2, row, col);
}

void ReplayConsole::window_size(int& rows, int& cols) {
  rows = window_rows_;
  cols = window_cols_;
}

void ReplayConsole::cursor_changed() {
  if (screen_ == nullptr) return;
  screen_->set_cursor_type(cursor_);
  // On a smaller screen a cursor outside it is not moved there.
  if (cursor_row_ < screen_->rows() && cursor_col_ < screen_->cols())
    screen_->set_cursor_pos(cursor_row_, cursor_col_);
}

void ReplayConsole::set_cursor_pos(int row, int col) {
  clock_.note_cursor_pos(row, col);
  GridConsole::set_cursor_pos(row, col);
}

void ReplayConsole::set_cursor_type(const CursorInfo& info) {
  clock_.note_cursor_type(info);
  GridConsole::set_cursor_type(info);
}

void ReplayConsole::write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                                     std::uint8_t attr) {
  clock_.note_write(row, col, count);
  GridConsole::write_chars_attr(chars, count, row, col, attr);
}

void ReplayConsole::write_chars(const std::uint8_t* chars, int count, int row, int col) {
  clock_.note_write(row, col, count);
  GridConsole::write_chars(chars, count, row, col);
}

void ReplayConsole::write_cells(const std::uint8_t* cells, int byte_count, int row, int col) {
  // The clock counts cells, and each takes two bytes here.
  clock_.note_write(row, col, byte_count / 2);
  GridConsole::write_cells(cells, byte_count, row, col);
}

bool ReplayConsole::key_peek() {
  if (!stopped_) return !keys_.empty();
  // Stopped: every poll finds Escape, but the one right after an Escape was
  // taken, so that loops which empty the keyboard end too.
  if (escape_just_taken_) {
    escape_just_taken_ = false;
    return false;
  }
  return true;
}

bool ReplayConsole::key_read(KeyStroke& key) {
  if (stopped_) {
    key = KeyStroke{27, 0x01};
    escape_just_taken_ = true;
    return true;
  }
  if (keys_.empty()) return false;
  const QueuedKey k = keys_.front();
  keys_.pop_front();
  // key_peek() did report this entry, yet the read fails and `key` stays as it was.
  if (k.failed) return false;
  key = k.key;
  return true;
}

bool ReplayConsole::get_keyboard_mode(std::uint16_t& mask) {
  // The mask is filled in even when the answer is false.
  mask = keyboard_mode_;
  return keyboard_mode_readable_;
}

// Each prediction uses up the drawing flag and the quiet hint, so it must be made just once a
// sleep.
void ReplayConsole::sleep_ms(int ms) { wake(clock_.predict_sleep(ms, console_tick_step_ms())); }

void ReplayConsole::beep(int frequency_hz, int duration_ms) {
  // The viewer hears of the beep first, since wake() may hold the game until its end.
  if (viewer_ != nullptr) viewer_->beep(frequency_hz, duration_ms);
  wake(clock_.predict_beep(duration_ms));
}

int ReplayConsole::mouse_presses() {
  const int presses = presses_;
  presses_ = 0;
  return presses;
}

bool ReplayConsole::mouse_position(int& row, int& col) {
  row = mouse_row_;
  col = mouse_col_;
  return mouse_seen_;
}

}  // namespace vornakel
