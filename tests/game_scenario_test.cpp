// Whole games on the memory console: a fixed start time, scripted keys (or the
// player of game_player.h), and the screen, the score, the beeps and the score
// file checked as a player and a file would see them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_loop.h"
#include "game/game_screen.h"
#include "game/game_state.h"
#include "game/pieces.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"
#include "support/game_player.h"
#include "support/scratch_dir.h"
#include "support/screen_picture.h"

namespace vornakel {
namespace {

constexpr KeyStroke enter{13, 0x1C};
constexpr KeyStroke escape{27, 1};
constexpr KeyStroke space{' ', 0x39};
constexpr KeyStroke f9{0, 0x43};
constexpr KeyStroke f10{0, 0x44};

// The screen at one moment, with the virtual time of that moment.
struct Snapshot {
  CellGrid grid;
  long at_ms;
  TimeOfDay time;

  std::string codes(int row, int col, int count) const {
    std::string out;
    for (int c = col; c < col + count; ++c) out += static_cast<char>(grid.at(row, c).ch);
    return out;
  }
  int attr(int row, int col) const { return grid.at(row, col).attr; }
  bool all_attr(int row, int col, int count, int a) const {
    for (int c = col; c < col + count; ++c)
      if (grid.at(row, c).attr != a) return false;
    return true;
  }
  bool shows(const std::string& text) const {
    for (int r = 0; r < grid.rows(); ++r)
      if (codes(r, 0, grid.cols()).find(text) != std::string::npos) return true;
    return false;
  }
};

// The player's console, noting the screen whenever a key is read and whenever
// a saved screen is written back, and when the score table was first drawn.
class Recorder : public GamePlayer {
 public:
  using GamePlayer::GamePlayer;

  bool key_read(KeyStroke& key) override {
    at_keys.push_back(snap());
    chars_at_keys.push_back(chars_written());
    const bool read = MemoryConsole::key_read(key);
    keys_read.push_back(read ? key : KeyStroke{0xFF, 0xFF});
    return read;
  }
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override {
    at_restores.push_back(snap());
    MemoryConsole::write_cells(cells, byte_count, row, col);
  }
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t a) override {
    if (a == 0x1E && table_drawn_ms < 0) table_drawn_ms = now_ms();
    // A clear of the screen starts with row 0 blanked in light grey.
    if (row == 0 && col == 0 && count >= 40 && a == 0x07 && chars[0] == ' ' &&
        chars[count - 1] == ' ')
      at_clears.push_back(snap());
    MemoryConsole::write_chars_attr(chars, count, row, col, a);
  }

  // The snapshot taken when the n-th key from the end was read (1: the last).
  const Snapshot& key_from_end(std::size_t n) const { return at_keys[at_keys.size() - n]; }
  // The beeps logged from `from_ms` up to, not including, `to_ms`.
  int beeps_between(long from_ms, long to_ms) const {
    int n = 0;
    for (const ConsoleEvent& e : events(ConsoleEvent::beep))
      if (e.at_ms >= from_ms && e.at_ms < to_ms) ++n;
    return n;
  }

  std::vector<Snapshot> at_keys;      // before each key read
  std::vector<KeyStroke> keys_read;   // what each read delivered
  std::vector<long> chars_at_keys;    // characters written before each key read
  std::vector<Snapshot> at_restores;  // before each saved screen is written back
  std::vector<Snapshot> at_clears;    // before each clear of the screen
  long table_drawn_ms = -1;

 private:
  Snapshot snap() const { return Snapshot{grid(), now_ms(), time_now()}; }
};

// The colour of the previewed piece in the wide layout; 0 when none is shown.
int preview_colour(const Snapshot& s) {
  for (int row = 12; row < 15; ++row)
    for (int col = 70; col < 76; ++col)
      if (s.grid.at(row, col).ch == 219 && s.attr(row, col) != 0) return s.attr(row, col);
  return 0;
}
std::int32_t status_score(const Snapshot& s, int row = 13) {
  return std::atoi(s.codes(row, 1, 13).c_str() + 7);
}

// The colour of each fixed kind, as a player learns it.
constexpr int kind_colour[7] = {6, 9, 12, 13, 14, 7, 10};

// The score file's fields that the scenarios check.
struct ScoreFile {
  std::vector<std::uint8_t> bytes;
  int row_count() const { return bytes[0] | bytes[1] << 8; }
  std::int32_t field(int offset, int row) const {
    const std::size_t at = static_cast<std::size_t>(offset + 4 * (row - 1));
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  }
  std::int32_t best(int row) const { return field(2, row); }
  std::int32_t average(int row) const { return field(82, row); }
  std::int32_t games(int row) const { return field(162, row); }
  std::string name(int row) const {
    return reinterpret_cast<const char*>(bytes.data() + 242 + 22 * (row - 1));
  }
};

// A fresh directory, a console with a shell's line on it, and a fixed time of day.
class GameScenario : public ::testing::Test {
 protected:
  void make(int rows, int cols, bool wide) {
    con = std::make_unique<Recorder>(rows, cols, wide);
    set_console_backend(con.get());
    con->set_time(10, 0, 0, 12);
    const std::uint8_t shell[] = {'$', ' ', 'v', 'o', 'r', 'n', 'a', 'k', 'e', 'l'};
    con->write_chars_attr(shell, 10, 0, 0, 0x07);
    con->set_cursor(1, 0);
  }
  void SetUp() override {
    reset_all_modules();
    unsetenv("SCHERM");
    make(25, 80, true);
  }
  void TearDown() override { set_console_backend(nullptr); }

  void type_text(const char* text, long delay_ms = 10) {
    for (const char* p = text; *p != '\0'; ++p)
      con->add_char(static_cast<std::uint8_t>(*p), delay_ms);
  }
  void type(const KeyStroke& key, long delay_ms = 10) { con->add_key(key.ch, key.scan, delay_ms); }
  // Name, level and the key at "Druk toets" (typed after the pause's flush).
  void type_prompts(const char* name, const char* level_key) {
    type_text(name);
    type(enter);
    type_text(level_key);
    type(enter);
    type(space, 50);
  }

  // The program ended with a cleared screen and gave the console back as it was.
  void expect_cleared_and_restored(int cols_in_use = 80) const {
    ASSERT_FALSE(con->at_restores.empty());
    const Snapshot& before = con->at_restores.back();
    for (int r = 0; r < con->rows(); ++r) {
      EXPECT_EQ(before.codes(r, 0, cols_in_use),
                std::string(static_cast<std::size_t>(cols_in_use), ' '))
          << "row " << r;
      EXPECT_TRUE(before.all_attr(r, 0, cols_in_use, 0x07)) << "row " << r;
    }
    EXPECT_EQ(con->text_at(0, 0, 12), "$ vornakel  ");
    EXPECT_EQ(con->cursor_row(), 1);
    EXPECT_EQ(con->cursor_col(), 0);
    EXPECT_NE(con->cursor_record().attr, -1);  // shown
  }
  static ScoreFile score_file() { return ScoreFile{read_bytes("vornakel.top")}; }

  ScratchDir dir;
  std::unique_ptr<Recorder> con;
};

TEST_F(GameScenario, FirstGameFromTheNamePromptToTheNextGamesPrompts) {
  type_prompts("abc", "3");
  con->style = GamePlayer::Style::drop_only;
  con->start_level = 3;
  con->late_drops = {2};                        // dropped only once it rests on the first
  con->keys_at_table = {KeyStroke{'x', 0x2D}};  // pressed during the pause: discarded
  con->keys_after_table = {space, enter};       // next game; its name accepted
  game_main();                                  // ends with Escape at the level prompt

  // The name prompt with an empty field, then the level prompt offering 0.
  const Snapshot& name_prompt = con->at_keys[0];
  EXPECT_EQ(name_prompt.codes(10, 11, 17), "Wat is uw naam > ");
  EXPECT_TRUE(name_prompt.all_attr(10, 11, 17 + 21, 0x1F));
  EXPECT_EQ(name_prompt.codes(10, 28, 21), std::string(21, ' '));
  EXPECT_FALSE(name_prompt.shows("Speelnivo"));
  const Snapshot& level_prompt = con->at_keys[4];
  EXPECT_EQ(level_prompt.codes(10, 28, 4), "abc ");
  EXPECT_EQ(level_prompt.codes(11, 11, 18), "Speelnivo 0..9 > 0");
  // "Druk toets" over a fresh frame with an empty well, the prompts gone.
  const Snapshot& start_pause = con->at_keys[6];
  EXPECT_EQ(start_pause.codes(2, 28, 10), "Druk toets");
  EXPECT_TRUE(start_pause.all_attr(2, 28, 10, 0x0F));
  EXPECT_EQ(start_pause.codes(10, 11, 16), std::string(16, ' '));
  EXPECT_EQ(start_pause.codes(0, 32, 4), "abc ");
  EXPECT_EQ(start_pause.codes(5, 28, 2), "\xdb\xdb");
  EXPECT_EQ(start_pause.attr(5, 28), 0x00);

  // The first piece follows from the time at which the level was entered.
  const TimeOfDay t = con->at_keys[5].time;
  const int tick = (t.hours * 3600 + t.minutes * 60 + t.seconds) * 18 + t.hundredths / 5;
  random_seed(static_cast<std::uint32_t>(tick % 32113));
  ASSERT_FALSE(con->pieces.empty());
  EXPECT_EQ(con->pieces[0].colour, kind_colour[random_next() % 7]);

  // Every deal scored its kind plus 3, every drop 3, also that of a resting piece.
  EXPECT_EQ(con->score_mismatches, 0);
  EXPECT_EQ(con->well_mismatches, 0);
  bool rested = false;
  for (const GamePlayer::PieceRecord& p : con->pieces)
    rested = rested || (p.played && p.drop_rows == 0);
  EXPECT_TRUE(rested) << "no piece was dropped while already resting";

  // The score table after the pause, the 'x' of the pause discarded.
  const Snapshot& table = con->key_from_end(3);  // the space that starts the next game
  const std::string status = table.codes(13, 1, 13);
  const std::int32_t final_score = std::atoi(status.c_str() + 7);
  char line[64];
  std::snprintf(line, sizeof line, " Top %5d, gem. %5d %-15.15s ", final_score, final_score, "ABC");
  EXPECT_EQ(table.codes(2, 28, 39), line);
  for (int row = 2; row < 22; ++row) EXPECT_TRUE(table.all_attr(row, 28, 39, 0x1E)) << row;
  EXPECT_EQ(table.codes(3, 28, 39), std::string(39, ' '));
  ASSERT_GE(con->table_drawn_ms, 0);
  const long pause_ms = con->table_seen_ms - con->table_drawn_ms;
  EXPECT_GT(pause_ms, 0);
  EXPECT_LE(pause_ms, 2 * 7 * 56 + 10);  // at most two intervals of 7 ticks
  EXPECT_EQ(con->keys_read[con->keys_read.size() - 4].ch, 'x');

  const ScoreFile file = score_file();
  ASSERT_EQ(file.bytes.size(), 682u);
  EXPECT_EQ(file.row_count(), 1);
  EXPECT_EQ(file.best(1), final_score);
  EXPECT_EQ(file.average(1), final_score);
  EXPECT_EQ(file.games(1), 1);
  EXPECT_EQ(file.name(1), "ABC");

  // The next game offers the name in capitals and the level typed before.
  const Snapshot& next_name = con->key_from_end(2);
  EXPECT_EQ(next_name.codes(10, 11, 21), "Wat is uw naam > ABC ");
  EXPECT_EQ(next_name.codes(0, 32, 4), "ABC ");
  const Snapshot& next_level = con->key_from_end(1);
  EXPECT_EQ(next_level.codes(11, 11, 18), "Speelnivo 0..9 > 3");
  EXPECT_EQ(con->keys_read.back().ch, 27);
  expect_cleared_and_restored();
}

TEST_F(GameScenario, NameAndLevelAreAskedAgainUntilAcceptable) {
  type(enter);       // an empty name is refused
  type_text("  x");  // so is one that begins with a blank
  type(enter);
  con->add_key(0, 0x47, 10);  // Home
  type_text("Eva");
  type(enter);
  type_text("q");  // a letter is refused as level
  type(enter);
  type_text("7");
  type(enter);
  type(escape, 50);  // at "Druk toets", after the pause's flush
  con->set_escape_when_done(false);
  con->plays = false;
  game_main();

  ASSERT_EQ(con->at_keys.size(), 15u);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(con->at_keys[k].shows("Speelnivo"), k >= 10) << k;
  EXPECT_EQ(con->at_keys[11].codes(11, 11, 18), "Speelnivo 0..9 > q");
  const Snapshot& start_pause = con->at_keys[14];
  EXPECT_TRUE(start_pause.shows("Druk toets"));
  EXPECT_EQ(start_pause.codes(0, 32, 4), "Eva ");
  // After Escape the first piece is still dealt at the level typed.
  ASSERT_FALSE(con->at_clears.empty());
  EXPECT_EQ(con->at_clears.back().codes(11, 1, 13), " Nivo  7 / 7 ");
  EXPECT_TRUE(list_dir(dir.path()).empty());
  expect_cleared_and_restored();
}

TEST_F(GameScenario, NarrowLayoutThroughScherm) {
  setenv("SCHERM", "C 25 40", 1);  // 40 columns in use on an 80-column console
  make(25, 80, false);
  const std::uint8_t outside[] = {'Z'};
  con->write_chars_attr(outside, 1, 5, 60, 0x07);
  type_prompts("zoe", "1");
  con->style = GamePlayer::Style::drop_only;
  con->start_level = 1;
  game_main();  // Escape after the score table

  const Snapshot& name_prompt = con->at_keys[0];
  EXPECT_EQ(name_prompt.codes(0, 0, 10), " VORNAKEL ");
  EXPECT_EQ(name_prompt.codes(0, 32, 8), credit_narrow);
  EXPECT_TRUE(name_prompt.all_attr(0, 0, 40, 0x1F));
  EXPECT_EQ(name_prompt.codes(6, 1, 17), "Wat is uw naam > ");
  EXPECT_TRUE(name_prompt.all_attr(6, 18, 21, 0x1F));
  EXPECT_EQ(name_prompt.codes(5, 60, 1), "Z");  // beyond the columns in use nothing is cleared
  EXPECT_EQ(con->at_keys[4].codes(7, 1, 18), "Speelnivo 0..9 > 0");
  const Snapshot& start_pause = con->at_keys[6];
  EXPECT_EQ(start_pause.codes(1, 15, 10), "Druk toets");
  for (int row = 1; row <= 15; ++row) {
    EXPECT_EQ(start_pause.codes(row, 14, 1), "\xdb") << row;
    EXPECT_EQ(start_pause.codes(row, 25, 1), "\xdb") << row;
  }
  EXPECT_EQ(start_pause.codes(24, 0, 40), " \x1b\x19\x1a Esc Enter=rot. F9=random F10=beep  ");

  EXPECT_GE(con->pieces.size(), 4u);
  EXPECT_EQ(con->score_mismatches, 0);
  EXPECT_EQ(con->well_mismatches, 0);
  // The table covers the status box here; the file holds the final score.
  const Snapshot& table = con->key_from_end(1);
  const std::int32_t final_score = score_file().best(1);
  EXPECT_GT(final_score, con->pieces.back().score_shown);
  char line[64];
  std::snprintf(line, sizeof line, " Top %5d, gem. %5d %-15.15s ", final_score, final_score, "ZOE");
  EXPECT_EQ(table.codes(1, 1, 39), line);
  for (int row = 1; row <= 14; ++row) EXPECT_TRUE(table.all_attr(row, 1, 39, 0x1E)) << row;
  EXPECT_FALSE(table.all_attr(15, 1, 39, 0x1E));  // 14 lines, the well's height
  EXPECT_EQ(score_file().name(1), "ZOE");
  expect_cleared_and_restored(40);
}

TEST_F(GameScenario, RandomModeAndSoundSwitchedDuringPlay) {
  type_prompts("ria", "0");
  con->pieces_to_play = 36;
  con->keys_before_piece = {{3, {f9}}, {16, {f10}}, {22, {f9}}};
  game_main();
  ASSERT_EQ(con->pieces.size(), 37u);
  EXPECT_EQ(con->score_mismatches, 0);
  EXPECT_EQ(con->well_mismatches, 0);

  // F9 changes the flag at once and the preview only at the next deal.
  std::size_t f9_read = 0;
  while (f9_read < con->keys_read.size() && con->keys_read[f9_read].scan != 0x43) ++f9_read;
  ASSERT_LT(f9_read + 1, con->at_keys.size());
  const Snapshot& before = con->at_keys[f9_read];
  const Snapshot& after = con->at_keys[f9_read + 1];
  EXPECT_EQ(before.codes(17, 67, 12), std::string(12, ' '));
  EXPECT_EQ(after.codes(17, 67, 12), "   RANDOM   ");
  EXPECT_TRUE(after.all_attr(17, 67, 12, 0x0F));
  for (int row = 10; row <= 15; ++row) {
    EXPECT_EQ(after.codes(row, 67, 12), before.codes(row, 67, 12)) << row;
    for (int col = 67; col < 79; ++col) EXPECT_EQ(after.attr(row, col), before.attr(row, col));
  }
  // Random shapes come only while random mode is on (and the one previewed
  // when it was turned off); their white cells score 50 each deal.
  int random_pieces = 0;
  for (std::size_t k = 0; k < con->pieces.size(); ++k) {
    const bool white = con->pieces[k].colour == 15;
    random_pieces += white;
    if (k < 3 || k >= 23) {
      EXPECT_FALSE(white) << "piece " << k + 1;
    }
  }
  EXPECT_GT(random_pieces, 3);
  EXPECT_EQ(con->at_keys.back().codes(17, 67, 12), std::string(12, ' '));

  // Sound off from the 16th piece on: its full rows are removed without a beep.
  const long sound_off_at = con->pieces[15].dealt_at_ms;
  int rows_before = 0, rows_after = 0;
  for (std::size_t k = 0; k < con->pieces.size(); ++k)
    (k < 15 ? rows_before : rows_after) += con->pieces[k].rows_cleared;
  ASSERT_GT(rows_before, 0);
  ASSERT_GT(rows_after, 0);
  EXPECT_EQ(con->beeps_between(0, sound_off_at), rows_before);
  EXPECT_EQ(con->beeps_between(sound_off_at, con->now_ms() + 1), 0);
}

TEST_F(GameScenario, FullRowsBeepEachAndTheLevelRisesAtThe25thPieceUpToNine) {
  con->set_time(10, 5, 0, 12);  // a seed whose pieces fill two rows at once
  type_prompts("lev", "8");
  con->start_level = 8;
  con->pieces_to_play = 55;
  game_main();
  ASSERT_EQ(con->pieces.size(), 56u);
  EXPECT_EQ(con->score_mismatches, 0);
  EXPECT_EQ(con->well_mismatches, 0);
  for (std::size_t k = 0; k < con->pieces.size(); ++k)
    EXPECT_EQ(con->pieces[k].level_shown, k < 24 ? " Nivo  8 / 8 " : " Nivo  8 / 9 ") << k + 1;

  // Between two deals: one beep per removed row, and one for the level at the 25th.
  bool two_rows_seen = false;
  for (std::size_t k = 0; k + 1 < con->pieces.size(); ++k) {
    const GamePlayer::PieceRecord& p = con->pieces[k];
    const int level_beep = k + 2 == 25 ? 1 : 0;
    EXPECT_EQ(con->beeps_between(p.dealt_at_ms, con->pieces[k + 1].dealt_at_ms),
              p.rows_cleared + level_beep)
        << "after piece " << k + 1;
    two_rows_seen = two_rows_seen || p.rows_cleared == 2;
  }
  EXPECT_TRUE(two_rows_seen) << "no piece filled two rows at once";

  // Each turn or side step redraws only the cells it changed: at most 18 characters.
  int moves = 0;
  const std::size_t first_play_key = 7;  // after the name, the level and "Druk toets"
  for (std::size_t i = first_play_key; i + 1 < con->keys_read.size(); ++i) {
    const KeyStroke k = con->keys_read[i];
    if (k.ch != 13 && k.scan != 0x4B && k.scan != 0x4D) continue;
    const long written = con->chars_at_keys[i + 1] - con->chars_at_keys[i];
    EXPECT_GT(written, 0) << "key " << i;
    EXPECT_LE(written, 18) << "key " << i;
    ++moves;
  }
  EXPECT_GT(moves, 100);
  for (const ConsoleEvent& e : con->events(ConsoleEvent::beep)) {
    EXPECT_EQ(e.a, 1500);
    EXPECT_EQ(e.b, 120);
  }
}

// Another game holds the score table's lock when this one ends: the table waits
// for it, and Escape pressed meanwhile ends the program at once, the table as it was.
TEST_F(GameScenario, EscapeWhileTheTableWaitsForAnotherGamesSaveEndsTheProgram) {
  const std::vector<std::uint8_t> old_table(682, 0);
  write_bytes("vornakel.top", old_table);
  const int other_game = open("vornakel.top.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other_game, 0);
  ASSERT_EQ(flock(other_game, LOCK_EX), 0);

  con->plays = false;
  type_prompts("abc", "0");
  // Drops until the well is full; the script's end then answers every poll with
  // Escape, which comes during the wait for the lock.
  for (int i = 0; i < 60; ++i) type(KeyStroke{0, 0x50}, 1);
  game_main();
  close(other_game);

  EXPECT_EQ(con->keys_read.back().ch, 27);
  EXPECT_EQ(read_bytes("vornakel.top"), old_table);
  // The table came, saying why the result was not saved, and the program
  // ended at once: no pause after it, no key waited for.
  ASSERT_GE(con->table_drawn_ms, 0);
  ASSERT_FALSE(con->at_clears.empty());
  const Snapshot& at_end = con->at_clears.back();
  EXPECT_TRUE(at_end.shows("Score niet bewaard: gestopt met Escape"));
  EXPECT_LT(con->now_ms() - con->table_drawn_ms, 50);
  expect_cleared_and_restored();
}

// Where Escape is pressed, and what it leaves behind.
struct EscapeCase {
  const char* name;
  int stage;  // 0 name prompt, 1 level prompt, 2 "Druk toets", 3 play, 4 after the game
};

class EscapeAt : public GameScenario, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeAt, EndsTheProgramWithTheScreenClearedAndTheConsoleRestored) {
  const int stage = GetParam().stage;
  if (stage >= 1) {
    type_text("abc");
    type(enter);
  }
  if (stage >= 2) {
    type_text("2");
    type(enter);
  }
  if (stage == 2) {
    type(escape, 50);  // after the pause's flush
    con->set_escape_when_done(false);
    con->plays = false;
  }
  if (stage >= 3) type(space, 50);
  if (stage == 3) con->pieces_to_play = 3;
  con->style = GamePlayer::Style::drop_only;
  con->start_level = 2;
  if (stage <= 1) con->plays = false;
  game_main();

  EXPECT_EQ(con->keys_read.back().ch, 27);
  const Snapshot& at_escape = con->key_from_end(1);
  EXPECT_EQ(at_escape.shows("Speelnivo"), stage == 1);
  EXPECT_EQ(at_escape.shows("Druk toets"), stage == 2);
  if (stage == 3) {
    // The piece stays where it is, and one more piece is dealt before the end.
    ASSERT_FALSE(con->at_clears.empty());
    const Snapshot& at_end = con->at_clears.back();
    for (int row = 2; row < 22; ++row) {
      EXPECT_EQ(at_end.codes(row, 28, 20), at_escape.codes(row, 28, 20)) << row;
      for (int col = 28; col < 48; ++col)
        EXPECT_EQ(at_end.attr(row, col), at_escape.attr(row, col));
    }
    EXPECT_EQ(status_score(at_end),
              status_score(at_escape) + GamePlayer::points_of(preview_colour(at_escape)) + 2);
  }
  const bool game_over = stage == 4;
  EXPECT_EQ(list_dir(dir.path()).empty(), !game_over);
  if (game_over) {
    const ScoreFile file = score_file();
    EXPECT_EQ(file.row_count(), 1);
    EXPECT_EQ(file.name(1), "ABC");
  }
  expect_cleared_and_restored();
}

INSTANTIATE_TEST_SUITE_P(EveryStage, EscapeAt,
                         ::testing::Values(EscapeCase{"NamePrompt", 0},
                                           EscapeCase{"LevelPrompt", 1},
                                           EscapeCase{"StartPause", 2}, EscapeCase{"Play", 3},
                                           EscapeCase{"AfterTheGame", 4}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The attributes of the game's screens, one letter each: T title, help and
// prompts (white on blue), W walls, S status box, F "Druk toets" and the random
// flag, Y the score table's lines, a blank black on black (empty well, preview
// area), . light grey on black; a piece's colour on black as its hex digit.
const std::map<std::uint8_t, char> screen_legend = {
    {0x07, '.'}, {0x1F, 'T'}, {0x01, 'W'}, {0x4B, 'S'}, {0x0F, 'F'}, {0x1E, 'Y'}, {0x00, ' '},
    {0x06, '6'}, {0x09, '9'}, {0x0A, 'a'}, {0x0C, 'c'}, {0x0D, 'd'}, {0x0E, 'e'}};

struct ScreenCase {
  const char* name;
  int cols;  // the console's columns: 80 gives the wide layout, 40 the narrow one
  const char* name_prompt_text;
  const char* name_prompt_attrs;
  const char* start_pause_text;
  const char* start_pause_attrs;
  const char* table_text;
  const char* table_attrs;
};

// Every picture below begins with a newline, so that its rows line up in the source.
const std::string picture_line_start = "\n";

// The screens as the layouts draw them, at 10:00:00 on the console's clock, for a
// player "abc" at level 3 who only drops pieces.
constexpr const char* wide_name_prompt_text = R"(
  VORNAKEL 1.1       10:00:00                              (c) de Vornakelploeg

                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
           Wat is uw naam >
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           █                    █
                           ██████████████████████

  Toets : cursor ← →, ↓=drop, RETURN=roteer,  ESC=einde,  F9=random,  F10=beep
)";

constexpr const char* wide_name_prompt_attrs = R"(
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
................................................................................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................W....................W...............................
...........................WWWWWWWWWWWWWWWWWWWWWW...............................
................................................................................
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
)";

constexpr const char* wide_start_pause_text = R"(
  VORNAKEL 1.1                  abc                        (c) de Vornakelploeg

                           █Druk toets███████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████
                           ██████████████████████

  Toets : cursor ← →, ↓=drop, RETURN=roteer,  ESC=einde,  F9=random,  F10=beep
)";

constexpr const char* wide_start_pause_attrs = R"(
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
................................................................................
...........................WFFFFFFFFFF          W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................W                    W...............................
...........................WWWWWWWWWWWWWWWWWWWWWW...............................
................................................................................
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
)";

constexpr const char* wide_table_text = R"(
  VORNAKEL 1.1       10:00:03   abc                        (c) de Vornakelploeg

                           █ Top   116, gem.   116 ABC
                           █
                           █
                           █
                           █
                           █
                           █
                           █
                           █                                         volgende
  Nivo  3 / 3              █
                           █
  Score   116              █                                          ██████
                           █                                          ██
                           █
                           █
                           █
                           █
                           █
                           █
                           █
                           ██████████████████████

  Toets : cursor ← →, ↓=drop, RETURN=roteer,  ESC=einde,  F9=random,  F10=beep
)";

constexpr const char* wide_table_attrs = R"(
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
................................................................................
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
.SSSSSSSSSSSSS.............WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
.SSSSSSSSSSSSS.............WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY            .
.SSSSSSSSSSSSS.............WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY            .
.SSSSSSSSSSSSS.............WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY   eeeeee   .
.SSSSSSSSSSSSS.............WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY   ee       .
.SSSSSSSSSSSSS.............WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY            .
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYFFFFFFFFFFFF.
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYFFFFFFFFFFFF.
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYFFFFFFFFFFFF.
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.............
...........................WWWWWWWWWWWWWWWWWWWWWW...............................
................................................................................
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
)";

constexpr const char* narrow_name_prompt_text = R"(
 VORNAKEL            10:00:00   (c)ploeg
              █          █
              █          █
              █          █
              █          █
              █          █
 Wat is uw naam >
              █          █
              █          █
              █          █
              █          █
              █          █
              █          █
              █          █
              █          █
              ████████████








 ←↓→ Esc Enter=rot. F9=random F10=beep
)";

constexpr const char* narrow_name_prompt_attrs = R"(
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............W..........W..............
.TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT.
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............W..........W..............
..............WWWWWWWWWWWW..............
........................................
........................................
........................................
........................................
........................................
........................................
........................................
........................................
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
)";

constexpr const char* narrow_start_pause_text = R"(
 VORNAKEL abc                   (c)ploeg
              █Druk toets█
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████
              ████████████








 ←↓→ Esc Enter=rot. F9=random F10=beep
)";

constexpr const char* narrow_start_pause_attrs = R"(
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
..............WFFFFFFFFFFW..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............W          W..............
..............WWWWWWWWWWWW..............
........................................
........................................
........................................
........................................
........................................
........................................
........................................
........................................
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
)";

constexpr const char* narrow_table_text = R"(
 VORNAKEL abc        10:00:03   (c)ploeg
  Top    90, gem.    90 ABC













              ████████████








 ←↓→ Esc Enter=rot. F9=random F10=beep
)";

constexpr const char* narrow_table_attrs = R"(
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
.YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY
..............WWWWWWWWWWWW..............
........................................
........................................
........................................
........................................
........................................
........................................
........................................
........................................
TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT
)";

class ScreenPictures : public GameScenario, public ::testing::WithParamInterface<ScreenCase> {};

// The first screen, the start pause and the score table, every cell of them.
TEST_P(ScreenPictures, WholeScreensAreExactlyTheLayouts) {
  const ScreenCase& c = GetParam();
  make(25, c.cols, c.cols >= 80);
  type_prompts("abc", "3");
  con->style = GamePlayer::Style::drop_only;
  con->start_level = 3;
  game_main();  // Escape after the score table
  const Snapshot& name_prompt = con->at_keys[0];
  const Snapshot& start_pause = con->at_keys[6];
  const Snapshot& table = con->key_from_end(1);
  EXPECT_EQ(picture_line_start + text_picture(name_prompt.grid), c.name_prompt_text);
  EXPECT_EQ(picture_line_start + attr_picture(name_prompt.grid, screen_legend),
            c.name_prompt_attrs);
  EXPECT_EQ(picture_line_start + text_picture(start_pause.grid), c.start_pause_text);
  EXPECT_EQ(picture_line_start + attr_picture(start_pause.grid, screen_legend),
            c.start_pause_attrs);
  EXPECT_EQ(picture_line_start + text_picture(table.grid), c.table_text);
  EXPECT_EQ(picture_line_start + attr_picture(table.grid, screen_legend), c.table_attrs);
}

INSTANTIATE_TEST_SUITE_P(
    BothLayouts, ScreenPictures,
    ::testing::Values(ScreenCase{"wide", 80, wide_name_prompt_text, wide_name_prompt_attrs,
                                 wide_start_pause_text, wide_start_pause_attrs, wide_table_text,
                                 wide_table_attrs},
                      ScreenCase{"narrow", 40, narrow_name_prompt_text, narrow_name_prompt_attrs,
                                 narrow_start_pause_text, narrow_start_pause_attrs,
                                 narrow_table_text, narrow_table_attrs}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The pause: during play P holds the game until another key, Escape ends it.
struct PauseCase {
  const char* name;
  int cols;        // 80: the wide layout; 40: the narrow one
  int marker_row;  // where " PAUZE " stands
  int marker_col;
  bool end_in_pause;  // Escape as the key that ends the pause
};

class Pause : public GameScenario, public ::testing::WithParamInterface<PauseCase> {
 protected:
  // The topmost well row with a filled cell on screen; -1 for an empty well.
  static int top_filled_row(const Snapshot& s) {
    const int cell_width = layout_places(screen_cols()).cell_width;
    for (int r = 0; r < layout().well_rows; ++r)
      for (int k = 0; k < layout().well_cols; ++k)
        if (s.attr(layout().well_top + r, layout().well_left + cell_width * k) != 0) return r;
    return -1;
  }
  static std::string clock_of(const TimeOfDay& t) {
    char text[12];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
    return text;
  }
};

TEST_P(Pause, HoldsTheFallWhileTheClockGoesOnAndAnyKeyGoesOn) {
  const PauseCase& c = GetParam();
  make(25, c.cols, c.cols >= 80);
  con->plays = false;
  con->set_escape_when_done(false);
  type_prompts("abc", "0");
  type(KeyStroke{'p', 0x19}, 700);  // the first piece has fallen a row or so
  if (c.end_in_pause) {
    type(escape, 30000);
  } else {
    type(KeyStroke{'x', 0x2D}, 30000);  // half a minute later: any key goes on
    type(KeyStroke{'y', 0x15}, 1);      // read at once after the pause ends
    type(escape, 2000);
  }
  game_main();

  const std::size_t pause_key = 7;  // after the name, the level and "Druk toets"
  ASSERT_GT(con->at_keys.size(), pause_key + 1);
  const Snapshot& before = con->at_keys[pause_key];
  const Snapshot& during = con->at_keys[pause_key + 1];
  const int marker_width = 7;
  EXPECT_EQ(before.codes(c.marker_row, c.marker_col, marker_width), std::string(7, ' '));
  EXPECT_EQ(during.codes(c.marker_row, c.marker_col, marker_width), " PAUZE ");
  EXPECT_TRUE(during.all_attr(c.marker_row, c.marker_col, marker_width, 0x0F));
  // Half a minute of pause moved nothing in the well, while the clock went on.
  const int row_at_pause = top_filled_row(before);
  ASSERT_GE(row_at_pause, 1);
  EXPECT_EQ(top_filled_row(during), row_at_pause);
  const int well_width = layout().well_right - layout().well_left;
  for (int r = 0; r < layout().well_rows; ++r)
    for (int col = layout().well_left; col < layout().well_left + well_width; ++col)
      EXPECT_EQ(during.attr(layout().well_top + r, col), before.attr(layout().well_top + r, col));
  EXPECT_GE(during.at_ms - before.at_ms, 30000);
  EXPECT_EQ(during.codes(0, 21, 8), clock_of(during.time));

  if (c.end_in_pause) {
    EXPECT_EQ(con->keys_read.back().ch, 27);
    EXPECT_TRUE(list_dir(dir.path()).empty());  // no game over, no table
  } else {
    // Right after the pause: the marker gone, the cells under it as they were,
    // the piece still where it stood.
    const Snapshot& after = con->at_keys[pause_key + 2];
    EXPECT_EQ(after.codes(c.marker_row, c.marker_col, marker_width), std::string(7, ' '));
    for (int col = c.marker_col; col < c.marker_col + marker_width; ++col)
      EXPECT_EQ(after.attr(c.marker_row, col), before.attr(c.marker_row, col)) << col;
    EXPECT_EQ(top_filled_row(after), row_at_pause);
    // And then it falls on at its pace: two seconds at level 0 are three or four rows.
    const int row_later = top_filled_row(con->at_keys[pause_key + 3]);
    EXPECT_GE(row_later, row_at_pause + 3);
    EXPECT_LE(row_later, row_at_pause + 4);
  }
  expect_cleared_and_restored(c.cols);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, Pause,
                         ::testing::Values(PauseCase{"wide", 80, 18, 69, false},
                                           PauseCase{"narrow", 40, 11, 28, false},
                                           PauseCase{"wide_escape", 80, 18, 69, true},
                                           PauseCase{"narrow_escape", 40, 11, 28, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Windows too small for the narrow layout's frame: one centred line instead of
// the game, at the start and during play.
class SmallWindow : public GameScenario {
 protected:
  static std::string row_text(const Snapshot& s, int row) {
    std::string text = s.codes(row, 0, s.grid.cols());
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

TEST_F(SmallWindow, AtTheStartTheLineWaitsUntilTheWindowHasGrown) {
  make(10, 20, false);  // the console as small as the window it starts in
  con->plays = false;
  con->set_escape_when_done(false);
  con->resize_window(200, 12, 36);  // larger, still too small
  con->resize_window(400, 25, 80);  // large enough for the wide layout
  type(KeyStroke{'x', 0x2D}, 100);  // taken by the waiting line, which goes on
  type(KeyStroke{'y', 0x15}, 200);  // at 300 ms
  type_text("abc", 300);            // from 600 ms: the name prompt
  type(escape);
  game_main();

  ASSERT_GE(con->at_keys.size(), 3u);
  const Snapshot& small = con->at_keys[0];
  EXPECT_EQ(small.grid.rows(), 10);
  EXPECT_EQ(row_text(small, 5), "    min. 40 x 18");
  EXPECT_TRUE(small.all_attr(5, 4, 12, 0x0F));
  for (int row = 0; row < 10; ++row) {
    if (row != 5) {
      EXPECT_EQ(row_text(small, row), "") << row;
    }
  }
  const Snapshot& larger = con->at_keys[1];
  EXPECT_EQ(larger.grid.cols(), 36);
  EXPECT_EQ(row_text(larger, 6), " Venster te klein: minstens 40 x 18");
  // Then the game's first screen, whole, in the wide layout.
  const Snapshot& first = con->at_keys[2];
  ASSERT_EQ(first.grid.rows(), 25);
  ASSERT_EQ(first.grid.cols(), 80);
  EXPECT_EQ(picture_line_start + text_picture(first.grid), wide_name_prompt_text);
  EXPECT_EQ(picture_line_start + attr_picture(first.grid, screen_legend), wide_name_prompt_attrs);
}

TEST_F(SmallWindow, EscapeAtTheLineEndsTheProgramWithTheConsoleAsItWas) {
  make(10, 20, false);
  con->plays = false;
  con->set_escape_when_done(false);
  type(escape, 100);
  game_main();
  EXPECT_EQ(con->keys_read.back().ch, 27);
  EXPECT_EQ(con->text_at(0, 0, 10), "$ vornakel");
  EXPECT_EQ(con->rows(), 10);
  EXPECT_EQ(con->cols(), 20);
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST_F(SmallWindow, AShrinkDuringPlayHoldsTheGameUntilTheWindowGrowsAgain) {
  con->plays = false;
  con->set_escape_when_done(false);
  type_prompts("abc", "0");           // play starts at about 110 ms
  type(KeyStroke{'z', 0x2C}, 700);    // read during play, just before the shrink
  con->resize_window(811, 10, 30);    // a window too small ...
  con->resize_window(30811, 25, 80);  // ... for half a minute
  type(KeyStroke{'x', 0x2D}, 100);    // taken by the waiting line
  type(KeyStroke{'y', 0x15}, 29905);  // just after the window has grown
  type(escape, 2000);
  game_main();

  const std::size_t before_key = 7;  // after the name, the level and "Druk toets"
  ASSERT_GT(con->at_keys.size(), before_key + 2);
  const Snapshot& before = con->at_keys[before_key];
  const Snapshot& during = con->at_keys[before_key + 1];
  const Snapshot& after = con->at_keys[before_key + 2];
  // During: the line in the middle of what the window shows, nothing else there.
  EXPECT_EQ(during.codes(5, 0, 30), "         min. 40 x 18         ");
  for (int row = 0; row < 10; ++row) {
    if (row != 5) {
      EXPECT_EQ(during.codes(row, 0, 30), std::string(30, ' ')) << row;
    }
  }
  // After: the game whole as it was before, the piece where it stood (only the
  // clock has gone on).
  EXPECT_GE(after.at_ms - before.at_ms, 30000);
  for (int row = 1; row < 25; ++row) {
    EXPECT_EQ(after.codes(row, 0, 80), before.codes(row, 0, 80)) << row;
    for (int col = 0; col < 80; ++col) EXPECT_EQ(after.attr(row, col), before.attr(row, col));
  }
  expect_cleared_and_restored();
}

}  // namespace
}  // namespace vornakel
