#pragma once
// A replay file: one game from its level accepted to its end, as what the game
// was told by the console (see doc/replay-format.md for every byte). A header
// of whole bytes says who played, how it ended and how everything stood at the
// start; then the events in a stream of bits; then a checksum. Plain code, no
// I/O: the file is built from and read into memory, and every field is checked
// against its bounds, so that no file can make a reader go outside it, loop or
// allocate more than the file's own size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/replay/replay_bits.h"
#include "console/replay/replay_clock.h"

namespace vornakel {

constexpr std::uint8_t replay_magic[4] = {'V', 'K', 'O', 'P'};
constexpr std::uint8_t replay_format_version = 1;
constexpr std::size_t replay_max_file_size = 1 << 20;  // bytes
constexpr std::uint32_t replay_max_wakes = 1 << 24;    // waits in one game
constexpr std::size_t replay_max_name = 21;            // bytes of the player's name
constexpr std::size_t replay_max_label = 64;           // bytes of the game's version or build
constexpr int replay_max_side = 1000;                  // rows or columns of a console
constexpr int replay_max_order = 15;                   // of the events' Exp-Golomb codes

// One thing the console gave the game at a wake: a keystroke, a keystroke whose
// read failed, mouse presses or where the mouse is.
struct ReplayInput {
  enum class Kind : std::uint8_t { key, failed_read, mouse_presses, mouse_position };
  Kind kind = Kind::key;
  KeyStroke key{};    // key
  int presses = 0;    // mouse_presses: bit 0 left, 1 right, 2 middle (1 to 7)
  bool seen = false;  // mouse_position: seen at all; then at row, col
  int row = 0;
  int col = 0;
  bool operator==(const ReplayInput&) const;
};

// One event. An input is placed by time: it became visible at a wake whose
// time is `slots_after` slots after the previous event's: the first such wake
// whose wait it cut short (it came before the wait's predicted end), or, when it
// did not cut one short, the one after `wakes_to_pass` earlier wakes at that
// time since the previous event's. A wake event is placed by count: the
// wake `wakes_after` (1 or more) wakes after the previous event's, whose time
// (when `has_time`) was `slot_offset` slots off what the clock rule predicted,
// and (when `has_window`) at which the window took a new size. Time and count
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
  bool operator==(const ReplayRecord&) const;
};

// How the console stood when the game started.
struct ReplayConsoleStart {
  int rows = 25;  // the console's size, the same all game
  int cols = 80;
  int window_rows = 25;  // the window's size
  int window_cols = 80;
  int cursor_row = 0;  // the console's cursor
  int cursor_col = 0;
  CursorInfo cursor{};
  bool keyboard_mode_readable = true;
  std::uint16_t keyboard_mode = 0;
  std::int64_t start_slot = 0;  // the time of day in slots, 0 to slots_per_day - 1
  bool mouse_open = false;      // the console reports a pointer
  bool mouse_seen = false;      // and it has been seen at mouse_row, mouse_col
  int mouse_row = 0;
  int mouse_col = 0;
  bool operator==(const ReplayConsoleStart&) const;
};

// How the game stood when it started, besides the console: what a fresh
// program must be given to play on exactly as this one did.
struct ReplayGameStart {
  std::string name;           // as typed, 1 to 21 bytes of code page 437
  int level = 0;              // the starting level, 0 to 9
  std::int32_t last_key = 0;  // the key that ended the level prompt
  bool random_mode = false;   // random shapes may be dealt
  bool sound_on = true;       // the game's own beeps sound
  int rows_in_use = 25;       // the screen's rows and columns in use
  int cols_in_use = 80;
  std::int32_t last_fall_tick = 0;  // the fall timer
  std::int32_t fall_interval = 10;
  std::int32_t held_ticks = -1;
  int clock_second = -1;          // the second of the day the clock last showed; -1 none
  std::int32_t cursor_state = 0;  // the text screen's cursor state, attribute, position
  std::uint32_t current_attr = 7;
  std::int32_t cursor_pos = 0;
  bool operator==(const ReplayGameStart&) const = default;
};

// Everything in a replay but its events.
struct ReplayHeader {
  std::string game_version;    // the game's version, "1.1"
  std::string build;           // the build that made it (git describe)
  bool reached_table = false;  // the game ended by itself (false: Escape)
  std::int32_t score = 0;      // the final score
  ClockRule clock_rule = ClockRule::drawn;
  ReplayConsoleStart console;
  ReplayGameStart game;
  std::uint32_t wakes = 0;  // waits in the whole game
  bool operator==(const ReplayHeader&) const = default;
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

// What is wrong with a file, checked in this order.
enum class ReplayFault {
  none,
  not_replay,    // it does not begin as a replay does
  other_format,  // a replay of another format version
  too_large,     // larger than any replay may be
  cut,           // shorter than its header says
  damaged,       // a wrong checksum, a field out of bounds, events that do not add up
};

// The file's bytes for `header` and `records`, with the codes' orders that make
// it shortest.
std::vector<std::uint8_t> replay_encode(const ReplayHeader& header,
                                        const std::vector<ReplayRecord>& records);
// Checks the whole file, events included, and reads its header; `events` then
// points into `data`. Anything but none leaves header and events unspecified.
ReplayFault replay_decode(const std::uint8_t* data, std::size_t size, ReplayHeader& header,
                          ReplayEvents& events);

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

// The events of a checked file one after another.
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

}  // namespace vornakel
