#include "scores/score_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "input/keyboard.h"
#include "scores/score_file.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

// Where each field of the image begins.
constexpr int row_count_offset = 0;
constexpr int best_offset = 2;
constexpr int average_offset = best_offset + 4 * score_rows;
constexpr int games_offset = average_offset + 4 * score_rows;
constexpr int name_offset = games_offset + 4 * score_rows;
static_assert(name_offset + score_name_size * score_rows == score_file_size);

constexpr int name_length_max = score_name_size - 1;  // characters before the zero byte
constexpr std::uint32_t score_line_attr = 0x1E;       // yellow on blue
constexpr std::uint32_t fault_line_attr = 0x0C;       // light red on black, used nowhere else
// A line of the table where no row is shown: as wide as a line with five-digit numbers.
constexpr char blank_line[] = "                                       ";
static_assert(sizeof blank_line == 39 + 1);

// The table as loaded, from open to close, and how its last save went.
struct ScoreTableState {
  ScoreTable score_table;                              // the image, as loaded and entered into
  std::int32_t score_table_is_open = 0;                // set by score_table_open, cleared by close
  char score_file_name[64] = {};                       // base name followed by ".top"
  ScoreFault save_fault = ScoreFault::none;            // why the last result was not saved
  bool save_allowed = false;                           // whether a save may follow
  char shown_names[score_rows][score_name_size] = {};  // score_entry_name's texts, 21 at most
};

ScoreTableState state;

// --- Little-endian fields -----------------------------------------------------

std::int16_t image_get16(const ScoreTable& table, int offset) {
  const std::uint8_t* p = table.image + offset;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void image_put16(ScoreTable& table, int offset, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  table.image[offset] = static_cast<std::uint8_t>(v & 0xFF);
  table.image[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::int32_t image_get32(const ScoreTable& table, int offset) {
  const std::uint8_t* p = table.image + offset;
  const std::uint32_t v =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}

void image_put32(ScoreTable& table, int offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) table.image[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rows in use as stored, limited to 0 to 20 so that a damaged count cannot
// reach past the image.
std::int32_t image_row_count(const ScoreTable& table) {
  return std::clamp<std::int32_t>(image_get16(table, row_count_offset), 0, score_rows);
}

bool row_in_table(std::int32_t r) { return r >= 1 && r <= score_rows; }

// --- Ranking rules ----------------------------------------------------------------

// Copies a name of at most 21 characters and its zero; the bytes behind stay.
void name_copy(char* dest, const char* src) {
  int i = 0;
  for (; i < name_length_max && src[i] != '\0'; ++i) dest[i] = src[i];
  dest[i] = '\0';
}

void entry_start(ScoreEntry& entry, const char* name, std::int32_t points) {
  name_copy(entry.name, name);
  entry.best = points;
  entry.average = points;
  entry.games = 1;
}

// (average x games + score) / (games + 1), truncated toward zero. The sum is at
// most 11 x 2^31 in size, far inside 64 bits; the quotient is a mean of 32-bit
// values, so it lies between them and fits 32 bits again.
std::int32_t running_average(std::int32_t average, std::int32_t games, std::int32_t points) {
  const std::int64_t sum = static_cast<std::int64_t>(average) * games + points;
  return static_cast<std::int32_t>(sum / (games + 1));
}

// --- The file -------------------------------------------------------------------

// Where the table lives: VORNAKEL_TOP when set; else the table this game was
// built to keep (VORNAKEL_DEFAULT_TOP, such as a machine's shared table), or,
// where the build names none, the name made by open, in the current folder.
const char* score_file_path() {
  const char* named = std::getenv("VORNAKEL_TOP");
  if (named != nullptr && named[0] != '\0') return named;
  return VORNAKEL_DEFAULT_TOP[0] != '\0' ? VORNAKEL_DEFAULT_TOP : state.score_file_name;
}

// Asked between tries of the lock: Escape ends the wait, and the program.
bool escape_pressed() { return poll_key() == key_escape; }

// The row of the line that says why a result was not saved: the first row below
// the well's floor that is free in both layouts (above the help line).
std::int32_t fault_line_row() {
  const std::int32_t below_floor = layout.well_bottom + 1;
  return below_floor < screen_rows() - 1 ? below_floor : screen_rows() - 1;
}

}  // namespace

// --- The image and the ranking rules ---------------------------------------------

ScoreRows score_image_decode(const ScoreTable& table) {
  ScoreRows rows;
  rows.row_count = image_row_count(table);
  for (int i = 0; i < score_rows; ++i) {
    ScoreEntry& entry = rows.rows[i];
    entry.best = image_get32(table, best_offset + 4 * i);
    entry.average = image_get32(table, average_offset + 4 * i);
    entry.games = image_get32(table, games_offset + 4 * i);
    std::memcpy(entry.name, table.image + name_offset + score_name_size * i, score_name_size);
    entry.name[name_length_max] = '\0';  // an unterminated name reads as 21 characters
  }
  return rows;
}

void score_image_encode(const ScoreRows& rows, ScoreTable& table) {
  image_put16(table, row_count_offset,
              static_cast<std::int16_t>(std::clamp<std::int32_t>(rows.row_count, 0, score_rows)));
  for (int i = 0; i < score_rows; ++i) {
    const ScoreEntry& entry = rows.rows[i];
    image_put32(table, best_offset + 4 * i, entry.best);
    image_put32(table, average_offset + 4 * i, entry.average);
    image_put32(table, games_offset + 4 * i, entry.games);
    std::memcpy(table.image + name_offset + score_name_size * i, entry.name, score_name_size);
  }
}

void score_rows_enter(ScoreRows& rows, const char* name, std::int32_t points) {
  char key[score_name_size] = {};
  name_copy(key, name);
  rows.row_count = std::clamp<std::int32_t>(rows.row_count, 0, score_rows);

  // Every row is compared: should a damaged file hold a name twice, the last counts.
  int found = -1;
  for (int i = 0; i < rows.row_count; ++i)
    if (std::strcmp(rows.rows[i].name, key) == 0) found = i;

  int settle = 0;
  if (found >= 0) {
    ScoreEntry& entry = rows.rows[found];
    if (points > entry.best) entry.best = points;
    // A stored count outside 1 to 10 counts as the nearest bound (0 would divide by zero).
    const std::int32_t games = std::clamp<std::int32_t>(entry.games, 1, score_games_max);
    entry.average = running_average(entry.average, games, points);
    entry.games = std::min(games + 1, score_games_max);
    settle = found;
  } else if (rows.row_count < score_rows) {
    settle = rows.row_count++;
    entry_start(rows.rows[settle], key, points);
  } else if (points > rows.rows[score_rows - 1].best) {
    settle = score_rows - 1;  // the last player leaves the table
    entry_start(rows.rows[settle], key, points);
  } else {
    return;
  }

  // Strictly greater: of two equal bests the older one stays above.
  for (int p = settle; p > 0 && rows.rows[p].best > rows.rows[p - 1].best; --p)
    std::swap(rows.rows[p], rows.rows[p - 1]);
}

// --- The table and its file ---------------------------------------------------------

void score_table_open(const char* base_name) {
  std::snprintf(state.score_file_name, sizeof state.score_file_name, "%s.top", base_name);
  int bytes_read = 0;
  state.save_fault = score_file_open(score_file_path(), state.score_table.image, score_file_size,
                                     &bytes_read, escape_pressed);
  ScoreRows rows = score_image_decode(state.score_table);
  if (bytes_read != score_file_size) rows.row_count = 0;
  score_image_encode(rows, state.score_table);
  state.save_allowed = state.save_fault == ScoreFault::none;
  state.score_table_is_open = 1;
}

void score_table_record(char* name, std::int32_t points) {
  if (!state.score_table_is_open) return;
  name[name_length_max] = '\0';
  for (char* p = name; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');

  ScoreRows rows = score_image_decode(state.score_table);
  score_rows_enter(rows, name, points);
  score_image_encode(rows, state.score_table);
  // Saved even when nothing changed, so a short file becomes a whole one.
  if (state.save_allowed) {
    state.save_fault = score_file_save(state.score_table.image, score_file_size);
    console_files_saved();  // not done before the file has reached lasting storage
  }
}

void score_table_close() {
  state.score_table_is_open = 0;
  score_file_close();
}

ScoreFault score_table_fault() { return state.save_fault; }

std::int32_t score_table_count() { return image_row_count(state.score_table); }

const char* score_entry_name(std::int32_t r) {
  if (!row_in_table(r)) return "";
  char* shown = state.shown_names[r - 1];
  std::memcpy(shown, state.score_table.image + name_offset + score_name_size * (r - 1),
              name_length_max);
  shown[name_length_max] = '\0';
  return shown;
}

std::int32_t score_entry_best(std::int32_t r) {
  return row_in_table(r) ? image_get32(state.score_table, best_offset + 4 * (r - 1)) : 0;
}

std::int32_t score_entry_average(std::int32_t r) {
  return row_in_table(r) ? image_get32(state.score_table, average_offset + 4 * (r - 1)) : 0;
}

bool score_table_listing(std::string& listing, std::string& why) {
  std::snprintf(state.score_file_name, sizeof state.score_file_name, "%s.top", "vornakel");
  const char* path = score_file_path();
  ScoreTable table;
  int bytes_read = 0;
  bool missing = false;
  const ScoreFault fault =
      score_file_peek(path, table.image, score_file_size, &bytes_read, &missing);
  if (missing) {
    why = std::string("geen scoretabel in ") + path;
    return false;
  }
  if (fault != ScoreFault::none) {
    why = std::string(path) + ": " + score_fault_reason(fault);
    return false;
  }
  ScoreRows rows = score_image_decode(table);
  // A short file is an empty table, as the game reads it.
  if (bytes_read != score_file_size) rows.row_count = 0;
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

void reset_score_table() { state = ScoreTableState{}; }

void show_score_table(char* name, std::int32_t points) {
  score_table_open("vornakel");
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
  if (state.save_fault != ScoreFault::none)
    put_text_at(fault_line_row(), col, fault_line_attr,
                score_fault_text(state.save_fault, layout_is_wide(screen_cols())));
  score_table_close();
}

}  // namespace vornakel
