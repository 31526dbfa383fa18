#include "scores/score_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scores/score_table.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

constexpr std::uint32_t score_line_attr = 0x1E;  // yellow on blue
constexpr std::uint32_t fault_line_attr = 0x0C;  // light red on black, used nowhere else
// The line waiting for the next table, and what it does after its save.
struct ScoreScreen {
  const char* note_wide = nullptr;    // for 52 columns; null: none
  const char* note_narrow = nullptr;  // for 39 columns
  void (*after)(void*) = nullptr;     // run once the table is closed; null: nothing
  void* after_context = nullptr;
  bool note_shown = true;  // the last table had a row for its note, or none to show
};

ScoreScreen screen;

// A line of the table where no row is shown: as wide as a line with five-digit numbers.
constexpr char blank_line[] = "                                       ";
static_assert(sizeof blank_line == 39 + 1);

// The rows for the lines under the table, best first: each row below the
// well's floor that the help line (the last row in use) does not take; then,
// in the wide layout, the blank row between the title and the well; then
// (SCHERM with fewer rows than the window) a row below the floor past the rows
// in use. A window too small for any of them gets the last row in use.
std::vector<std::int32_t> line_rows() {
  const std::int32_t help_row = screen_rows() - 1;
  const std::int32_t console_rows = text_screen_state().console_rows;
  const std::int32_t first = layout().well_bottom + 1;
  std::vector<std::int32_t> rows;
  for (std::int32_t row = first; row < std::min(console_rows, screen_rows()); ++row)
    if (row != help_row) rows.push_back(row);
  const std::int32_t above_well = layout().well_top - 1;
  if (layout_is_wide(screen_cols()) && above_well > layout_places(screen_cols()).title_row &&
      above_well != help_row)
    rows.push_back(above_well);
  const std::int32_t past_rows_in_use = std::max(first, screen_rows());
  if (past_rows_in_use < console_rows) rows.push_back(past_rows_in_use);
  if (rows.empty()) rows.push_back(help_row);
  return rows;
}

}  // namespace

void show_score_table(char* name, std::int32_t points) {
  score_table_open(score_base_name);
  score_table_record(name, points);
  const std::int32_t col = layout_places(screen_cols()).table_col;
  for (std::int32_t i = 0; i < layout().well_rows; ++i) {
    char line[64];
    const char* text = blank_line;
    if (i < score_table_count()) {
      std::snprintf(line, sizeof line, " Top %5ld, gem. %5ld %-15.15s ",
                    static_cast<long>(score_entry_best(i + 1)),
                    static_cast<long>(score_entry_average(i + 1)), score_entry_name(i + 1));
      text = line;
    }
    put_text_at(layout().well_top + i, col, score_line_attr, text);
  }
  const ScoreFault fault = score_table_fault();
  // The lock is given back before anything else of the game is kept.
  score_table_close();
  void (*after)(void*) = screen.after;
  screen.after = nullptr;
  if (after != nullptr) after(screen.after_context);

  const bool wide = layout_is_wide(screen_cols());
  const std::vector<std::int32_t> rows = line_rows();
  std::size_t next_row = 0;
  if (fault != ScoreFault::none)
    put_text_at(rows[next_row++], col, fault_line_attr, score_fault_text(fault, wide));
  const bool room = next_row < rows.size();
  if (screen.note_wide != nullptr && room)
    put_text_at(rows[next_row], col, fault_line_attr, wide ? screen.note_wide : screen.note_narrow);
  const bool shown = screen.note_wide == nullptr || room;
  screen = ScoreScreen{};
  screen.note_shown = shown;
}

void set_score_table_after(void (*after)(void* context), void* context) {
  screen.after = after;
  screen.after_context = context;
}

bool score_table_note_shown() { return screen.note_shown; }

void set_score_table_note(const char* wide, const char* narrow) {
  screen.note_wide = wide;
  screen.note_narrow = narrow != nullptr ? narrow : wide;
}

const char* score_table_note() { return screen.note_wide; }

void reset_score_screen() { screen = ScoreScreen{}; }

const char* score_fault_text(ScoreFault fault, bool wide) {
  switch (fault) {
    case ScoreFault::none:
      return "";
    case ScoreFault::foreign_link:
      return wide ? "Score niet bewaard: de tabel is andermans link"
                  : "Niet bewaard: andermans link";
    case ScoreFault::foreign_folder_link:
      return wide ? "Score niet bewaard: de map is andermans link"
                  : "Niet bewaard: map is andermans link";
    case ScoreFault::link_loop:
      return wide ? "Score niet bewaard: te veel links naar de tabel"
                  : "Niet bewaard: te veel links";
    case ScoreFault::not_a_file:
      return wide ? "Score niet bewaard: de tabel is geen gewoon bestand"
                  : "Niet bewaard: geen gewoon bestand";
    case ScoreFault::unreadable:
      return wide ? "Score niet bewaard: de tabel is niet leesbaar"
                  : "Niet bewaard: tabel niet leesbaar";
    case ScoreFault::foreign_directory:
      return wide ? "Score niet bewaard: de map is van een ander"
                  : "Niet bewaard: map van een ander";
    case ScoreFault::foreign_table:
      return wide ? "Score niet bewaard: de tabel is van een ander"
                  : "Niet bewaard: tabel van een ander";
    case ScoreFault::table_read_only:
      return wide ? "Score niet bewaard: de tabel is niet schrijfbaar"
                  : "Niet bewaard: tabel niet schrijfbaar";
    case ScoreFault::directory_read_only:
      return wide ? "Score niet bewaard: de map is niet schrijfbaar"
                  : "Niet bewaard: map niet schrijfbaar";
    case ScoreFault::busy:
      return wide ? "Score niet bewaard: de tabel is bezet" : "Niet bewaard: tabel is bezet";
    case ScoreFault::escaped:
      return wide ? "Score niet bewaard: gestopt met Escape" : "Niet bewaard: gestopt met Esc";
    case ScoreFault::write_failed:
      return wide ? "Score niet bewaard: schrijven mislukt" : "Niet bewaard: schrijven mislukt";
  }
  return "";
}

const char* score_fault_reason(ScoreFault fault) {
  const char* text = score_fault_text(fault, true);
  const char* colon = std::strchr(text, ':');
  return colon != nullptr ? colon + 2 : text;
}

bool score_table_listing(std::string& listing, std::string& why, NameGlyph glyph) {
  ScoreRows rows;
  std::string path;
  bool missing = false;
  const ScoreFault fault = score_table_read(score_base_name, rows, path, missing);
  if (missing) {
    why = "geen scoretabel in " + path;
    return false;
  }
  if (fault != ScoreFault::none) {
    why = path + ": " + score_fault_reason(fault);
    return false;
  }
  listing = " Nr  Naam                     Top   Gem.  Spellen\n";
  for (std::int32_t r = 0; r < rows.row_count; ++r) {
    const ScoreEntry& e = rows.rows[r];
    char rank[16];
    std::snprintf(rank, sizeof rank, "%3d  ", static_cast<int>(r + 1));
    listing += rank;
    // The name in a column of 21, one glyph a byte (a name holds at most 21).
    std::size_t length = 0;
    for (; e.name[length] != '\0'; ++length)
      listing += glyph(static_cast<std::uint8_t>(e.name[length]));
    listing.append(score_name_size - 1 - length, ' ');
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, " %7ld %6ld %4ld\n", static_cast<long>(e.best),
                  static_cast<long>(e.average), static_cast<long>(e.games));
    listing += numbers;
  }
  return true;
}

}  // namespace vornakel
