#include "app/world_notice.h"

#include <algorithm>
#include <cstdio>

#include "scores/score_table.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

constexpr std::uint8_t note_attr = 0x0C;   // as the table's own notice row
constexpr std::uint8_t table_attr = 0x1E;  // the table's rows, yellow on blue
constexpr std::size_t note_wide = 52;
constexpr std::size_t note_narrow = 39;

// 3456 as "3.456".
std::string grouped(std::int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += '.';
    out += digits[i];
  }
  return out;
}

// The row the table gives its notice, by the table's own rule: the first row
// below the well's floor that the help line does not take; else, in the wide
// layout, the blank row above the well; else a row past the rows in use.
int note_row() {
  const int help_row = screen_rows() - 1;
  const int console_rows = text_screen_state().console_rows;
  const int first = layout().well_bottom + 1;
  for (int row = first; row < std::min(console_rows, screen_rows()); ++row)
    if (row != help_row) return row;
  const int above_well = layout().well_top - 1;
  if (layout_is_wide(screen_cols()) && above_well > layout_places(screen_cols()).title_row &&
      above_well != help_row)
    return above_well;
  const int past_rows_in_use = std::max(first, screen_rows());
  return past_rows_in_use < console_rows ? past_rows_in_use : help_row;
}

}  // namespace

std::string world_printable(const std::string& text, std::size_t most) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= most) break;
    out += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return out;
}

std::string world_verdict_text(const WorldVerdict& verdict, std::size_t width) {
  std::string text;
  switch (verdict.kind) {
    case WorldVerdict::Kind::taken:
      text = "Wereld: plaats " + grouped(verdict.place) + " van " + grouped(verdict.players);
      break;
    case WorldVerdict::Kind::refused:
      text = "Wereld: " + verdict.reason;
      break;
    case WorldVerdict::Kind::unsent:
      text = "Wereld: " + verdict.reason + "; later opnieuw";
      break;
  }
  text = world_printable(text, width);
  return text;
}

std::string verdict_to_line(const WorldVerdict& v) {
  const char kind = v.kind == WorldVerdict::Kind::taken     ? 't'
                    : v.kind == WorldVerdict::Kind::refused ? 'r'
                                                            : 'u';
  return std::string(1, kind) + " " + std::to_string(v.place) + " " + std::to_string(v.players) +
         " " + world_printable(v.reason) + "\n";
}

WorldVerdict verdict_from_line(const std::string& line) {
  WorldVerdict v;
  v.reason = "geen antwoord";
  long long place = 0;
  long long players = 0;
  int used = 0;
  char kind = 0;
  if (std::sscanf(line.c_str(), "%c %lld %lld %n", &kind, &place, &players, &used) < 3) return v;
  v.kind = kind == 't'   ? WorldVerdict::Kind::taken
           : kind == 'r' ? WorldVerdict::Kind::refused
                         : WorldVerdict::Kind::unsent;
  v.place = place;
  v.players = players;
  std::string reason = line.substr(static_cast<std::size_t>(used));
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  v.reason = world_printable(reason);
  return v;
}

void world_note_place(int& row, int& col) {
  row = note_row();
  col = layout_places(screen_cols()).table_col;
}

WorldNote world_note_here() {
  WorldNote note;
  world_note_place(note.row, note.col);
  note.table_row = layout().well_top;
  note.width = layout_is_wide(screen_cols()) ? note_wide : note_narrow;
  return note;
}

bool world_note_show(ConsoleBackend& console, const WorldNote& note, const WorldVerdict& verdict) {
  // The row says why the result was not saved, when it was not.
  if (note.row < 0 || score_table_fault() != ScoreFault::none) return false;
  // Only on the table it belongs to: once the table has gone, the verdict is not shown.
  std::uint8_t cell[2] = {0, 0};
  if (console.read_cells(cell, 2, note.table_row, note.col) != 2 || cell[1] != table_attr)
    return false;
  const std::string text = world_verdict_text(verdict, note.width);
  console.write_chars_attr(reinterpret_cast<const std::uint8_t*>(text.data()),
                           static_cast<int>(text.size()), note.row, note.col, note_attr);
  return true;
}

}  // namespace vornakel
