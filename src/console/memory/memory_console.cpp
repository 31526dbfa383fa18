/*
 * Replays a keystroke script against a clock that is only a counter, elapsed_ms_, moved forward by
 * sleeps and beeps. Each scripted key holds an absolute due time; polls and reads compare the key
 * at next_key_ with the counter, so a program that polls without sleeping or beeping never sees a
 * later key. The overrides for cursor and keyboard mode log the call, then leave the work to
 * GridConsole. Drawing, wait hints and Escapes feed sleep_rule_ throughout, but it decides the
 * length of a sleep only after wait_as_terminal.
 */
#include "console/memory/memory_console.h"

#include <algorithm>

#include "console/code_page.h"

namespace vornakel {

namespace {
constexpr long ms_per_day = 24L * 3600 * 1000;
}  // namespace

MemoryConsole::MemoryConsole(int rows, int cols) : GridConsole(rows, cols) {}

// Sets the fields directly: nothing is logged, the sleep rule hears of no change, and the place is
// not checked against the grid.
void MemoryConsole::set_cursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

void MemoryConsole::set_cursor_record(const CursorInfo& info) { cursor_ = info; }

void MemoryConsole::set_time(int hours, int minutes, int seconds, int hundredths) {
  const long at = ((hours * 60L + minutes) * 60L + seconds) * 1000L + hundredths * 10L;
  // The given time holds at the present virtual moment. The second modulo keeps the start
  // positive: 00:00:01 set after 5000 ms gives -4000, stored as 86396000, and time_now adds the
  // 5000 back and wraps to 1000.
  start_of_day_ms_ = ((at - elapsed_ms_) % ms_per_day + ms_per_day) % ms_per_day;
}

TimeOfDay MemoryConsole::time_now() const {
  const long ms = (start_of_day_ms_ + elapsed_ms_) % ms_per_day;
  TimeOfDay t;
  t.hours = static_cast<int>(ms / 3600000);
  t.minutes = static_cast<int>(ms / 60000 % 60);
  t.seconds = static_cast<int>(ms / 1000 % 60);
  t.hundredths = static_cast<int>(ms / 10 % 100);
  return t;
}

void MemoryConsole::add_key(std::uint8_t ch, std::uint8_t scan, long delay_ms) {
  // Delays add up to absolute times: 100 and then 50 fall due at 100 and 150, however late the
  // program reads the first.
  const long base = script_.empty() ? 0 : script_.back().at_ms;
  script_.push_back(ScriptedKey{KeyStroke{ch, scan}, false, base + delay_ms});
}

void MemoryConsole::wait_as_terminal(int escape_delay_ms) {
  waits_as_terminal_ = true;
  escape_delay_ms_ = std::max(escape_delay_ms, 0);
}

void MemoryConsole::add_lone_escape(long delay_ms) {
  const long base = script_.empty() ? 0 : script_.back().at_ms;
  lone_escape_typed_ms_ = base + delay_ms;
  // The escape delay is fixed here, so wait_as_terminal must come first. With the previous key at
  // 200, a delay of 50 and an escape delay of 25, the Escape is typed at 250 and whole at 275,
  // from which the next key counts.
  add_key(27, 0x01, delay_ms + (waits_as_terminal_ ? escape_delay_ms_ : 0));
}

void MemoryConsole::add_text(const std::string& text, long delay_ms) {
  for (const char c : text) add_char(static_cast<std::uint8_t>(c), delay_ms);
}

void MemoryConsole::add_failed_read(long delay_ms) {
  // The zero key only holds the place: polls report it as waiting, and the read that fails uses it
  // up.
  add_key(0, 0, delay_ms);
  script_.back().fails = true;
}

std::string MemoryConsole::text_at(int row, int col, int count) const {
  std::string out;
  for (int c = col; c < col + count && c < grid_.cols(); ++c)
    append_utf8(out, cp437_to_unicode(grid_.at(row, c).ch));
  return out;
}

std::string MemoryConsole::row_text(int row) const { return text_at(row, 0, grid_.cols()); }

std::string MemoryConsole::screen_text() const {
  std::string out;
  for (int r = 0; r < grid_.rows(); ++r) out += row_text(r) + "\n";
  return out;
}

std::vector<ConsoleEvent> MemoryConsole::events(ConsoleEvent::Kind kind) const {
  std::vector<ConsoleEvent> out;
  for (const ConsoleEvent& e : log_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

void MemoryConsole::record(ConsoleEvent event) {
  // Sleeps and beeps are recorded before the clock moves, so their stamp is the time they began.
  event.at_ms = elapsed_ms_;
  log_.push_back(event);
}

void MemoryConsole::set_cursor_pos(int row, int col) {
  record({ConsoleEvent::set_cursor_pos, row, col});
  GridConsole::set_cursor_pos(row, col);
}

CursorInfo MemoryConsole::get_cursor_type() {
  record({ConsoleEvent::get_cursor_type});
  return GridConsole::get_cursor_type();
}

void MemoryConsole::set_cursor_type(const CursorInfo& info) {
  ConsoleEvent e{ConsoleEvent::set_cursor_type};
  e.cursor = info;
  record(e);
  GridConsole::set_cursor_type(info);
}

void MemoryConsole::cells_written(CellGrid::Span span) {
  // A write that reached no cell still counts as a call, but not as drawing.
  if (span.count > 0) sleep_rule_.drew();
  ++write_calls_;
  chars_written_ += span.count;
}

bool MemoryConsole::key_peek() {
  if (next_key_ < script_.size()) return script_[next_key_].at_ms <= elapsed_ms_;
  if (!escape_when_done_ && !sleep_rule_.ending()) return false;
  // Right after an Escape has been taken one poll finds nothing, so that a loop
  // that reads until the keyboard is empty ends too.
  if (escape_just_taken_) {
    escape_just_taken_ = false;
    return false;
  }
  return true;
}

bool MemoryConsole::key_read(KeyStroke& key) {
  if (next_key_ >= script_.size() || script_[next_key_].at_ms > elapsed_ms_) {
    // Reads ignore escape_just_taken_, so a program that reads without polling gets an Escape each
    // time.
    if (next_key_ >= script_.size() && (escape_when_done_ || sleep_rule_.ending())) {
      key = KeyStroke{27, 1};
      escape_just_taken_ = true;
      record({ConsoleEvent::key_read, 27, 1});
      return true;
    }
    // Nothing waits: a real console would block here, so the read fails.
    record({ConsoleEvent::key_read, -1, -1});
    return false;
  }
  const ScriptedKey& k = script_[next_key_++];
  if (k.fails) {
    record({ConsoleEvent::key_read, -1, -1});
    return false;
  }
  key = k.key;
  record({ConsoleEvent::key_read, key.ch, key.scan});
  if (waits_as_terminal_ && key.ch == 27) {
    // The terminal reads nothing after an Escape: the script is over, unless
    // the program says it threw the Escape away.
    sleep_rule_.program_ending();
    // next_key_ is already past the Escape. For an Escape at index 2 of 5 keys, 3 is kept and
    // next_key_ becomes 5, which sends polls to the made-up Escapes.
    resume_key_ = next_key_;
    next_key_ = script_.size();
    escape_just_taken_ = true;
  }
  return true;
}

void MemoryConsole::escape_discarded() {
  // Without an Escape taken from the script, resume_key_ is stale and would replay keys. Due times
  // stay as they were, so keys that fell due meanwhile are ready at once.
  if (!waits_as_terminal_ || !sleep_rule_.ending()) return;
  sleep_rule_.program_goes_on();
  next_key_ = resume_key_;
  escape_just_taken_ = false;
}

bool MemoryConsole::get_keyboard_mode(std::uint16_t& mask) {
  record({ConsoleEvent::get_keyboard_mode});
  // When the mode is unreadable the call is still logged, and `mask` is left untouched.
  return mode_readable_ && GridConsole::get_keyboard_mode(mask);
}

void MemoryConsole::set_keyboard_mode(std::uint16_t mask) {
  record({ConsoleEvent::set_keyboard_mode, mask});
  GridConsole::set_keyboard_mode(mask);
}

void MemoryConsole::sleep_ms(int ms) {
  if (ms < 0) ms = 0;
  pass_time(waits_as_terminal_ ? static_cast<int>(terminal_sleep_ms(ms)) : ms);
}

long MemoryConsole::terminal_sleep_ms(int ms) {
  const long long now_ns = elapsed_ms_ * 1'000'000LL;
  const long long wall_ns = ((start_of_day_ms_ + elapsed_ms_) % ms_per_day) * 1'000'000LL;
  const long long length_ns =
      sleep_rule_.next_sleep_ns(ms, now_ns, wall_ns, console_tick_step_ms() * 1'000'000LL);
  // Whole milliseconds, rounded down: the virtual clock steps exactly, so the
  // margin a real clock needs after a step would only make the wake-up late.
  long length = static_cast<long>(length_ns / 1'000'000);
  // A key that becomes whole meanwhile ends the sleep then, unless one waits
  // already (nobody reads during such a sleep) or the program is ending.
  const bool waiting = next_key_ < script_.size() && script_[next_key_].at_ms <= elapsed_ms_;
  // At 1000 with the next key due at 1020, a sleep of 55 is cut to 20.
  if (!sleep_rule_.ending() && !waiting && next_key_ < script_.size())
    length = std::min(length, script_[next_key_].at_ms - elapsed_ms_);
  return length;
}

void MemoryConsole::pass_time(int ms) {
  ++sleep_calls_;
  // Sleeps of 10 and 20 in a row become one event with a = 30 and b = 2, stamped at the first.
  // Polls and cell writes are not logged, so they do not break the run.
  if (!log_.empty() && log_.back().kind == ConsoleEvent::sleep) {
    log_.back().a += ms;
    log_.back().b += 1;
  } else {
    record({ConsoleEvent::sleep, ms, 1});
  }
  elapsed_ms_ += ms;
}

void MemoryConsole::wait_for_key(const TimeOfDay* until) {
  const long long now_ns = elapsed_ms_ * 1'000'000LL;
  if (until == nullptr) {
    sleep_rule_.waits_until(no_deadline);
    return;
  }
  const long long day_ns = ((start_of_day_ms_ + elapsed_ms_) % ms_per_day) * 1'000'000LL;
  // The sleep rule counts in virtual time, so the time of day becomes a distance from now, added
  // to the clock.
  sleep_rule_.waits_until(now_ns + ns_until_time_of_day(day_ns, hundredths_of_day(*until)));
}

void MemoryConsole::quiet_until(const TimeOfDay& t) {
  last_quiet_hint_ = hundredths_of_day(t);
  const long long day_ns = ((start_of_day_ms_ + elapsed_ms_) % ms_per_day) * 1'000'000LL;
  sleep_rule_.quiet_until(elapsed_ms_ * 1'000'000LL +
                          ns_until_time_of_day(day_ns, last_quiet_hint_));
}

void MemoryConsole::beep(int frequency_hz, int duration_ms) {
  record({ConsoleEvent::beep, frequency_hz, duration_ms});
  // A negative duration is logged as given but cannot turn the clock back.
  long hold = std::max(duration_ms, 0);
  // The terminal holds the caller for the whole tone (an Escape typed meanwhile
  // may yet be thrown away), and not at all once the program is ending.
  if (waits_as_terminal_ && sleep_rule_.ending()) hold = 0;
  elapsed_ms_ += hold;
}

void MemoryConsole::resize_window(long at_ms, int rows, int cols) {
  window_changes_.push_back(WindowChange{at_ms, rows, cols});
}

void MemoryConsole::window_size(int& rows, int& cols) {
  rows = grid_.rows();
  cols = grid_.cols();
  for (const WindowChange& change : window_changes_) {
    // Stopping at the first later change relies on resize_window being called in time order; the
    // last change already due wins.
    if (change.at_ms > elapsed_ms_) break;
    rows = change.rows;
    cols = change.cols;
  }
}

void MemoryConsole::fit_to_window() {
  int rows = 0;
  int cols = 0;
  window_size(rows, cols);
  if (rows == grid_.rows() && cols == grid_.cols()) return;
  resize_grid(rows, cols);
}

}  // namespace vornakel
