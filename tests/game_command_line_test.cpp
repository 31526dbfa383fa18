// The program's command line, run for real: each option's exit status and first
// line of output, and that none of them writes to the terminal it was started
// from or touches the score file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;

struct GameRun {
  int status = -1;          // the exit status, -1 when it did not exit by itself
  std::string out;          // standard output
  std::string err;          // standard error
  std::string terminal;     // what reached the terminal on standard input
  bool modes_kept = false;  // the terminal's modes afterwards as before
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs the game with `args` in the current directory: standard input a terminal
// (a pseudo-terminal whose other side the test reads), output and errors pipes.
GameRun run_game(const std::vector<std::string>& args) {
  GameRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  termios before{};
  tcgetattr(slave, &before);
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (const int fd : {master, slave, out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(game.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(game.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  run.out = read_all(out[0]);
  run.err = read_all(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  // Whatever the program wrote to the terminal waits on the other side.
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  termios after{};
  tcgetattr(slave, &after);
  run.modes_kept = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                   after.c_oflag == before.c_oflag;
  close(master);
  close(slave);
  return run;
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

    const GameRun run = run_game(c.args);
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
  const GameRun run = run_game({"--scores"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            " Nr  Naam                     Top   Gem.  Spellen\n"
            "  1  ANNA                      100    100    1\n");
}

}  // namespace
}  // namespace vornakel
