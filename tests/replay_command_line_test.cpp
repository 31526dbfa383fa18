// --controleer and --kijk run for real on replay files: a whole replay is
// checked to its score (status 0) and a changed score is caught (status 1);
// every file that is no whole replay of this game and build, cut at every
// length, a bit flipped, another version, a huge count, no regular file, is said
// in one line with status 1, and nothing is written anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/modules.h"
#include "app/recording.h"
#include "app/replay_start.h"
#include "console/replay/recording_console.h"
#include "console/replay/replay_format.h"
#include "game/game_loop.h"
#include "support/game_player.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;

struct GameRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n = 0; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// The game with `args`, its state folder in ./state, standard input empty.
GameRun run_game(const std::vector<std::string>& args) {
  GameRun run;
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    setenv("XDG_STATE_HOME", "state", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv{const_cast<char*>(game.c_str())};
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
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class Keeper : public GameRecording {
 public:
  using GameRecording::GameRecording;
  std::vector<std::uint8_t> file;

 protected:
  void keep(const std::vector<std::uint8_t>& f, bool, std::int32_t) override { file = f; }
};

// A replay of a short game, dropped to the table by Ann at level 2.
std::vector<std::uint8_t> a_replay() {
  const ScratchDir table_dir;  // its score table apart from the test's folder
  reset_all_modules();
  GamePlayer player(25, 80, true);
  player.set_time(9, 30, 0, 0);
  player.style = GamePlayer::Style::drop_only;
  player.start_level = 2;
  for (const char c : std::string("Ann\r2\r")) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.add_char(' ', 50);
  RecordingConsole recorder(player, ClockRule::as_asked);
  Keeper keeper(recorder);
  set_console_backend(&recorder);
  set_game_observer(&keeper);
  game_main();
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  return keeper.file;
}

void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  write_bytes(name, bytes);
}

class ReplayCommandLine : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(ReplayCommandLine, AWholeReplayIsCheckedToItsScore) {
  const std::vector<std::uint8_t> file = a_replay();
  ASSERT_FALSE(file.empty());
  ReplayHeader header;
  ReplayEvents events;
  ASSERT_EQ(replay_decode(file.data(), file.size(), header, events), ReplayFault::none);
  write_file("ann.opname", file);
  const GameRun run = run_game({"--controleer", "ann.opname"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "Ann, nivo 2: score " + std::to_string(header.score) + ", zoals opgenomen\n");
  EXPECT_EQ(run.err, "");

  // The same game claiming a higher score: the checksum made right again.
  header.score += 10;
  std::vector<ReplayRecord> records;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) records.push_back(r);
  write_file("forged.opname", replay_encode(header, records));
  const GameRun forged = run_game({"--controleer", "forged.opname"});
  EXPECT_EQ(forged.status, 1);
  EXPECT_EQ(forged.out, "Ann, nivo 2: score " + std::to_string(header.score - 10) +
                            ", opgenomen is " + std::to_string(header.score) + ": klopt niet\n");
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"ann.opname", "forged.opname"}));
}

TEST_F(ReplayCommandLine, AFileThatIsNoReplayOfThisGameIsSaidInOneLine) {
  const std::vector<std::uint8_t> whole = a_replay();
  ASSERT_FALSE(whole.empty());
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::string said;
  };
  std::vector<Case> cases;
  for (std::size_t n = 0; n < whole.size(); ++n)
    cases.push_back({"cut at " + std::to_string(n),
                     {whole.begin(), whole.begin() + static_cast<long>(n)},
                     "de opname is afgebroken"});
  std::vector<std::uint8_t> flipped = whole;
  flipped[whole.size() / 2] ^= 0x10;
  cases.push_back({"a flipped bit", flipped, "de opname is beschadigd"});
  std::vector<std::uint8_t> other = whole;
  other[4] = 7;
  cases.push_back(
      {"another format", other, "een opname in een ander formaat; deze vornakel leest formaat 2"});
  cases.push_back({"another file", {'G', 'I', 'F', '8', '9', 'a'}, "geen opname van vornakel"});

  // A huge count, another rules version: each sealed with a right checksum.
  ReplayHeader header;
  ReplayEvents events;
  ASSERT_EQ(replay_decode(whole.data(), whole.size(), header, events), ReplayFault::none);
  std::vector<ReplayRecord> records;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) records.push_back(r);
  ReplayHeader huge = header;
  huge.wakes = 0xFFFFFFFFu;
  cases.push_back(
      {"a huge count of waits", replay_encode(huge, records), "de opname is beschadigd"});
  ReplayHeader rules = header;
  rules.rules = replay_rules_version + 1;
  cases.push_back({"another rules version", replay_encode(rules, records),
                   "een opname van spelregels " + std::to_string(replay_rules_version + 1) +
                       "; deze vornakel speelt spelregels " +
                       std::to_string(replay_rules_version)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("x.opname", c.bytes);
    for (const char* option : {"--controleer", "--kijk"}) {
      const GameRun run = run_game({option, "x.opname"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "vornakel: x.opname: " + c.said + "\n");
    }
  }
  // Nothing written: no state folder, no table, nothing beside the file.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"x.opname"}));
}

TEST_F(ReplayCommandLine, APathThatIsNoRegularFileIsSaidInOneLine) {
  mkdir("folder", 0700);
  mkfifo("pipe", 0600);
  struct Case {
    const char* path;
    const char* said;
  };
  const Case cases[] = {
      {"missing.opname", "vornakel: missing.opname: bestaat niet\n"},
      {"folder", "vornakel: folder: geen gewoon bestand\n"},
      {"pipe", "vornakel: pipe: geen gewoon bestand\n"},  // and nothing waits for a writer
      {"/dev/zero", "vornakel: /dev/zero: geen gewoon bestand\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const GameRun run = run_game({"--controleer", c.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.said);
  }
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"folder", "pipe"}));
}

}  // namespace
}  // namespace vornakel
