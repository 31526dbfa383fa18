#include "scores/score_screen.h"

#include <cstdio>
#include <cstring>

#include "scores/score_table.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

constexpr std::uint32_t score_line_attr = 0x1E;  // yellow on blue
constexpr std::uint32_t fault_line_attr = 0x0C;  // light red on black, used nowhere else
// A line of the table where no row is shown: as wide as a line with five-digit numbers.
constexpr char blank_line[] = "                                       ";
static_assert(sizeof blank_line == 39 + 1);

// The row of the line that says why a result was not saved: the first row below
// the well's floor that is free in both layouts (above the help line).
std::int32_t fault_line_row() {
  const std::int32_t below_floor = layout.well_bottom + 1;
  return below_floor < screen_rows() - 1 ? below_floor : screen_rows() - 1;
}

}  // namespace

void show_score_table(char* name, std::int32_t points) {
  score_table_open(score_base_name);
  score_table_record(name, points);
  const std::int32_t col = layout_places(screen_cols()).table_col;
  for (std::int32_t i = 0; i < layout.well_rows; ++i) {
    char line[64];
    const char* text = blank_line;
    if (i < score_table_count()) {
      std::snprintf(line, sizeof line, " Top %5ld, gem. %5ld %-15.15s ",
                    static_cast<long>(score_entry_best(i + 1)),
                    static_cast<long>(score_entry_average(i + 1)), score_entry_name(i + 1));
      text = line;
    }
    put_text_at(layout.well_top + i, col, score_line_attr, text);
  }
  const ScoreFault fault = score_table_fault();
  if (fault != ScoreFault::none)
    put_text_at(fault_line_row(), col, fault_line_attr,
                score_fault_text(fault, layout_is_wide(screen_cols())));
  score_table_close();
}

const char* score_fault_text(ScoreFault fault, bool wide) {
  switch (fault) {
    case ScoreFault::none:
      return "";
    case ScoreFault::foreign_link:
      return wide ? "Score niet bewaard: de tabel is andermans link"
                  : "Niet bewaard: andermans link";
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

bool score_table_listing(std::string& listing, std::string& why) {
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
    char line[96];
    std::snprintf(line, sizeof line, "%3d  %-21.21s %7ld %6ld %4ld\n", static_cast<int>(r + 1),
                  e.name, static_cast<long>(e.best), static_cast<long>(e.average),
                  static_cast<long>(e.games));
    listing += line;
  }
  return true;
}

}  // namespace vornakel
