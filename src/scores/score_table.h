#pragma once
// The score table: up to 20 players with their best score and a running
// average, kept in one file of exactly 682 bytes in the current directory, read
// and rewritten after every finished game, and shown over the game screen.

#include <cstdint>
#include <string>

#include "scores/score_file.h"

namespace vornakel {

constexpr int score_rows = 20;        // players in a full table
constexpr int score_name_size = 22;   // bytes of a stored name, its zero byte included
constexpr int score_games_max = 10;   // games that a running average counts at most
constexpr int score_file_size = 682;  // bytes of the file and of the image

// The file's image, field by field (signed little-endian integers on disk, no gaps):
//   offset   0  row_count  16-bit      rows in use, 0 to 20
//   offset   2  best       20 x 32-bit best score of rows 1 to 20
//   offset  82  average    20 x 32-bit running average of rows 1 to 20
//   offset 162  games      20 x 32-bit games counted into the average, 1 to 10
//   offset 242  name       20 x 22     zero-ended names of rows 1 to 20, code page 437
// The bytes are encoded and decoded one field at a time, so the file is the same
// on every machine. Rows beyond row_count, and the bytes behind a name's zero,
// are kept as they are and carry no meaning.
struct ScoreTable {
  std::uint8_t image[score_file_size] = {};  // the file's bytes, as loaded and normalised
};

// One row of the table.
struct ScoreEntry {
  char name[score_name_size] = {};  // at most 21 characters, zero-ended
  std::int32_t best = 0;            // best score
  std::int32_t average = 0;         // running average
  std::int32_t games = 0;           // games in the average, 1 to 10
};

// The table decoded, as the ranking rules work on it.
struct ScoreRows {
  std::int32_t row_count = 0;        // rows in use, 0 to 20
  ScoreEntry rows[score_rows] = {};  // rows 1 to 20 at index 0 to 19
};

// --- The image and the ranking rules, without any file ------------------------

// Decodes the image; a row_count outside 0 to 20 becomes the nearest bound, and a
// name without its zero byte reads as its first 21 characters.
ScoreRows score_image_decode(const ScoreTable& table);
// Encodes every field of every row, used or not, into the image.
void score_image_encode(const ScoreRows& rows, ScoreTable& table);
// Enters a result for `name` (upper-cased; its first 21 characters count): updates
// the player's row or adds one, then lets that row rise past every lower best.
void score_rows_enter(ScoreRows& rows, const char* name, std::int32_t score);

// --- The table and its file -------------------------------------------------

// Loads the table from "<base>.top" (or the path in VORNAKEL_TOP), after its lock
// (at most 2 s, Escape ends the wait); a missing or short file gives an empty
// table, and a file that cannot be read is never replaced by a save.
void score_table_open(const char* base_name);
// Enters a result: the name (cut to 21 characters and upper-cased in place in
// the caller's buffer, at least 22 bytes) with its score, and saves the table.
// A save replaces the file whole or not at all.
void score_table_record(char* name, std::int32_t score);
// Closes the table and gives the lock back.
void score_table_close();
// Why the last result was not saved, or why the table could not be read; none
// when all went well. Stays after close, until the next open.
ScoreFault score_table_fault();
// Rows in use.
std::int32_t score_table_count();
// The fields of row r, 1-based; a row outside 1 to 20 reads as "" and 0.
const char* score_entry_name(std::int32_t r);
std::int32_t score_entry_best(std::int32_t r);
std::int32_t score_entry_average(std::int32_t r);
// The table as text for reading outside the game: a heading and one line per
// row (rank, name, best, average, games), each ended by a newline. Reads the
// table as the game would find it, under its lock, and never writes or makes
// anything. Answers false with a Dutch reason in `why` for a table that is not
// there or cannot be read.
bool score_table_listing(std::string& listing, std::string& why);
// Enters the finished game's result (the player's name, upper-cased in place as
// score_table_record does, and score), saves, and draws the table where `layout`
// puts it, with one line under it saying why when the result could not be saved.
void show_score_table(char* name, std::int32_t points);
// The table closed and its lock given back, as at program start.
void reset_score_table();

}  // namespace vornakel
