// The game's side of the world table: its verdict lines (the rank's thousands,
// the reasons cut to the notice row and stripped of control bytes), and the
// command line against a real server: --stuur says the verdict with status 0
// only when taken, --scores --wereld lists the world's first twenty, and a
// server that is not there is said in one line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/modules.h"
#include "app/world_client.h"
#include "app/world_sending.h"
#include "console/code_page.h"
#include "console/memory/memory_console.h"
#include "console/terminal/terminal_locale.h"
#include "game/game_screen.h"
#include "scores/score_screen.h"
#include "screen/screen_layout.h"
#include "screen/screen_stack.h"
#include "support/world_games.h"
#include "support/world_server.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;

struct GameRun {
  int status = -1;
  std::string out;
};

// The game with `args`, standard input empty, standard error with the output.
GameRun run_game(const std::vector<std::string>& args, const char* locale = "C.UTF-8") {
  GameRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    setenv("XDG_STATE_HOME", "state", 1);
    setenv("LC_ALL", locale, 1);
    std::vector<char*> argv{const_cast<char*>(game.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(game.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  for (ssize_t n = 0; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(WorldVerdictText, SaysTheRankOrWhyInOneShortPrintableLine) {
  using Kind = WorldVerdict::Kind;
  struct Case {
    WorldVerdict verdict;
    std::size_t width;
    std::string text;
  };
  const Case cases[] = {
      {{Kind::taken, 12, 3456, ""}, 52, "Wereld: plaats 12 van 3.456"},
      {{Kind::taken, 1234567, 1234567, ""}, 52, "Wereld: plaats 1.234.567 van 1.234.567"},
      {{Kind::refused, 0, 0, "deze opname is al binnen"}, 52, "Wereld: deze opname is al binnen"},
      {{Kind::unsent, 0, 0, "niet bereikt"}, 52, "Wereld: niet bereikt; later opnieuw"},
      {{Kind::refused, 0, 0, "een heel lange reden die niet op de rij past"},
       39,
       "Wereld: een heel lange reden die niet o"},
      {{Kind::refused, 0, 0, "\x1b[2Jweg\x07"}, 52, "Wereld: ?[2Jweg?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(world_verdict_text(c.verdict, c.width), c.text);
    // Through the child's pipe and back, the same.
    EXPECT_EQ(world_verdict_text(verdict_from_line(verdict_to_line(c.verdict)), c.width), c.text);
  }
  EXPECT_EQ(verdict_from_line("").kind, Kind::unsent);
}

// The verdict goes where the table puts its own notice, in every layout and
// window: the table's rule and the world's agree.
TEST(WorldNotice, StandsOnTheTablesNoticeRow) {
  const struct {
    int rows, cols;
    const char* scherm;
  } cases[] = {{24, 80, ""},        {25, 80, ""},        {30, 80, ""},        {18, 80, ""},
               {18, 40, ""},        {25, 40, ""},        {25, 80, "C 24 80"}, {25, 80, "C 20 80"},
               {18, 40, "C 17 40"}, {25, 40, "C 16 40"}, {25, 80, "C 25 40"}, {50, 132, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " SCHERM '" + c.scherm +
                 "'");
    ScratchDir dir;
    reset_all_modules();
    MemoryConsole con(c.rows, c.cols);
    set_console_backend(&con);
    if (*c.scherm != '\0') setenv("SCHERM", c.scherm, 1);
    screen_detect();
    unsetenv("SCHERM");
    choose_layout(screen_cols());
    draw_frame();
    draw_status();
    set_score_table_note("WERELDMERK", "WERELDMERK");
    char name[32] = "zed";
    show_score_table(name, 5);
    int row = -1, col = -1;
    world_note_place(row, col);
    EXPECT_EQ(con.text_at(row, col, 10), "WERELDMERK");
    set_console_backend(nullptr);
  }
}

// A replay the world did not take is kept in the player's state folder, made
// where it is missing (the first game's send may fail before that game's own
// replay makes it), and never in a folder that others may write in.
TEST(WorldUnsent, KeptInTheStateFolderMadeWhereMissingAndNeverInAnOpenOne) {
  ScratchDir dir;
  const char* before = std::getenv("XDG_STATE_HOME");
  const std::string kept_before = before != nullptr ? before : "";
  const std::vector<std::uint8_t> played = game_to_table();
  struct Case {
    const char* what;
    mode_t made_with;  // 0: the folder is not there
    bool kept;
  };
  const Case cases[] = {
      {"no state folder yet", 0, true},
      {"the player's own folder", 0700, true},
      {"a folder the group may write in", 0770, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string state = dir.path() + "/state" + std::to_string(n++);
    const std::string folder = state + "/vornakel";
    if (c.made_with != 0) {
      ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(chmod(folder.c_str(), c.made_with), 0);
    }
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(keep_unsent(played), c.kept) << c.what;
    std::vector<std::string> names;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) names = list_dir(folder);
    if (c.kept) {
      EXPECT_EQ(st.st_mode & 0777, c.made_with != 0 ? c.made_with : 0700u) << c.what;
      ASSERT_EQ(names.size(), 1u) << c.what;
      EXPECT_EQ(names[0].rfind(unsent_prefix, 0), 0u) << names[0];
      EXPECT_EQ(read_bytes(folder + "/" + names[0]), played) << c.what;
    } else {
      EXPECT_TRUE(names.empty()) << c.what;
    }
  }
  if (before != nullptr)
    setenv("XDG_STATE_HOME", kept_before.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

// The console in front of the game with --wereld passes on what it does not
// change: a wait said (so the terminal may sleep through it) and an Escape the
// game threw away (so the terminal no longer takes the program as ending).
TEST(WorldConsoleInFront, PassesOnTheWaitsAndTheEscapesThrownAway) {
  struct Counting : MemoryConsole {
    Counting() : MemoryConsole(25, 80) {}
    void escape_discarded() override { ++discarded; }
    void wait_for_key(const TimeOfDay* until) override { waits += until != nullptr ? 2 : 1; }
    int discarded = 0;
    int waits = 0;
  } inner;
  WorldConsole world(inner, "http://127.0.0.1:9");
  ConsoleBackend& front = world;
  front.escape_discarded();
  const TimeOfDay noon{12, 0, 0, 0};
  front.wait_for_key(&noon);
  front.wait_for_key(nullptr);
  EXPECT_EQ(inner.discarded, 1);
  EXPECT_EQ(inner.waits, 3);
}

class WorldCommandLine : public ::testing::Test {
 protected:
  ScratchDir dir;
  WorldDatabase db{Engine::sqlite};
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  SystemClock clock;
};

TEST_F(WorldCommandLine, SendingAKeptReplayAndListingTheWorld) {
  ServerSettings s;
  s.store = db.where();
  RunningServer server(s, checker, clock);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  write_bytes("goed.opname", game_to_table(0, "Joop"));
  write_bytes("escape.opname", game_left_with_escape());
  write_bytes("vals.opname",
              resealed(game_to_table(4, "Vals"), [](ReplayHeader& h) { h.score *= 2; }));
  struct Case {
    const char* file;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"goed.opname", 0, "Wereld: plaats 1 van 1\n"},
      {"goed.opname", 1, "Wereld: deze opname is al binnen\n"},
      {"escape.opname", 1, "Wereld: het spel is niet uitgespeeld (gestopt met Escape)\n"},
  };
  for (const Case& c : cases) {
    const GameRun run = run_game({"--wereld", url, "--stuur", c.file});
    EXPECT_EQ(run.status, c.status) << c.file;
    EXPECT_EQ(run.out, c.line);
  }
  const GameRun forged = run_game({"--wereld", url, "--stuur", "vals.opname"});
  EXPECT_EQ(forged.status, 1);
  EXPECT_EQ(forged.out.rfind("Wereld: vals: de opname haalt score", 0), 0u) << forged.out;
  const GameRun listing = run_game({"--scores", "--wereld", url});
  EXPECT_EQ(listing.status, 0);
  const int score = header_of(read_bytes("goed.opname")).score;
  char row[128];
  std::snprintf(row, sizeof row, "  1  %-21s %7d %6d %4d\n", "JOOP", score, score, 1);
  EXPECT_EQ(listing.out, std::string(" Nr  Naam                     Top   Gem.  Spellen\n") + row);
}

// A name of code page 437 is listed in the terminal's character set, as the
// local table's names are: its own glyph in UTF-8, a plain stand-in otherwise.
TEST_F(WorldCommandLine, TheWorldsNamesAreListedInTheTerminalsCharacterSet) {
  ServerSettings s;
  s.store = db.where();
  RunningServer server(s, checker, clock);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  write_bytes("joel.opname", game_to_table(0, "Jo\x89l"));  // code 0x89: e with two dots
  ASSERT_EQ(run_game({"--wereld", url, "--stuur", "joel.opname"}).status, 0);
  const std::string utf8 = run_game({"--scores", "--wereld", url}).out;
  const std::string ascii = run_game({"--scores", "--wereld", url}, "C").out;
  EXPECT_NE(utf8.find("  1  JO" + cp437_to_utf8(0x89) + "L "), std::string::npos) << utf8;
  EXPECT_NE(ascii.find("  1  JO" + ascii_text_glyph(0x89) + "L "), std::string::npos) << ascii;
  EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  })) << ascii;
  // The same columns in both.
  EXPECT_EQ(ascii.size() + cp437_to_utf8(0x89).size() - 1, utf8.size());
}

TEST_F(WorldCommandLine, AWorldThatIsNotThereIsSaidInOneLine) {
  write_bytes("goed.opname", game_to_table());
  // A port nothing listens on: one taken and let go.
  unsigned short port = 0;
  {
    ServerSettings s;
    s.store = db.where();
    RunningServer gone(s, checker, clock);
    port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  const GameRun sent = run_game({"--wereld", url, "--stuur", "goed.opname"});
  EXPECT_EQ(sent.status, 1);
  EXPECT_EQ(sent.out, "Wereld: niet bereikt\n");
  const GameRun listed = run_game({"--scores", "--wereld", url});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, "vornakel: de wereldtabel: niet bereikt\n");
  for (const auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--stuur", "goed.opname"}, "--stuur vraagt ook om --wereld URL"},
           {{"--wereld", "ftp://x", "--scores"}, "--wereld vraagt om een adres dat met http://"}}) {
    const GameRun run = run_game(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out.rfind("vornakel: " + said, 0), 0u) << run.out;
  }
}

}  // namespace
}  // namespace vornakel
