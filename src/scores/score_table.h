#pragma once
// The score table: up to 20 players with their best score and a running
// average, kept in one file of exactly 682 bytes in the current directory (or
// where VORNAKEL_TOP says), decoded into rows when opened, entered into after
// every finished game and saved whole. The screen it shows on is score_screen.

#include <cstdint>
#include <string>

#include "scores/score_file.h"
#include "scores/score_rows.h"

namespace vornakel {

// The table's default name before ".top", in the current directory: the one
// place it is defined. A build may name another default table (the CMake
// setting VORNAKEL_DEFAULT_TOP), and VORNAKEL_TOP names another at run time.
constexpr char score_base_name[] = "vornakel";

// Loads the table from "<base>.top" (or the path in VORNAKEL_TOP), after the
// console's lock on its files and the table's own lock (at most 2 s, Escape
// ends the wait); a missing or short file gives an empty table, and a file
// that cannot be read is never replaced by a save.
void score_table_open(const char* base_name);
// Enters a result: the name (cut to 21 characters and upper-cased in place in
// the caller's buffer, at least 22 bytes) with its score, and saves the table.
// A save replaces the file whole or not at all.
void score_table_record(char* name, std::int32_t score);
// Closes the table and gives both locks back.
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

// Reads the table "<base>.top" (or VORNAKEL_TOP) as the game would find it, to
// show it outside a game: under its lock, nothing written or made, the open
// table (if any) left alone. Sets `path` to where it looked and `missing` for a
// table that is not there; answers why it could not be read (none when read).
ScoreFault score_table_read(const char* base_name, ScoreRows& rows, std::string& path,
                            bool& missing);

// Where the table "<base>.top" lives: VORNAKEL_TOP, the build's default table,
// or the current folder.
std::string score_table_path(const char* base_name);

// The table closed and its lock given back, as at program start.
void reset_score_table();

}  // namespace vornakel
