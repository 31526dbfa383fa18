#pragma once
// The test player at a human pace on a console that waits as a real terminal
// does: its clock counts nanoseconds, a sleep lasts as the drawn consoles'
// rule says (console/sleep_policy.h) and ends early when a key arrives, every
// wake-up comes a little late (mostly a fraction of a millisecond, now and then
// several), and the player's keys come one by one, `key_gap_ms` apart give or
// take a third (after P, the pause, a while longer). The lateness comes from a fixed seed, so a run
// is always the same. Header only, for the replay suites and the benchmark.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "console/sleep_policy.h"
#include "support/game_player.h"

namespace vornakel {

class PacedPlayer : public GamePlayer {
 public:
  PacedPlayer(int rows, int cols, long key_gap_ms, std::uint32_t seed = 1)
      : GamePlayer(rows, cols, cols >= 80), gap_ns_(key_gap_ms * 1'000'000), seed_(seed) {}

  // The player types Escape once the game has run this long (virtual ms); 0: never.
  long stop_after_ms = 0;
  // The player lets each piece fall the rest of the way instead of dropping it.
  bool let_fall = false;
  // After P (the pause) the next key comes this much later.
  long pause_ms = 0;
  long keys_read = 0;

  // A key is there once the one before was read a gap ago.
  bool key_peek() override {
    if (stop_after_ms > 0 && !stopped_ && now_ms() >= stop_after_ms) {
      stopped_ = true;
      pieces_to_play = 0;
      set_escape_when_done(true);
    }
    if (!have_held_ && resume_next_) {
      held_ = KeyStroke{' ', 0x39};
      held_ok_ = have_held_ = true;
      resume_next_ = false;
    }
    // The next key the player typed, held until its time; a drop not typed at all.
    while (!have_held_ && GamePlayer::key_peek()) {
      held_ok_ = GamePlayer::key_read(held_);
      have_held_ = !(let_fall && !stopped_ && held_ok_ && held_.ch == 0 && held_.scan == 0x50);
    }
    return have_held_ && (stopped_ || ns_ >= ready_ns_);
  }
  bool key_read(KeyStroke& key) override {
    if (!key_peek()) return false;
    key = held_;
    have_held_ = false;
    ++keys_read;
    ready_ns_ =
        ns_ + gap_ns_ * 2 / 3 + static_cast<long long>(next_random() % 1000) * gap_ns_ / 1500;
    // After P a space of its own ends the pause, a while later, so no move is lost to it.
    if (!stopped_ && (key.ch == 'p' || key.ch == 'P')) {
      ready_ns_ += pause_ms * 1'000'000LL;
      resume_next_ = true;
    }
    return held_ok_;
  }
  TimeOfDay time_of_day() override {
    return time_of_day_at(static_cast<int>((start_ns() + ns_) / 10'000'000 % (24LL * 3600 * 100)));
  }
  void quiet_until(const TimeOfDay& t) override {
    const long long day_ns = (start_ns() + ns_) % (24LL * 3600 * 1'000'000'000);
    const long long at = ns_ + ns_until_time_of_day(day_ns, hundredths_of_day(t));
    if (quiet_ns_ < 0 || at < quiet_ns_) quiet_ns_ = at;
    GamePlayer::quiet_until(t);
  }
  void wait_for_key(const TimeOfDay* until) override {
    waits_ = true;
    if (until != nullptr) quiet_until(*until);
    GamePlayer::wait_for_key(until);
  }
  void sleep_ms(int ms) override {
    const bool drew = drew_ && !skipped_;
    drew_ = false;
    skipped_ = drew;
    const long long quiet = quiet_ns_ < 0 ? -1 : std::max(quiet_ns_ - ns_, 0LL);
    quiet_ns_ = -1;
    const bool waits = std::exchange(waits_, false);
    long long until = ns_ + sleep_length_ns(ms, drew, waits, start_ns() + ns_, quiet,
                                            console_tick_step_ms() * 1'000'000LL);
    // A key arriving meanwhile ends the sleep.
    if ((have_held_ || keys_left() > 0) && ready_ns_ > ns_ && ready_ns_ < until) until = ready_ns_;
    advance(until - ns_ + lateness_ns());
  }
  void beep(int frequency_hz, int duration_ms) override {
    GamePlayer::beep(frequency_hz, 0);
    advance(static_cast<long long>(std::max(duration_ms, 0)) * 1'000'000 + lateness_ns());
  }
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override {
    drew_ = true;
    GamePlayer::write_chars_attr(chars, count, row, col, attr);
  }
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override {
    drew_ = true;
    GamePlayer::write_chars(chars, count, row, col);
  }
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override {
    drew_ = true;
    GamePlayer::write_cells(cells, byte_count, row, col);
  }
  void set_cursor_pos(int row, int col) override {
    if (row != cursor_row() || col != cursor_col()) drew_ = true;
    GamePlayer::set_cursor_pos(row, col);
  }
  void set_cursor_type(const CursorInfo& info) override {
    drew_ = true;
    GamePlayer::set_cursor_type(info);
  }

 private:
  // The memory console's own clock in whole ms follows this one's.
  void advance(long long ns) {
    ns_ += ns;
    const long whole_ms = static_cast<long>(ns_ / 1'000'000) - now_ms();
    if (whole_ms > 0) GamePlayer::sleep_ms(static_cast<int>(whole_ms));
  }
  // The time of day at which this clock stood at 0, taken from the memory
  // console's clock the first time it is asked for (after the test set it).
  long long start_ns() {
    if (start_ns_ < 0)
      start_ns_ =
          static_cast<long long>(hundredths_of_day(GamePlayer::time_now())) * 10'000'000 - ns_;
    return start_ns_;
  }
  // How late a wake-up comes: mostly 50 to 300 microseconds, one in ten up to
  // 3 ms, one in a hundred up to 15 ms.
  long long lateness_ns() {
    const std::uint32_t r = next_random() % 1000;
    if (r < 900) return 50'000 + next_random() % 250'000;
    if (r < 990) return 300'000 + next_random() % 2'700'000;
    return 3'000'000 + next_random() % 12'000'000;
  }
  std::uint32_t next_random() {
    seed_ = seed_ * 1103515245u + 12345u;
    return seed_ >> 8;
  }

  long long gap_ns_;
  std::uint32_t seed_;
  long long ns_ = 0;         // since the console was made
  long long start_ns_ = -1;  // the time of day at 0, in ns; -1 not taken yet
  long long ready_ns_ = 0;   // when the next key may come
  long long quiet_ns_ = -1;  // the earliest hint since the last sleep
  bool waits_ = false;       // the next sleep is the game's wait for a key
  bool drew_ = true;
  bool skipped_ = false;
  bool stopped_ = false;
  bool have_held_ = false;  // the player's next key, taken from the script
  KeyStroke held_{};
  bool held_ok_ = true;
  bool resume_next_ = false;  // a space to end the pause comes next
};

}  // namespace vornakel
