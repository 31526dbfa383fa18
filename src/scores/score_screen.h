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

// The line shown under the score table for `fault` ("" for none): the wide
// form fits 52 columns, the narrow form 39.
const char* score_fault_text(ScoreFault fault, bool wide);
// The reason alone, as the wide line gives it ("de tabel is bezet").
const char* score_fault_reason(ScoreFault fault);

// The table as text for reading outside the game: a heading and one line per
// row (rank, name, best, average, games), each ended by a newline. Reads the
// table as the game would find it, under its lock, and never writes or makes
// anything. Answers false with a Dutch reason in `why` for a table that is not
// there or cannot be read.
bool score_table_listing(std::string& listing, std::string& why);

}  // namespace vornakel
