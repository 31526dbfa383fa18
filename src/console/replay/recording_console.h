#pragma once
// The recording console: it stands in front of the console that plays (the
// terminal, the web page, a memory console), passes every call on to it, and
// notes what decides the game. So that a replay can tell the game the same
// again, it gives the game the time of day and the inputs only as they stood
// at the last wake-up: the time in whole slots (see replay_clock.h), held from
// one wait to the next, and keys, mouse and window taken in right after each
// wait. Between two waits every question thus has one answer, as on the memory
// console. While a game is recorded it notes each input with the time it came
// and each wake-up whose time the clock rule did not predict.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/console.h"
#include "console/replay/replay_clock.h"
#include "console/replay/replay_format.h"

namespace vornakel {

// Keys taken in but not read by the game yet, at most; more wait in the console.
constexpr std::size_t replay_key_queue = 64;
// Events one recording keeps at most; a longer game is not kept.
constexpr std::size_t replay_max_records = 1 << 20;
// Events a recording has room for from its start (some minutes of play), so
// that noting a key or a wake-up allocates nothing until then.
constexpr std::size_t replay_records_ready = 2048;

class RecordingConsole : public ConsoleBackend {
 public:
  // In front of `inner`, whose waits follow `rule`; the first wake-up is now.
  RecordingConsole(ConsoleBackend& inner, ClockRule rule);

  // A game starts now: from here on its waits and inputs are noted.
  void begin();
  bool recording() const { return clock_.has_value(); }
  // The console is holding the game in the wait now going on, the player away
  // (a page out of sight), and the program's hooks for that have run: noted
  // with the wait's wake-up.
  void note_away() { away_ = recording(); }
  ClockRule rule() const { return rule_; }
  // The game has ended: the console's start, its waits in all and its events.
  // False when the game could not be kept (too long, or the console changed
  // its size); the recording stops either way.
  bool end(ReplayConsoleStart& start, std::uint32_t& wakes, std::vector<ReplayRecord>& records);
  // The game so far, as end() would give it now, the recording going on (a room
  // sends it as the game goes). False when no game is recorded or it cannot be kept.
  bool so_far(ReplayConsoleStart& start, std::uint32_t& wakes,
              std::vector<ReplayRecord>& records) const;

  // --- ConsoleBackend: all passed on, the inputs as said above -----------------
  int rows() const override { return inner_.rows(); }
  int cols() const override { return inner_.cols(); }
  void window_size(int& rows, int& cols) override;
  void fit_to_window() override;
  void get_cursor_pos(int& row, int& col) override { inner_.get_cursor_pos(row, col); }
  void set_cursor_pos(int row, int col) override;
  CursorInfo get_cursor_type() override { return inner_.get_cursor_type(); }
  void set_cursor_type(const CursorInfo& info) override;
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override;
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override;
  int read_cells(std::uint8_t* cells, int byte_count, int row, int col) override {
    return inner_.read_cells(cells, byte_count, row, col);
  }
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override;
  // A key waits when one was taken in at a wake-up and not read yet.
  bool key_peek() override { return key_count_ != 0; }
  // The oldest key taken in; false for one whose read failed, and when none waits.
  bool key_read(KeyStroke& key) override;
  // Whether a keystroke had begun to come at the last wake-up.
  bool key_coming() override { return coming_; }
  bool get_keyboard_mode(std::uint16_t& mask) override { return inner_.get_keyboard_mode(mask); }
  void set_keyboard_mode(std::uint16_t mask) override { inner_.set_keyboard_mode(mask); }
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override;
  void wait_for_key(const TimeOfDay* until) override;
  void escape_discarded() override { inner_.escape_discarded(); }
  // The time of the last wake-up, to its slot.
  TimeOfDay time_of_day() override { return told_; }
  void beep(int frequency_hz, int duration_ms) override;
  void files_lock() override { inner_.files_lock(); }
  void files_unlock() override { inner_.files_unlock(); }
  void files_saved() override { inner_.files_saved(); }
  bool mouse_open() override;
  void mouse_close() override;
  int mouse_presses() override;
  bool mouse_position(int& row, int& col) override;
  // As the console said when the game started, while one is recorded.
  bool mouse_withheld() override;

 private:
  struct QueuedKey {
    KeyStroke key;
    bool failed;
  };
  // After every wait (and once at the start): the time, the keys, the mouse
  // and the window taken in, and noted when a game is recorded.
  void wake();
  void note_wake(bool window_changed);
  // The clock stands at `slot` from this wake-up on.
  void set_slot(std::int64_t slot);
  void add(const ReplayRecord& record);
  void add_input(const ReplayInput& input, std::int64_t slot, bool cut_short);
  // The recording goes on no further; end() then answers false.
  void abandon();

  ConsoleBackend& inner_;
  ClockRule rule_;
  std::int64_t slot_ = 0;  // the time at the last wake-up, counted on over midnight
  TimeOfDay told_{};       // and as a time of day
  // The keys taken in and not read yet, oldest first from keys_[key_first_]
  // (a ring): a wake-up allocates nothing.
  std::array<QueuedKey, replay_key_queue> keys_{};
  std::size_t key_first_ = 0;
  std::size_t key_count_ = 0;
  std::vector<ReplayInput> inputs_;  // what the wake-up now noted took in (room kept)
  bool coming_ = false;              // a keystroke had begun to come
  int window_rows_ = 0;
  int window_cols_ = 0;
  bool mouse_on_ = false;  // the console reports a pointer
  int presses_ = 0;        // presses taken in and not asked for yet
  bool mouse_seen_ = false;
  int mouse_row_ = 0;
  int mouse_col_ = 0;

  // While a game is recorded.
  std::optional<ReplayClock> clock_;
  bool kept_ = true;          // false once the game has become too long
  ReplayConsoleStart start_;  // how the console stood at the start
  std::vector<ReplayRecord> records_;
  std::uint32_t wakes_ = 0;         // wake-ups so far; the start is wake 0
  std::int64_t predicted_ = 0;      // the slot the wait now ending was predicted to end in
  std::uint32_t last_wake_ = 0;     // the wake of the last event
  std::int64_t last_slot_ = 0;      // and its time
  std::int64_t previous_slot_ = 0;  // the time of the wake-up before this one
  bool away_ = false;               // the wait now going on held the game, the player away
  std::int64_t run_slot_ = 0;       // the latest wakes since the last event at one time:
  std::uint32_t run_length_ = 0;    // that time, and how many
};

}  // namespace vornakel
