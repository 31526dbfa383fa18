// The score table and its file: the first file byte for byte, names, the
// running average, the order of the rows, damaged files, how a save keeps the
// file's permissions and links, and the decoded rows.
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
#include "support/score_game.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

// --- The first file, byte for byte ------------------------------------------------

TEST_F(ScoreFile, FirstGameWritesEveryFieldLittleEndian) {
  // The expected bytes are written out by hand instead of being computed, so a save in the
  // machine's own byte order would fail elsewhere. 70000 is 0x11170 and lies in the file as 70 11
  // 01 00; -2 covers the sign bytes.
  struct Case {
    std::int32_t points;
    std::uint8_t le[4];
  };
  const Case cases[] = {
      {120, {0x78, 0, 0, 0}}, {70000, {0x70, 0x11, 0x01, 0x00}}, {-2, {0xFE, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    // Without the unlink the second case would find ABC from the first one and average the two
    // scores, giving games 2 instead of a first row.
    unlink(score_file);
    finish_game("abc", c.points);
    Bytes want(682, 0);
    // The file holds a 2-byte count, three columns of twenty 4-byte numbers and twenty 22-byte
    // names: 2 + 3 x 80 + 440 = 682. The columns therefore start at 2 (best), 82 (average), 162
    // (games) and 242 (names).
    want[0] = 1;  // row_count 1, then the first cell of each column
    for (int i = 0; i < 4; ++i) want[2 + i] = want[82 + i] = c.le[i];
    want[162] = 1;
    want[242] = 'A', want[243] = 'B', want[244] = 'C';
    EXPECT_EQ(read_bytes(score_file), want) << c.points;
  }
}

// --- Names ----------------------------------------------------------------------------

TEST_F(ScoreFile, NamesAreCutToTwentyOneAndOnlyAtoZUpperCased) {
  // A stored name has 22 bytes, the last kept for the ending zero, which leaves 21 characters: the
  // 26 letters typed in the last case end at U. Only a to z change, so the byte 0x82 keeps its
  // value while the letters beside it become capitals.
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
    // Recording writes the stored form back into the caller's buffer, so the name is cut and
    // upper-cased there as well as in the file.
    EXPECT_STREQ(player_name_, c.stored) << "the next prompt offers the stored form";
    ASSERT_EQ(rows_of(read_bytes(score_file)).size(), 1u);
    EXPECT_EQ(rows_of(read_bytes(score_file))[0].name, c.stored);
  }
}

// The typed name is brought to its stored form before it is compared. The second game then finds
// ABC, keeps the best of 100, and averages (100 + 40) / 2 = 70 over 2 games.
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

// The two names differ only from character 22 on, so both become the same stored name and share a
// row: best 30, average (10 + 30) / 2 = 20. The shown line cuts the name again, to 15 characters,
// without touching the file.
TEST_F(ScoreFile, LongNameIsComparedByItsFirst21AndShownBy15) {
  finish_game("abcdefghijklmnopqrstuVWXYZ", 10);
  finish_game("ABCDEFGHIJKLMNOPQRSTU-other-tail", 30);
  const std::vector<Row> rows = rows_of(read_bytes(score_file));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].best, 30);
  EXPECT_EQ(shown_line(0), " Top    30, gem.    20 ABCDEFGHIJKLMNO ");
}

TEST_F(ScoreFile, UnterminatedNameReadsAsItsFirst21Characters) {
  // Reading up to a zero byte would run on into the next name's cell. The 22nd byte is ignored, so
  // this row matches the typed name cut to 21 and is updated: (500 + 100) / 2 = 300.
  const std::string stored(22, 'X');  // no zero byte within its 22 bytes
  write_bytes(score_file, image_of({{stored, 500, 500, 1}}));
  finish_game(std::string(30, 'x'), 100);
  const std::vector<Row> rows = rows_of(read_bytes(score_file));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, std::string(21, 'X'));
  EXPECT_EQ(rows[0].average, 300);
  EXPECT_EQ(shown_line(0), " Top   500, gem.   300 XXXXXXXXXXXXXXX ");
}

// --- Running average --------------------------------------------------------------

TEST_F(ScoreFile, RunningAverageOverAtMostTenGames) {
  // The new average is (average x games + points) / (games + 1), with games first held within 1 to
  // 10. From 50 over 9 games, 160 points give (450 + 160) / 10 = 61 and games 10; from then on
  // each new score weighs one eleventh.
  struct Case {
    std::int32_t average, games, points;  // stored, then the new game's score
    std::int32_t want_average, want_games;
  };
  // The last rows need a sum wider than 32 bits: INT32_MIN x 10 + INT32_MAX is -19327352833, and
  // divided by 11 and truncated that is -1757032075.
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
    // The stored average also serves as the stored best, which is why the best expected below is
    // the larger of c.average and c.points.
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
  // Each row is name, best, average and games. The order depends on the best alone, so the
  // averages and games are all 1 here.
  const std::vector<Row> four = {
      {"A", 300, 1, 1}, {"B", 200, 1, 1}, {"C", 100, 1, 1}, {"D", 50, 1, 1}};
  std::vector<std::string> full_names = names_of(full_table());
  std::vector<std::string> r20_out = full_names;
  // Dropping the last name gives the table as it stands once a newcomer has taken row 20. The
  // newcomer is then put back where its best belongs: at the end for 101, between R05 and R06 for
  // 1550.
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
  // A row moves up only while the row above has a strictly lower best. D with 200 passes C (100)
  // and stops under B (200). With a full table the same strictness decides entry: 100 against row
  // 20's 100 is turned away, 101 gets in.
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

// Comparing the whole image also covers the averages and game counts, which the name lists above
// would not show: a rejected score must not leak into row 20 or into any other row.
TEST_F(ScoreFile, FullTableOnAnEqualScoreIsWrittenAgainUnchanged) {
  const Bytes before = image_of(full_table());
  write_bytes(score_file, before);
  finish_game("new", 100);
  EXPECT_EQ(read_bytes(score_file), before);
}

// --- Damaged files --------------------------------------------------------------------------

TEST_F(ScoreFile, DamagedFilesAreReadSafelyAndStillShown) {
  const Bytes two = image_of({{"A", 100, 100, 1}, {"B", 50, 50, 1}});
  // The bytes past 682 are not part of the table. They are ignored on reading and gone after the
  // save, which the size check in the loop relies on.
  Bytes longer = two;
  longer.insert(longer.end(), 100, 0xEE);
  Bytes count_minus_one = two, count_21 = image_of(full_table()), count_32767 = count_21;
  // The count is a signed 16-bit number at offset 0. A negative one means no rows; one above 20 is
  // taken as 20, so no row beyond the arrays is ever read.
  put16(count_minus_one, 0, -1);
  put16(count_21, 0, 21);
  put16(count_32767, 0, 32767);
  // One byte short makes the whole file count as empty, even though its two rows lie well before
  // the cut.
  const Bytes short_file(two.begin(), two.begin() + 681);
  const std::vector<std::string> full_names = names_of(full_table());

  struct Case {
    const char* label;
    // Tells a missing file from an empty one, since both cases have no bytes.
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
    // A blank console for each case, so that the line checked below cannot be left over from the
    // case before.
    con_ = MemoryConsole(25, 80);
    finish_game("zed", 5);
    const Bytes after = read_bytes(score_file);
    EXPECT_EQ(after.size(), 682u) << c.label;
    EXPECT_EQ(names_of(rows_of(after)), c.want) << c.label;
    // The name starts at column 23 of a shown line, after the two numbers and their labels. With a
    // full table ZED's 5 points do not get in, so the first line still shows the old leader.
    EXPECT_EQ(shown_line(0).substr(23, c.want[0].size()), c.want[0]) << c.label;
  }
}

// The result comes from the table in memory, so the player sees it although nothing could be
// saved; the fault tells the caller why.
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

// --- How a save replaces the file ---------------------------------------------------------

TEST_F(ScoreFile, NewFileGetsThePermissionsOfAPlainCreate) {
  struct Case {
    mode_t umask_bits, want;
  };
  // A plain create gives 0666 without the umask bits, for example 0666 less 027 is 0640. The file
  // must be absent each time, because an existing one would hand on its own permissions.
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
  // Under this umask a newly made file could get at most 0644. The group write bit in 0664 can
  // therefore only survive if the save carries the old permissions over.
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
  // lstat looks at the link itself, where stat would follow it. A save that renamed a new file
  // over the link would leave a regular file here and the shared table unchanged.
  ASSERT_EQ(lstat(score_file, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(names_of(rows_of(read_bytes("shared/table.top"))),
            (std::vector<std::string>{"A", "ZED"}));
  // The lock is made beside the real table, not beside the link, and stays there after the save.
  // No other helper file may remain.
  EXPECT_EQ(list_dir("shared"), (std::vector<std::string>{"table.top", "table.top.lock"}));
}

TEST_F(ScoreFile, ADanglingLinkCreatesItsTargetAndALoopSavesNothing) {
  ASSERT_EQ(mkdir("shared", 0755), 0);
  ASSERT_EQ(symlink("shared/new.top", score_file), 0);
  finish_game("zed", 5);
  EXPECT_EQ(names_of(rows_of(read_bytes("shared/new.top"))), std::vector<std::string>{"ZED"});

  // Only the link goes; its target keeps ZED. The loop can't be resolved to a file, so the next
  // game starts from an empty table and LOOP is shown alone.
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
    // The count is stored low byte first. -1 becomes FF FF and must be read as signed: taken as
    // 65535 it would be limited to 20 rows instead of 0.
    table.image[0] = static_cast<std::uint8_t>(c.stored & 0xFF);
    table.image[1] = static_cast<std::uint8_t>((c.stored >> 8) & 0xFF);
    EXPECT_EQ(score_image_decode(table).row_count, c.want) << c.stored;
  }
}

TEST_F(ScoreImage, EncodeKeepsTheBytesThatCarryNoMeaning) {
  Bytes bytes = image_of({{"AB", 3, 2, 1}});
  // The name cell begins at 242, so AB and its zero fill 242 to 244 and the rest is filler. The
  // best column runs from 2 to 81, with only 2 to 5 in use by the single row.
  for (int i = 245; i < 263; ++i) bytes[i] = 0xA5;  // behind the first name's zero
  for (int i = 6; i < 82; ++i) bytes[i] = 0x5A;     // the best of unused rows
  ScoreTable table;
  std::memcpy(table.image, bytes.data(), 682);
  ScoreTable again;
  // The second image gets nothing but the decoded table, so the decoded form has to carry the
  // filler bytes along for the result to match.
  score_image_encode(score_image_decode(table), again);
  EXPECT_EQ(Bytes(again.image, again.image + 682), bytes);
}

TEST_F(ScoreImage, AccessorsOutsideTheTableReadEmpty) {
  // Rows count from 1 to 20, so 0 and 21 are the nearest misses. The bounds must be checked before
  // an index is worked out: INT32_MIN minus 1 would overflow.
  for (std::int32_t r : {INT32_MIN, -1, 0, 21, INT32_MAX}) {
    EXPECT_STREQ(score_entry_name(r), "") << r;
    EXPECT_EQ(score_entry_best(r), 0) << r;
    EXPECT_EQ(score_entry_average(r), 0) << r;
  }
}

TEST_F(ScoreImage, RecordingWhileClosedChangesNothing) {
  // The buffer is writable because recording normally writes the stored form back. Its lower case
  // shows that the call returned before touching it.
  char name[22] = "abc";
  score_table_record(name, 10);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(score_table_count(), 0);
}

}  // namespace
}  // namespace vornakel
