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
#include "console/replay/replay_clock.h"
#include "console/replay/replay_events.h"

namespace vornakel {

constexpr std::uint8_t replay_magic[4] = {'V', 'K', 'O', 'P'};
constexpr std::uint8_t replay_format_version = 2;
// A game of a room, its deals from the room's seed, is written in format 3: format 2
// with that seed after the clock's second. Every other game is written in format 2.
constexpr std::uint8_t replay_room_format_version = 3;
constexpr std::size_t replay_max_file_size = 1 << 20;    // bytes
constexpr std::size_t replay_max_name = 21;              // bytes of the player's name
constexpr std::size_t replay_max_label = 64;             // bytes of the game's version or build
constexpr std::uint32_t replay_max_rules = 0xFFFFFFFFu;  // the highest rules version
constexpr std::int64_t replay_max_started = 1LL << 40;   // seconds since 1970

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
  bool mouse_withheld = false;  // it could, but keeps it off
  bool mouse_seen = false;      // and it has been seen at mouse_row, mouse_col
  int mouse_row = 0;
  int mouse_col = 0;
  bool operator==(const ReplayConsoleStart&) const;
};

// How the game stood when it started, besides the console: what a fresh
// program must be given to play on exactly as this one did.
struct ReplayGameStart {
  std::string name;              // as typed, 1 to 21 bytes of code page 437
  int level = 0;                 // the starting level, 0 to 9
  std::int32_t last_key = 0;     // the key that ended the level prompt
  bool random_mode = false;      // random shapes may be dealt
  bool sound_on = true;          // the game's own beeps sound
  bool pointer_plugged = false;  // the console's pointer plugged in (--muis)
  int rows_in_use = 25;          // the screen's rows and columns in use
  int cols_in_use = 80;
  std::int32_t last_fall_tick = 0;  // the fall timer
  std::int32_t fall_interval = 10;
  std::int32_t held_ticks = -1;
  int clock_second = -1;          // the second of the day the clock last showed; -1 none
  std::int32_t cursor_state = 0;  // the text screen's cursor state, attribute, position
  std::uint32_t current_attr = 7;
  std::int32_t cursor_pos = 0;
  std::int64_t room_seed = -1;  // the room's seed of the deals, 0 to 2^32 - 1; -1 the clock's
  bool operator==(const ReplayGameStart&) const = default;
};

// Everything in a replay but its events.
struct ReplayHeader {
  std::string game_version;    // the game's version, "1.1", for a reader to see
  std::string build;           // the build that made it (git describe), for a reader to see
  std::uint32_t rules = 1;     // the rules version it was played by: what it needs to play the same
  std::int64_t started = 0;    // when it started, in seconds since 1970 (UTC); 0 not known
  bool reached_table = false;  // the game ended by itself (false: Escape)
  std::int32_t score = 0;      // the final score
  ClockRule clock_rule = ClockRule::drawn;
  ReplayConsoleStart console;
  ReplayGameStart game;
  std::uint32_t wakes = 0;  // waits in the whole game
  bool operator==(const ReplayHeader&) const = default;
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
// CRC-32 (as zlib has it) of `size` bytes: a file's checksum over everything before it.
std::uint32_t replay_checksum(const std::uint8_t* data, std::size_t size);
// Checks the whole file, events included, and reads its header; `events` then
// points into `data`. Anything but none leaves header and events unspecified.
ReplayFault replay_decode(const std::uint8_t* data, std::size_t size, ReplayHeader& header,
                          ReplayEvents& events);

}  // namespace vornakel
