#pragma once
// The replaying console: it tells a game again what a recording console told
// it. Its clock moves only at waits, by the same rule and with the same
// predictions as the recording's (replay_clock.h), except where an event says
// otherwise; an input comes at the wake the recording placed it at and ends the
// wait early when it came before the predicted end. The console keeps its own
// grid of the recorded size, so what the game reads back is what it wrote, and
// may show it on another console (watching) at a pace a viewer sets.

#include <cstdint>
#include <deque>

#include "console/cell_grid.h"
#include "console/console.h"
#include "console/grid_console.h"
#include "console/replay/replay_clock.h"
#include "console/replay/replay_format.h"

namespace vornakel {

// Who watches a replay: the pace and the sound.
class ReplayViewer {
 public:
  virtual ~ReplayViewer() = default;
  // The replay's clock has come to `replay_ns` (from its start's midnight):
  // holds the game up until the pace reaches it; false when the viewer stops.
  virtual bool wait_until(long long replay_ns) = 0;
  // The game beeps.
  virtual void beep(int frequency_hz, int duration_ms) = 0;
};

class ReplayConsole : public GridConsole {
 public:
  // A console of `header`'s size that will tell the game `header`'s start and
  // `events` (of a checked file, which the caller keeps) again.
  ReplayConsole(const ReplayHeader& header, const ReplayEvents& events);

  // The game starts now (wake 0): the console stands as it stood at the
  // recording's start, whatever opening the console took before.
  void begin();

  // Shows the game from now on on `screen` (as much of it as fits) at
  // `viewer`'s pace; the screen gets the whole grid at once.
  void show_on(ConsoleBackend& screen, ReplayViewer& viewer);
  // Shows it no more.
  void stop_showing();
  // Leaves `count` cells from (row, col) of the screen to the viewer (for a
  // note), until uncover shows them again as the game has them.
  void cover(int row, int col, int count);
  void uncover();
  // What the program does when the player goes away and comes back (as the
  // recording program's console had them run): called at a wake event that
  // says so, before its time, as they were called inside the wait.
  void set_away_hooks(void (*away)(), void (*back)()) {
    away_hook_ = away;
    back_hook_ = back;
  }
  // The game is to end: every poll from now on finds Escape (as when a replay
  // runs out), and nothing is shown any more.
  void stop();

  // Every event was told, at the wake it was recorded at, and no more waits
  // came than were recorded: the game went exactly as recorded so far.
  bool as_recorded() const;
  std::uint32_t wakes() const { return wake_; }
  // The viewer stopped it, or the game waited more often than recorded.
  bool stopped() const { return stopped_; }
  bool ran_out() const { return wake_ > header_.wakes; }
  const CellGrid& grid() const { return grid_; }
  long long clock_ns() const { return clock_.ns(); }

  // --- ConsoleBackend: the video services as the grid's, the clock told -------
  void window_size(int& rows, int& cols) override;
  // The console keeps the recorded size.
  void fit_to_window() override {}
  void set_cursor_pos(int row, int col) override;
  void set_cursor_type(const CursorInfo& info) override;
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override;
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override;
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override;
  bool key_peek() override;
  bool key_read(KeyStroke& key) override;
  bool key_coming() override { return coming_; }
  bool get_keyboard_mode(std::uint16_t& mask) override;
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override { clock_.note_quiet_until(t); }
  void wait_for_key(const TimeOfDay* until) override { clock_.note_wait_for_key(until); }
  // The replay's keys are the game's own: there is nothing more to read on.
  void escape_discarded() override {}
  TimeOfDay time_of_day() override { return clock_.time_of_day(); }
  void beep(int frequency_hz, int duration_ms) override;
  // A replay reads and writes no files, so there is nothing to lock either.
  void files_lock() override {}
  void files_unlock() override {}
  void files_saved() override {}
  bool mouse_open() override { return mouse_on_; }
  void mouse_close() override {}
  int mouse_presses() override;
  bool mouse_position(int& row, int& col) override;
  bool mouse_withheld() override { return header_.console.mouse_withheld; }

 private:
  struct QueuedKey {
    KeyStroke key;
    bool failed;
  };
  // A wait predicted to end in `predicted` ends: its time, its events, the pace.
  void wake(std::int64_t predicted);
  // Gives the inputs placed at the time `now` of the wake now, whose wait was
  // `cut_short` (it ended before its predicted end).
  void give_inputs(std::int64_t now, bool cut_short);
  void give(const ReplayInput& input);
  void load_next();
  void begin_state();
  // Shows the cells of `span`, just written, on the screen.
  void cells_written(CellGrid::Span span) override;
  // Shows the cursor on the screen.
  void cursor_changed() override;
  // Shows `count` cells of `row` from `col`, as far as the screen has room and
  // the viewer has not covered them.
  void show_run(int row, int col, int count);

  ReplayHeader header_;
  ReplayClock clock_;
  RecordReader reader_;
  bool begun_ = false;
  std::uint32_t records_ = 0;  // events in the file
  bool have_next_ = false;
  ReplayRecord next_;            // the next event not told yet
  std::uint32_t to_pass_ = 0;    // wakes at its time it still lets pass
  std::uint32_t wake_ = 0;       // wakes so far; the start is wake 0
  std::uint32_t last_wake_ = 0;  // the wake of the last event told
  std::int64_t last_slot_ = 0;   // and its time
  bool out_of_step_ = false;     // an event came at another wake than recorded
  bool stopped_ = false;
  bool escape_just_taken_ = false;

  bool keyboard_mode_readable_ = true;
  int window_rows_ = 0;
  int window_cols_ = 0;
  std::deque<QueuedKey> keys_;
  bool coming_ = false;  // a keystroke has begun to come
  bool mouse_on_ = false;
  int presses_ = 0;
  bool mouse_seen_ = false;
  int mouse_row_ = 0;
  int mouse_col_ = 0;

  ConsoleBackend* screen_ = nullptr;  // where it is shown; null when not
  int cover_row_ = -1;                // the cells left to the viewer: a part of one row
  int cover_col_ = 0;
  int cover_count_ = 0;
  ReplayViewer* viewer_ = nullptr;
  void (*away_hook_)() = nullptr;
  void (*back_hook_)() = nullptr;
};

}  // namespace vornakel
