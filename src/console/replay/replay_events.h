#pragma once
// A replay's events: the inputs the console gave the game, each placed by the
// time it came, and the wake-ups the clock rule did not predict, each placed by
// its count; written and read as a stream of bits in the codes below (see
// doc/replay-format.md). Plain code, no I/O; a reader never reads past the
// stream's end, and every value it gives lies within its bounds.

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "console/replay/replay_bits.h"

namespace vornakel {

constexpr std::uint32_t replay_max_wakes = 1 << 24;  // waits in one game
constexpr int replay_max_side = 1000;                // rows or columns of a console
constexpr int replay_max_order = 15;                 // of the events' Exp-Golomb codes

// One thing the console gave the game at a wake: a keystroke, a keystroke whose
// read failed, mouse presses, where the mouse is, or that a keystroke has begun
// to come (or no longer).
struct ReplayInput {
  enum class Kind : std::uint8_t { key, failed_read, mouse_presses, mouse_position, key_coming };
  Kind kind = Kind::key;
  KeyStroke key{};    // key
  int presses = 0;    // mouse_presses: bit 0 left, 1 right, 2 middle (1 to 7)
  bool seen = false;  // mouse_position: seen at all; then at row, col
  int row = 0;
  int col = 0;
  bool coming = false;  // key_coming: a keystroke has begun to come
  bool operator==(const ReplayInput&) const;
};

// One event. An input is placed by time: it became visible at a wake whose
// time is `slots_after` slots after the previous event's: the first such wake
// whose wait it cut short (it came before the wait's predicted end), or, when it
// did not cut one short, the one after `wakes_to_pass` earlier wakes at that
// time since the previous event's. A wake event is placed by count: the
// wake `wakes_after` (1 or more) wakes after the previous event's, whose time
// (when `has_time`) was `slot_offset` slots off what the clock rule predicted,
// at which (when `has_window`) the window took a new size, and during whose
// wait (when `away`) the console held the game while the player was away (a
// page out of sight) and the program's hooks for that ran. Time and count
// start at the game's start, wake 0.
struct ReplayRecord {
  enum class Kind : std::uint8_t { input, wake };
  Kind kind = Kind::input;
  std::uint32_t slots_after = 0;    // input
  bool cut_short = false;           // input
  std::uint32_t wakes_to_pass = 0;  // input, when not cut_short
  ReplayInput input;                // input
  std::uint32_t wakes_after = 1;    // wake
  bool has_time = false;            // wake
  std::int32_t slot_offset = 0;     // wake
  bool has_window = false;          // wake
  int window_rows = 0;              // wake
  int window_cols = 0;              // wake
  bool away = false;                // wake
  bool operator==(const ReplayRecord&) const;
};

// The events as they lie in a checked file's bytes (the file stays the caller's).
struct ReplayEvents {
  const std::uint8_t* bits = nullptr;
  std::uint64_t bit_count = 0;
  std::uint32_t records = 0;
  int slots_order = 0;  // Exp-Golomb order of slots_after
  int wakes_order = 0;  // Exp-Golomb order of wakes_after - 1
  int first_mouse_row = 0;
  int first_mouse_col = 0;
};

// The codes' orders of a stream, chosen once for it.
struct ReplayOrders {
  int slots = 0;  // of slots_after
  int wakes = 0;  // of wakes_after - 1
};

// The orders that make `records` shortest.
ReplayOrders best_orders(const std::vector<ReplayRecord>& records);

// The seven keys used last, most recent first: an event names a key among them
// by its place, any other by its codes. It starts with the game's keys as a
// terminal gives them.
class RecentKeys {
 public:
  RecentKeys();
  // The key's place, or -1.
  int find(const KeyStroke& key) const;
  // The key at `place` (0 to 6).
  const KeyStroke& at(int place) const { return keys_[place]; }
  // Moves the key at `place` to the front; -1 puts `key` in front, the oldest out.
  void use(int place, const KeyStroke& key);
  static constexpr int size = 7;

 private:
  KeyStroke keys_[size];
};

// Events written one after another in a stream of bits.
class RecordWriter {
 public:
  // A stream in `orders` whose mouse starts at (mouse_row, mouse_col).
  RecordWriter(ReplayOrders orders, int mouse_row, int mouse_col)
      : orders_(orders), mouse_row_(mouse_row), mouse_col_(mouse_col) {}
  void write(const ReplayRecord& record);
  const BitWriter& bits() const { return bits_; }

 private:
  ReplayOrders orders_;
  BitWriter bits_;
  RecentKeys recent_;
  int mouse_row_;  // the last mouse position written
  int mouse_col_;
};

// The events of a stream one after another.
class RecordReader {
 public:
  explicit RecordReader(const ReplayEvents& events);
  // The next event; false after the last or at one that does not read whole.
  bool next(ReplayRecord& record);
  std::uint32_t taken() const { return taken_; }
  // Bits of the stream not read yet.
  std::uint64_t bits_left() const { return bits_.left(); }

 private:
  bool read_place(ReplayRecord& record);
  bool read_key(int ones, KeyStroke& key);
  bool read_other(ReplayInput& input);
  bool read_wake(ReplayRecord& record);

  ReplayEvents events_;
  BitReader bits_;
  RecentKeys recent_;
  std::uint32_t taken_ = 0;
  int mouse_row_ = 0;  // the last mouse position read
  int mouse_col_ = 0;
};

// True when `events` read whole, each event within its bounds, the wakes they
// name within `wakes`, and nothing but zero bits behind the last.
bool events_add_up(const ReplayEvents& events, std::uint32_t wakes);

}  // namespace vornakel
