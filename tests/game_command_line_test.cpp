// The program's command line, run for real: each option's exit status and first
// line of output, and that none of them writes to the terminal it was started
// from or touches the score file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;

// Runs the game with `args` in the current directory: standard input a terminal
// (a pseudo-terminal whose other side the test reads), output and errors pipes.
ChildResult run_game(const std::vector<std::string>& args) {
  ChildRun run;
  run.args = {game};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.terminal_input = true;
  return run_child(run);
}

struct OptionCase {
  std::vector<std::string> args;
  bool with_table;  // a score file in the directory
  int status;
  const char* out_line;  // the first line of standard output ("" for none)
  const char* err_line;  // the first line of standard error ("" for none)
};

TEST(CommandLine, EachOptionAnswersWithoutTouchingTheTerminalOrTheTable) {
  const OptionCase cases[] = {
      {{"--help"}, false, 0, "Gebruik: vornakel [OPTIE]...", ""},
      {{"-h"}, true, 0, "Gebruik: vornakel [OPTIE]...", ""},
      {{"--version"}, false, 0, "vornakel 1.1 (bouw ", ""},
      {{"-V"}, true, 0, "vornakel 1.1 (bouw ", ""},
      {{"--scores"}, true, 0, " Nr  Naam                     Top   Gem.  Spellen", ""},
      {{"-s"}, false, 1, "", "vornakel: geen scoretabel in vornakel.top"},
      {{"--kat"}, true, 2, "", "vornakel: onbekende optie '--kat' (zie vornakel --help)"},
      {{"-l", "12"},
       false,
       2,
       "",
       "vornakel: --level kent de nivo's 0 tot 9, niet '12' (zie vornakel --help)"},
      {{"spel"}, false, 2, "", "vornakel: onverwacht argument 'spel' (zie vornakel --help)"},
  };
  for (const OptionCase& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    ScratchDir dir;
    if (c.with_table) write_bytes("vornakel.top", table_of({"ANNA"}));
    struct stat before {};
    const bool had_table = stat("vornakel.top", &before) == 0;

    const ChildResult run = run_game(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(first_line(run.out).substr(0, std::string(c.out_line).size()), c.out_line);
    EXPECT_EQ(first_line(run.err), c.err_line);
    EXPECT_EQ(run.terminal, "") << "the terminal was written to";
    EXPECT_TRUE(run.modes_kept);
    // The table as it was, and nothing made beside it (no lock, no new table).
    EXPECT_EQ(list_dir(dir.path()),
              had_table ? std::vector<std::string>{"vornakel.top"} : std::vector<std::string>{});
    if (had_table) {
      struct stat after {};
      ASSERT_EQ(stat("vornakel.top", &after), 0);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(read_bytes("vornakel.top"), table_of({"ANNA"}));
    }
  }
}

TEST(CommandLine, ScoresListTheTableRowByRow) {
  ScratchDir dir;
  write_bytes("vornakel.top", table_of({"ANNA"}));
  const ChildResult run = run_game({"--scores"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            " Nr  Naam                     Top   Gem.  Spellen\n"
            "  1  ANNA                      100    100    1\n");
}

}  // namespace
}  // namespace vornakel
