#include "scores/score_table.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "input/keyboard.h"

namespace vornakel {

namespace {

// The table as loaded, from open to close, and how its last save went.
struct ScoreTableState {
  ScoreRows rows;                            // decoded at open, entered into, encoded to save
  std::int32_t score_table_is_open = 0;      // set by score_table_open, cleared by close
  char score_file_name[64] = {};             // base name followed by ".top"
  ScoreFault save_fault = ScoreFault::none;  // why the last result was not saved
  bool save_allowed = false;                 // whether a save may follow
};

ScoreTableState state;

bool row_in_table(std::int32_t r) { return r >= 1 && r <= score_rows; }

// Where the table lives: VORNAKEL_TOP when set; else the table this game was
// built to keep (VORNAKEL_DEFAULT_TOP, such as a machine's shared table), or,
// where the build names none, `file_name` in the current folder.
const char* table_path(const char* file_name) {
  const char* named = std::getenv("VORNAKEL_TOP");
  if (named != nullptr && named[0] != '\0') return named;
  return VORNAKEL_DEFAULT_TOP[0] != '\0' ? VORNAKEL_DEFAULT_TOP : file_name;
}

// Asked between tries of the lock, the last one too: Escape ends the wait, and
// the program. A key that has begun to arrive (a lone Escape waiting for the
// rest of a sequence) is waited for until it is whole, so an Escape typed just
// before the wait's end is never lost.
bool escape_pressed() {
  for (;;) {
    const KeyCode key = poll_key();  // when none waits: one idle task and a short sleep
    if (key != key_none) return key == key_escape;
    if (!console_key_coming() && !console_key_peek()) return false;
  }
}

// The rows of an image of which `bytes_read` bytes came from the file: a short
// file is an empty table.
ScoreRows rows_read(const ScoreTable& image, int bytes_read) {
  ScoreRows rows = score_image_decode(image);
  if (bytes_read != score_file_size) rows.row_count = 0;
  return rows;
}

}  // namespace

void score_table_open(const char* base_name) {
  std::snprintf(state.score_file_name, sizeof state.score_file_name, "%s.top", base_name);
  ScoreTable image;
  int bytes_read = 0;
  console_files_lock();  // a console with files in memory reads them in anew first
  state.save_fault = score_file_open(table_path(state.score_file_name), image.image,
                                     score_file_size, &bytes_read, escape_pressed);
  state.rows = rows_read(image, bytes_read);
  state.save_allowed = state.save_fault == ScoreFault::none;
  state.score_table_is_open = 1;
}

void score_table_record(char* name, std::int32_t points) {
  if (!state.score_table_is_open) return;
  score_name_normalise(name);
  score_rows_enter(state.rows, name, points);
  // Saved even when nothing changed, so a short file becomes a whole one.
  if (state.save_allowed) {
    ScoreTable image;
    score_image_encode(state.rows, image);
    state.save_fault = score_file_save(image.image, score_file_size);
    console_files_saved();  // not done before the file has reached lasting storage
  }
}

void score_table_close() {
  state.score_table_is_open = 0;
  score_file_close();
  console_files_unlock();
}

ScoreFault score_table_fault() { return state.save_fault; }

std::int32_t score_table_count() { return state.rows.row_count; }

const char* score_entry_name(std::int32_t r) {
  return row_in_table(r) ? state.rows.rows[r - 1].name : "";
}

std::int32_t score_entry_best(std::int32_t r) {
  return row_in_table(r) ? state.rows.rows[r - 1].best : 0;
}

std::int32_t score_entry_average(std::int32_t r) {
  return row_in_table(r) ? state.rows.rows[r - 1].average : 0;
}

ScoreFault score_table_read(const char* base_name, ScoreRows& rows, std::string& path,
                            bool& missing) {
  path = score_table_path(base_name);
  ScoreTable image;
  int bytes_read = 0;
  const ScoreFault fault =
      score_file_peek(path.c_str(), image.image, score_file_size, &bytes_read, &missing);
  rows = rows_read(image, bytes_read);
  return fault;
}

std::string score_table_path(const char* base_name) {
  char file_name[sizeof state.score_file_name];
  std::snprintf(file_name, sizeof file_name, "%s.top", base_name);
  return table_path(file_name);
}

void reset_score_table() { state = ScoreTableState{}; }

}  // namespace vornakel
