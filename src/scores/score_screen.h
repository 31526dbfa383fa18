#pragma once
// The score table as the player sees it: drawn over the well after every
// finished game, with one line under it that says why a result was not saved,
// and as text for reading outside the game. Every Dutch text of the table is
// here.

#include <cstdint>
#include <string>

#include "scores/score_file.h"

namespace vornakel {

// Enters the finished game's result (the player's name, upper-cased in place as
// score_table_record does, and score), saves, and draws the table where `layout`
// puts it, with one line under it saying why when the result could not be saved.
void show_score_table(char* name, std::int32_t points);
// What the next table does once its result is saved (or could not be) and the
// table is closed again: `after(context)` keeps what else the game leaves (its
// replay), which matters less than the result, and may set a note. Run once;
// null: nothing.
void set_score_table_after(void (*after)(void* context), void* context);
// A line for under the next table: why something else of the game was not
// kept (its replay), in the row under the table's own line when the table has
// one, where there is such a row. `wide` fits 52 columns, `narrow` 39; both
// live as long as the program. Null: none.
void set_score_table_note(const char* wide, const char* narrow);
// True when the last table had a row for its note (or had none to show).
bool score_table_note_shown();
// The line waiting for the next table, its wide form; null when none.
const char* score_table_note();
// No line waiting, as at program start.
void reset_score_screen();

// The line shown under the score table for `fault` ("" for none): the wide
// form fits 52 columns, the narrow form 39.
const char* score_fault_text(ScoreFault fault, bool wide);
// The reason alone, as the wide line gives it ("de tabel is bezet").
const char* score_fault_reason(ScoreFault fault);

// How one byte of a name shows outside the game: the text for it, one
// character wide and never a control character.
using NameGlyph = std::string (*)(std::uint8_t code);

// The table as text for reading outside the game: a heading and one line per
// row (rank, name, best, average, games), each ended by a newline, every byte
// of a name shown by `glyph`. Reads the table as the game would find it, under
// its lock, and never writes or makes anything. Answers false with a Dutch
// reason in `why` for a table that is not there or cannot be read.
bool score_table_listing(std::string& listing, std::string& why, NameGlyph glyph);

}  // namespace vornakel
