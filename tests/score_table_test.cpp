#include "scores/score_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/modules.h"
#include "console/console.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"
#include "support/fresh_modules.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

// --- The file's layout, written out independently of the module ----------------

using Bytes = std::vector<std::uint8_t>;

struct Row {
  std::string name;
  std::int32_t best;
  std::int32_t average;
  std::int32_t games;
};

void put16(Bytes& b, int at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void put32(Bytes& b, int at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

int get16(const Bytes& b, int at) { return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8)); }

std::int32_t get32(const Bytes& b, int at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// A 682-byte file: row_count, then the rows' columns at 2, 82, 162 and 242.
Bytes image_of(int row_count, const std::vector<Row>& rows) {
  Bytes b(682, 0);
  put16(b, 0, row_count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    put32(b, 2 + 4 * r, rows[i].best);
    put32(b, 82 + 4 * r, rows[i].average);
    put32(b, 162 + 4 * r, rows[i].games);
    std::memcpy(b.data() + 242 + 22 * r, rows[i].name.data(),
                std::min<std::size_t>(22, rows[i].name.size()));
  }
  return b;
}

Bytes image_of(const std::vector<Row>& rows) {
  return image_of(static_cast<int>(rows.size()), rows);
}

// The rows in use of a 682-byte file, read back by offsets.
std::vector<Row> rows_of(const Bytes& b) {
  std::vector<Row> rows;
  if (b.size() != 682) return rows;
  for (int r = 0; r < get16(b, 0) && r < 20; ++r) {
    const char* name = reinterpret_cast<const char*>(b.data() + 242 + 22 * r);
    rows.push_back({std::string(name, strnlen(name, 22)), get32(b, 2 + 4 * r), get32(b, 82 + 4 * r),
                    get32(b, 162 + 4 * r)});
  }
  return rows;
}

std::vector<std::string> names_of(const std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.name);
  return names;
}

// Twenty rows R01 (best 2000) down to R20 (best 100).
std::vector<Row> full_table() {
  std::vector<Row> rows;
  for (int i = 1; i <= 20; ++i) {
    const std::string name = (i < 10 ? "R0" : "R") + std::to_string(i);
    rows.push_back({name, 2100 - 100 * i, 50, 3});
  }
  return rows;
}

constexpr const char* score_file = "vornakel.top";
const std::string blank39(39, ' ');

// A game ending in a fresh directory, on an 80 x 25 memory console in the wide layout.
class ScoreFile : public ::testing::Test {
 protected:
  ScoreFile() : con_(25, 80) {}
  void SetUp() override {
    reset_all_modules();
    set_console_backend(&con_);
    choose_layout(screen_cols());
  }
  void TearDown() override { set_console_backend(nullptr); }

  // Ends a game of `name` with `points`, as the game loop does.
  void finish_game(const std::string& name, std::int32_t points) {
    std::snprintf(player_name_, sizeof player_name_, "%s", name.c_str());
    show_score_table(player_name_, points);
  }

  // Line i of the table on screen, 39 cells wide.
  std::string shown_line(int i, int count = 39) const {
    return con_.text_at(layout.well_top + i, layout_places(screen_cols()).table_col, count);
  }

  ScratchDir dir_;
  MemoryConsole con_;
  char player_name_[256] = {};  // the game's name buffer, which the table upper-cases
};

// --- The first file, byte for byte ------------------------------------------------

TEST_F(ScoreFile, FirstGameWritesEveryFieldLittleEndian) {
  struct Case {
    std::int32_t points;
    std::uint8_t le[4];
  };
  const Case cases[] = {
      {120, {0x78, 0, 0, 0}}, {70000, {0x70, 0x11, 0x01, 0x00}}, {-2, {0xFE, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    unlink(score_file);
    finish_game("abc", c.points);
    Bytes want(682, 0);
    want[0] = 1;  // row_count 1, then the first cell of each column
    for (int i = 0; i < 4; ++i) want[2 + i] = want[82 + i] = c.le[i];
    want[162] = 1;
    want[242] = 'A', want[243] = 'B', want[244] = 'C';
    EXPECT_EQ(read_bytes(score_file), want) << c.points;
  }
}

TEST_F(ScoreFile, FirstGameShowsItsRowAndBlankLinesBelow) {
  finish_game("abc", 120);
  EXPECT_EQ(shown_line(0), " Top   120, gem.   120 ABC             ");
  for (int i = 1; i < 20; ++i) EXPECT_EQ(shown_line(i), blank39) << i;
  EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left), 0x1E);
  EXPECT_EQ(con_.attr_at(layout.well_top + 19, layout.well_left + 38), 0x1E);
  EXPECT_EQ(con_.attr_at(layout.well_top + 20, layout.well_left), 0x07);  // nothing below
  EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left + 39), 0x07);  // nothing beside
}

// --- Names ----------------------------------------------------------------------------

TEST_F(ScoreFile, NamesAreCutToTwentyOneAndOnlyAtoZUpperCased) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"abc", "ABC"},
      {"Jan-Willem 2", "JAN-WILLEM 2"},
      {"\x82le\x9A", "\x82LE\x9A"},  // code page 437 bytes stay as they are
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTU"},
  };
  for (const Case& c : cases) {
    unlink(score_file);
    finish_game(c.typed, 10);
    EXPECT_STREQ(player_name_, c.stored) << "the next prompt offers the stored form";
    ASSERT_EQ(rows_of(read_bytes(score_file)).size(), 1u);
    EXPECT_EQ(rows_of(read_bytes(score_file))[0].name, c.stored);
  }
}

TEST_F(ScoreFile, OtherLetterCaseUpdatesTheSameRow) {
  finish_game("abc", 100);
  finish_game("AbC", 40);
  const std::vector<Row> rows = rows_of(read_bytes(score_file));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "ABC");
  EXPECT_EQ(rows[0].best, 100);
  EXPECT_EQ(rows[0].average, 70);
  EXPECT_EQ(rows[0].games, 2);
}

TEST_F(ScoreFile, LongNameIsComparedByItsFirst21AndShownBy15) {
  finish_game("abcdefghijklmnopqrstuVWXYZ", 10);
  finish_game("ABCDEFGHIJKLMNOPQRSTU-other-tail", 30);
  const std::vector<Row> rows = rows_of(read_bytes(score_file));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].best, 30);
  EXPECT_EQ(shown_line(0), " Top    30, gem.    20 ABCDEFGHIJKLMNO ");
}

TEST_F(ScoreFile, UnterminatedNameReadsAsItsFirst21Characters) {
  const std::string stored(22, 'X');  // no zero byte within its 22 bytes
  write_bytes(score_file, image_of({{stored, 500, 500, 1}}));
  finish_game(std::string(30, 'x'), 100);
  const std::vector<Row> rows = rows_of(read_bytes(score_file));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, std::string(21, 'X'));
  EXPECT_EQ(rows[0].average, 300);
  EXPECT_EQ(shown_line(0), " Top   500, gem.   300 XXXXXXXXXXXXXXX ");
}

TEST_F(ScoreFile, EscapeByteInANameReachesTheGridAsItsGlyph) {
  write_bytes(score_file, image_of({{"A\x1B[2J", 500, 500, 1}}));
  finish_game("zed", 10);
  const int name_col = layout.well_left + 23;
  EXPECT_EQ(con_.char_at(layout.well_top, name_col + 1), 27);
  EXPECT_EQ(con_.text_at(layout.well_top, name_col, 5), "A\u2190[2J");
}

// --- Running average --------------------------------------------------------------

TEST_F(ScoreFile, RunningAverageOverAtMostTenGames) {
  struct Case {
    std::int32_t average, games, points;  // stored, then the new game's score
    std::int32_t want_average, want_games;
  };
  const Case cases[] = {
      {100, 1, 40, 70, 2},
      {10, 1, 15, 12, 2},     // 12.5 truncated
      {-10, 1, -15, -12, 2},  // truncated toward zero
      {50, 10, 160, 60, 10},  // (500 + 160) / 11, and games stays 10
      {50, 9, 160, 61, 10},
      // Stored counts outside 1 to 10 count as the nearest bound.
      {50, 0, 100, 75, 2},
      {50, -1, 100, 75, 2},
      {50, INT32_MIN, 100, 75, 2},
      {50, 1000, 160, 60, 10},
      // No overflow at the ends of the 32-bit range.
      {INT32_MAX, 10, INT32_MAX, INT32_MAX, 10},
      {INT32_MIN, 10, INT32_MIN, INT32_MIN, 10},
      {INT32_MIN, INT32_MAX, INT32_MAX, -1757032075, 10},
      {INT32_MAX, 10, INT32_MIN, 1757032074, 10},
  };
  for (const Case& c : cases) {
    write_bytes(score_file, image_of({{"ABC", c.average, c.average, c.games}}));
    finish_game("abc", c.points);
    const std::vector<Row> rows = rows_of(read_bytes(score_file));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].average, c.want_average)
        << c.average << " x " << c.games << " + " << c.points;
    EXPECT_EQ(rows[0].games, c.want_games) << c.average << " x " << c.games << " + " << c.points;
    EXPECT_EQ(rows[0].best, std::max(c.average, c.points));
  }
}

// --- Order of the rows ------------------------------------------------------------------

TEST_F(ScoreFile, RowsRiseOnlyPastLowerBests) {
  const std::vector<Row> four = {
      {"A", 300, 1, 1}, {"B", 200, 1, 1}, {"C", 100, 1, 1}, {"D", 50, 1, 1}};
  std::vector<std::string> full_names = names_of(full_table());
  std::vector<std::string> r20_out = full_names;
  r20_out.pop_back();
  std::vector<std::string> new_101 = r20_out, new_1550 = r20_out;
  new_101.push_back("NEW");
  new_1550.insert(new_1550.begin() + 5, "NEW");  // R05 has 1600, R06 1500

  struct Case {
    const char* label;
    std::vector<Row> before;
    const char* name;
    std::int32_t points;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a tie stays below", {{"A", 100, 1, 1}}, "b", 100, {"A", "B"}},
      {"a new best rises past lower ones",
       {{"A", 100, 1, 1}, {"B", 50, 1, 1}},
       "c",
       70,
       {"A", "C", "B"}},
      {"a returning player stops below an equal best", four, "d", 200, {"A", "B", "D", "C"}},
      {"a returning player rises to the top", four, "c", 301, {"C", "A", "B", "D"}},
      {"a lower score keeps the row", four, "b", 10, {"A", "B", "C", "D"}},
      {"a full table keeps row 20 on an equal score", full_table(), "new", 100, full_names},
      {"a full table loses row 20 to a higher score", full_table(), "new", 101, new_101},
      {"the newcomer rises by its best", full_table(), "new", 1550, new_1550},
  };
  for (const Case& c : cases) {
    write_bytes(score_file, image_of(c.before));
    finish_game(c.name, c.points);
    EXPECT_EQ(names_of(rows_of(read_bytes(score_file))), c.want) << c.label;
  }
}

TEST_F(ScoreFile, FullTableOnAnEqualScoreIsWrittenAgainUnchanged) {
  const Bytes before = image_of(full_table());
  write_bytes(score_file, before);
  finish_game("new", 100);
  EXPECT_EQ(read_bytes(score_file), before);
}

// --- The screen -----------------------------------------------------------------------------

TEST_F(ScoreFile, NarrowLayoutShowsAtMostFourteenRowsAtColumnOne) {
  MemoryConsole narrow(25, 40);
  set_console_backend(&narrow);
  text_screen.console_cols = text_screen.cols_in_use = 40;
  choose_layout(screen_cols());
  write_bytes(score_file, image_of(full_table()));
  finish_game("R01", 10);

  EXPECT_EQ(narrow.text_at(layout.well_top, 1, 39), " Top  2000, gem.    40 R01             ");
  EXPECT_EQ(narrow.text_at(layout.well_top + 13, 1, 39), " Top   700, gem.    50 R14             ");
  EXPECT_EQ(narrow.attr_at(layout.well_top + 13, 1), 0x1E);
  EXPECT_EQ(narrow.screen_text().find("R15"), std::string::npos);
  EXPECT_EQ(narrow.attr_at(layout.well_top + 14, 1), 0x07);
}

TEST_F(ScoreFile, SixDigitNumbersWidenTheLine) {
  struct Case {
    std::int32_t best, average;
    const char* line;
  };
  const Case cases[] = {
      {99999, 99999, " Top 99999, gem. 99999 BIG             "},
      {123456, 99999, " Top 123456, gem. 99999 BIG             "},
      {123456, 1234567, " Top 123456, gem. 1234567 BIG             "},
      {-5, INT32_MIN, " Top    -5, gem. -2147483648 BIG             "},
  };
  for (const Case& c : cases) {
    write_bytes(score_file, image_of({{"BIG", c.best, c.average, 10}, {"LOW", INT32_MIN, 0, 1}}));
    con_ = MemoryConsole(25, 80);
    finish_game("low", INT32_MIN);  // changes nothing that shows in row 1
    const int width = static_cast<int>(std::strlen(c.line));
    EXPECT_EQ(shown_line(0, width), c.line);
    EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left + width - 1), 0x1E) << c.line;
    EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left + width), 0x07) << c.line;
  }
}

// --- Damaged files --------------------------------------------------------------------------

TEST_F(ScoreFile, DamagedFilesAreReadSafelyAndStillShown) {
  const Bytes two = image_of({{"A", 100, 100, 1}, {"B", 50, 50, 1}});
  Bytes longer = two;
  longer.insert(longer.end(), 100, 0xEE);
  Bytes count_minus_one = two, count_21 = image_of(full_table()), count_32767 = count_21;
  put16(count_minus_one, 0, -1);
  put16(count_21, 0, 21);
  put16(count_32767, 0, 32767);
  const Bytes short_file(two.begin(), two.begin() + 681);
  const std::vector<std::string> full_names = names_of(full_table());

  struct Case {
    const char* label;
    bool present;
    Bytes bytes;
    std::vector<std::string> want;  // rows after "ZED" scored 5
  };
  const Case cases[] = {
      {"missing", false, {}, {"ZED"}},
      {"empty", true, {}, {"ZED"}},
      {"one byte short", true, short_file, {"ZED"}},
      {"exactly 682 bytes", true, two, {"A", "B", "ZED"}},
      {"longer", true, longer, {"A", "B", "ZED"}},
      {"all 0xFF", true, Bytes(682, 0xFF), {"ZED"}},
      {"row_count -1", true, count_minus_one, {"ZED"}},
      {"row_count 21", true, count_21, full_names},
      {"row_count 32767", true, count_32767, full_names},
  };
  for (const Case& c : cases) {
    unlink(score_file);
    if (c.present) write_bytes(score_file, c.bytes);
    con_ = MemoryConsole(25, 80);
    finish_game("zed", 5);
    const Bytes after = read_bytes(score_file);
    EXPECT_EQ(after.size(), 682u) << c.label;
    EXPECT_EQ(names_of(rows_of(after)), c.want) << c.label;
    EXPECT_EQ(shown_line(0).substr(23, c.want[0].size()), c.want[0]) << c.label;
  }
}

TEST_F(ScoreFile, AScoreFileThatIsADirectoryIsLeftAloneAndTheResultShown) {
  ASSERT_EQ(mkdir(score_file, 0755), 0);
  finish_game("zed", 5);
  struct stat st {};
  ASSERT_EQ(stat(score_file, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Nothing is made beside what is no table, not even a lock.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"vornakel.top"}));
  EXPECT_EQ(shown_line(0), " Top     5, gem.     5 ZED             ");
  EXPECT_EQ(score_table_fault(), ScoreFault::not_a_file);
}

// A result that is not saved gets one line under the table, in a row and colour
// that nothing else uses, and the rest of the screen is what a saved result shows.
TEST_F(ScoreFile, AnUnsavedResultIsToldOnOneLineInBothLayouts) {
  struct Case {
    int cols;
    int row, col;  // where the line stands
    const char* line;
  };
  const Case cases[] = {
      {80, 23, 28, "Score niet bewaard: de tabel is geen gewoon bestand"},
      {40, 16, 1, "Niet bewaard: geen gewoon bestand"},
  };
  for (const Case& c : cases) {
    MemoryConsole saved(25, c.cols), unsaved(25, c.cols);
    text_screen.console_cols = text_screen.cols_in_use = c.cols;
    for (MemoryConsole* con : {&saved, &unsaved}) {
      set_console_backend(con);
      choose_layout(screen_cols());
      unlink(score_file);
      rmdir(score_file);
      if (con == &unsaved) {
        ASSERT_EQ(mkdir(score_file, 0755), 0);
      }
      finish_game("zed", 5);
    }
    const int width = static_cast<int>(std::strlen(c.line));
    ASSERT_LE(c.col + width, c.cols) << c.line;
    EXPECT_EQ(unsaved.text_at(c.row, c.col, width + 1), std::string(c.line) + " ");
    for (int i = 0; i < width; ++i) EXPECT_EQ(unsaved.attr_at(c.row, c.col + i), 0x0C);
    for (int row = 0; row < 25; ++row) {
      if (row == c.row) continue;
      EXPECT_EQ(unsaved.row_text(row), saved.row_text(row)) << c.cols << " columns, row " << row;
      for (int col = 0; col < c.cols; ++col)
        ASSERT_EQ(unsaved.attr_at(row, col), saved.attr_at(row, col)) << row << "," << col;
    }
    EXPECT_EQ(saved.row_text(c.row), std::string(static_cast<std::size_t>(c.cols), ' '));
  }
  text_screen.console_cols = text_screen.cols_in_use = 80;
  set_console_backend(&con_);
  choose_layout(screen_cols());
}

// Every reason has a line that fits its layout: 52 columns beside the well, 39 narrow.
TEST(ScoreFaultText, EveryReasonFitsBothLayouts) {
  for (int f = static_cast<int>(ScoreFault::foreign_link);
       f <= static_cast<int>(ScoreFault::write_failed); ++f) {
    const auto fault = static_cast<ScoreFault>(f);
    const std::string wide = score_fault_text(fault, true);
    const std::string narrow = score_fault_text(fault, false);
    EXPECT_EQ(wide.rfind("Score niet bewaard: ", 0), 0u) << f;
    EXPECT_EQ(narrow.rfind("Niet bewaard: ", 0), 0u) << f;
    EXPECT_LE(wide.size(), 52u) << wide;
    EXPECT_LE(narrow.size(), 39u) << narrow;
  }
  EXPECT_STREQ(score_fault_text(ScoreFault::none, true), "");
}

// --- How a save replaces the file ---------------------------------------------------------

TEST_F(ScoreFile, NewFileGetsThePermissionsOfAPlainCreate) {
  struct Case {
    mode_t umask_bits, want;
  };
  for (const Case& c : {Case{022, 0644}, Case{0, 0666}, Case{077, 0600}, Case{027, 0640}}) {
    unlink(score_file);
    umask(c.umask_bits);
    finish_game("abc", 1);
    struct stat st {};
    ASSERT_EQ(stat(score_file, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want) << "umask " << c.umask_bits;
  }
}

TEST_F(ScoreFile, ExistingFileKeepsItsPermissions) {
  umask(022);
  write_bytes(score_file, image_of({{"A", 1, 1, 1}}));
  ASSERT_EQ(chmod(score_file, 0664), 0);
  finish_game("abc", 1);
  struct stat st {};
  ASSERT_EQ(stat(score_file, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(rows_of(read_bytes(score_file)).size(), 2u);
}

TEST_F(ScoreFile, ALinkedScoreFileReplacesTheFileItPointsTo) {
  ASSERT_EQ(mkdir("shared", 0755), 0);
  write_bytes("shared/table.top", image_of({{"A", 100, 100, 1}}));
  ASSERT_EQ(symlink("shared/table.top", score_file), 0);
  finish_game("zed", 5);

  struct stat st {};
  ASSERT_EQ(lstat(score_file, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(names_of(rows_of(read_bytes("shared/table.top"))),
            (std::vector<std::string>{"A", "ZED"}));
  EXPECT_EQ(list_dir("shared"), (std::vector<std::string>{"table.top", "table.top.lock"}));
}

TEST_F(ScoreFile, ADanglingLinkCreatesItsTargetAndALoopSavesNothing) {
  ASSERT_EQ(mkdir("shared", 0755), 0);
  ASSERT_EQ(symlink("shared/new.top", score_file), 0);
  finish_game("zed", 5);
  EXPECT_EQ(names_of(rows_of(read_bytes("shared/new.top"))), std::vector<std::string>{"ZED"});

  ASSERT_EQ(unlink(score_file), 0);
  ASSERT_EQ(symlink(score_file, score_file), 0);  // a link to itself
  con_ = MemoryConsole(25, 80);
  finish_game("loop", 7);
  EXPECT_EQ(shown_line(0), " Top     7, gem.     7 LOOP            ");
  struct stat st {};
  ASSERT_EQ(lstat(score_file, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// --- The decoded table --------------------------------------------------------------------

class ScoreImage : public FreshModules {};

TEST_F(ScoreImage, DecodeLimitsTheRowCount) {
  struct Case {
    int stored, want;
  };
  for (const Case& c : {Case{-32768, 0}, Case{-1, 0}, Case{0, 0}, Case{7, 7}, Case{20, 20},
                        Case{21, 20}, Case{32767, 20}}) {
    ScoreTable table;
    table.image[0] = static_cast<std::uint8_t>(c.stored & 0xFF);
    table.image[1] = static_cast<std::uint8_t>((c.stored >> 8) & 0xFF);
    EXPECT_EQ(score_image_decode(table).row_count, c.want) << c.stored;
  }
}

TEST_F(ScoreImage, EncodeKeepsTheBytesThatCarryNoMeaning) {
  Bytes bytes = image_of({{"AB", 3, 2, 1}});
  for (int i = 245; i < 263; ++i) bytes[i] = 0xA5;  // behind the first name's zero
  for (int i = 6; i < 82; ++i) bytes[i] = 0x5A;     // the best of unused rows
  ScoreTable table;
  std::memcpy(table.image, bytes.data(), 682);
  ScoreTable again;
  score_image_encode(score_image_decode(table), again);
  EXPECT_EQ(Bytes(again.image, again.image + 682), bytes);
}

TEST_F(ScoreImage, AccessorsOutsideTheTableReadEmpty) {
  for (std::int32_t r : {INT32_MIN, -1, 0, 21, INT32_MAX}) {
    EXPECT_STREQ(score_entry_name(r), "") << r;
    EXPECT_EQ(score_entry_best(r), 0) << r;
    EXPECT_EQ(score_entry_average(r), 0) << r;
  }
}

TEST_F(ScoreImage, RecordingWhileClosedChangesNothing) {
  char name[22] = "abc";
  score_table_record(name, 10);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(score_table_count(), 0);
}

}  // namespace
}  // namespace vornakel
