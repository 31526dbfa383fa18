#pragma once
// The score table's rows and the rules that rank them, and the file's fixed
// layout of 682 bytes that the rows are decoded from once when the table is
// opened and encoded into once for a save. Plain code: no file, no screen.

#include <cstdint>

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
  std::uint8_t image[score_file_size] = {};  // the file's bytes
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

// Decodes the image; a row_count outside 0 to 20 becomes the nearest bound, and a
// name without its zero byte reads as its first 21 characters.
ScoreRows score_image_decode(const ScoreTable& table);
// Encodes every field of every row, used or not, into the image.
void score_image_encode(const ScoreRows& rows, ScoreTable& table);
// Cuts a name to 21 characters and upper-cases a to z in it, in place; every
// other byte stays as it is.
void score_name_normalise(char* name);
// Enters a result for `name` (upper-cased; its first 21 characters count): updates
// the player's row or adds one, then lets that row rise past every lower best.
void score_rows_enter(ScoreRows& rows, const char* name, std::int32_t score);

}  // namespace vornakel
