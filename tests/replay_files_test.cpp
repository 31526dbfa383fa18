// The player's replays on disk: where the state folder is, what is written
// there (laatste.opname always, beste.opname for a better game that reached
// the table), how (the player's own files and folders, whole or not at all,
// never through a link), where nothing is written (the table's folder, another
// user's folder, one others may write in, one another user's link leads to),
// and the line under the table when a replay was not kept.
#include "app/replay_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/modules.h"
#include "console/replay/recording_console.h"
#include "console/replay/replay_format.h"
#include "game/game_loop.h"
#include "support/game_player.h"
#include "support/run_as.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

// Sets an environment variable for the test's length (null: unset).
class EnvSetting {
 public:
  // The old value is copied into old_ before the variable is changed, because the pointer getenv
  // returns may no longer hold it after setenv or unsetenv.
  EnvSetting(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // A variable that was absent is removed again, not left as an empty one, so code that tells
  // unset from empty sees what it saw before the test.
  ~EnvSetting() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
  // object; string literals do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A replay file of a game that ended by itself (or with Escape) with `score`.
std::vector<std::uint8_t> replay_with_score(std::int32_t score, bool by_itself = true) {
  ReplayHeader h;
  h.game_version = "1.1";
  h.build = "b";
  h.game.name = "Ann";
  h.reached_table = by_itself;
  h.score = score;
  return replay_encode(h, {});
}

// Gives -1 for whatever replay_decode refuses, which is how the steps below write "no best yet".
std::int32_t score_in(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  ReplayHeader h;
  ReplayEvents e;
  if (replay_decode(bytes.data(), bytes.size(), h, e) != ReplayFault::none) return -1;
  return h.score;
}

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission bits, so a 0600 file compares equal to 0600; a path that can't be examined gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An empty or relative XDG_STATE_HOME counts as unset, and a slash at the end of HOME is not
// doubled.
TEST(ReplayFolder, IsTheStateFolderOfTheXdgRulesElseTheHomeFolders) {
  struct Case {
    const char* state;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/x/state", "/home/ann", "/x/state/vornakel"},
      {nullptr, "/home/ann", "/home/ann/.local/state/vornakel"},
      {"", "/home/ann/", "/home/ann/.local/state/vornakel"},
      {"relative/state", "/home/ann", "/home/ann/.local/state/vornakel"},  // means nothing
  };
  for (const Case& c : cases) {
    const EnvSetting state("XDG_STATE_HOME", c.state);
    const EnvSetting home("HOME", c.home);
    EXPECT_EQ(replay_folder(), c.folder) << (c.state ? c.state : "(unset)");
  }
}

// Sends both the replays and the score table into a scratch folder. dir_ has to be declared first:
// the two settings are built from its path, and they are undone before it is destroyed. The state
// folder is not made here, so a test that doesn't make it leaves that to keep_replay.
class ReplayFiles : public ::testing::Test {
 protected:
  ReplayFiles()
      : state_(("XDG_STATE_HOME"), (dir_.path() + "/state").c_str()),
        top_("VORNAKEL_TOP", (dir_.path() + "/vornakel.top").c_str()) {}
  std::string folder() const { return dir_.path() + "/state/vornakel"; }
  std::string last() const { return folder() + "/laatste.opname"; }
  std::string best() const { return folder() + "/beste.opname"; }

  ScratchDir dir_;
  EnvSetting state_;
  EnvSetting top_;
};

// The steps share one folder, so each expectation builds on the games before it and their order
// matters. After 40 is the best, 30 leaves it alone, 90 left with Escape changes only the last
// game, and 41 replaces both.
TEST_F(ReplayFiles, TheLastGameAlwaysAndTheBestThatReachedTheTable) {
  struct Step {
    std::int32_t score;
    bool by_itself;
    std::int32_t last_after;
    std::int32_t best_after;  // -1: none
  };
  const Step steps[] = {
      {50, false, 50, -1},                                          // left with Escape: no best
      {40, true, 40, 40},  {30, true, 30, 40}, {40, true, 40, 40},  // an equal one stays behind
      {90, false, 90, 40}, {41, true, 41, 41},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.score);
    ASSERT_EQ(keep_replay(replay_with_score(s.score, s.by_itself), s.by_itself, s.score),
              ReplayKeepFault::none);
    EXPECT_EQ(score_in(last()), s.last_after);
    EXPECT_EQ(score_in(best()), s.best_after);
  }
  // The player's alone: the folders made 0700, the files 0600, no file left behind.
  EXPECT_EQ(mode_of(dir_.path() + "/state"), 0700u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(last()), 0600u);
  EXPECT_EQ(mode_of(best()), 0600u);
  EXPECT_EQ(list_dir(folder()), (std::vector<std::string>{"beste.opname", "laatste.opname"}));
}

TEST_F(ReplayFiles, ABestThatIsNoReplayOfThisFormatIsReplaced) {
  // Made by hand with mode 0700, since a folder others may write in would be refused before the
  // old best is looked at.
  ASSERT_EQ(mkdir((dir_.path() + "/state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  write_bytes(best(), {'n', 'o', 'n', 's', 'e', 'n', 's', 'e'});
  ASSERT_EQ(keep_replay(replay_with_score(5), true, 5), ReplayKeepFault::none);
  EXPECT_EQ(score_in(best()), 5);
}

// Reading through a link left in place would also find score 7, so the scores alone prove little.
// The untouched bytes of the target and the lstat below show that the link itself was replaced.
TEST_F(ReplayFiles, ALinkInTheFolderIsReplacedNeverFollowed) {
  ASSERT_EQ(mkdir((dir_.path() + "/state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  write_bytes(dir_.path() + "/elsewhere", {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink((dir_.path() + "/elsewhere").c_str(), last().c_str()), 0);
  ASSERT_EQ(symlink((dir_.path() + "/elsewhere").c_str(), best().c_str()), 0);
  ASSERT_EQ(keep_replay(replay_with_score(7), true, 7), ReplayKeepFault::none);
  EXPECT_EQ(read_bytes(dir_.path() + "/elsewhere"),
            (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(score_in(last()), 7);
  EXPECT_EQ(score_in(best()), 7);
  struct stat st {};
  ASSERT_EQ(::lstat(last().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ReplayFiles, WhereNothingIsWritten) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the case's root
    // reaches them as the argument.
    void (*set_up)(const std::string& root);
    ReplayKeepFault fault;
  };
  const Case cases[] = {
      {"the score table's folder",
       [](const std::string& root) {
         mkdir((root + "/state").c_str(), 0700);
         mkdir((root + "/state/vornakel").c_str(), 0700);
         // Overrides the loop's own setting so that the table lies in the very folder the replays
         // would go to. The loop's EnvSetting still puts the old value back at the end of the
         // case.
         setenv("VORNAKEL_TOP", (root + "/state/vornakel/vornakel.top").c_str(), 1);
       },
       ReplayKeepFault::table_folder},
      {"a folder others may write in",
       [](const std::string& root) {
         mkdir((root + "/state").c_str(), 0700);
         mkdir((root + "/state/vornakel").c_str(), 0700);
         // A separate chmod is needed because the umask takes bits away from the mode given to
         // mkdir: 0777 under a umask of 022 would come out as 0755.
         chmod((root + "/state/vornakel").c_str(), 0777);
       },
       ReplayKeepFault::foreign_folder},
      {"a file where the folder should be",
       [](const std::string& root) { write_bytes(root + "/state", {'x'}); },
       ReplayKeepFault::folder_unmade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir root;
    const EnvSetting state("XDG_STATE_HOME", (root.path() + "/state").c_str());
    const EnvSetting top("VORNAKEL_TOP", (root.path() + "/vornakel.top").c_str());
    // Has to run after the two settings above, or the first case's table path would be overwritten
    // by the usual one.
    c.set_up(root.path());
    EXPECT_EQ(keep_replay(replay_with_score(3), true, 3), c.fault);
    struct stat st {};
    EXPECT_NE(::stat((root.path() + "/state/vornakel/laatste.opname").c_str(), &st), 0);
  }
  // Out of the loop the fixture's own folders are in force again, so it is the empty replay alone
  // that is refused.
  EXPECT_EQ(keep_replay({}, true, 3), ReplayKeepFault::too_long);
}

// As another user: a folder of someone else's, and one of the player's own
// that the player may not write in.
TEST_F(ReplayFiles, AnotherUsersFolderAndAnUnwritableOne) {
  if (!can_switch_users()) GTEST_SKIP() << "needs root to play as another user";
  const TestUser player{65534, 65534, {}};
  // The other user must be able to pass through this folder to reach the ones made below it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  struct Case {
    const char* what;
    bool players_own;
    mode_t mode;
    ReplayKeepFault fault;
  };
  const Case cases[] = {
      {"root's folder", false, 0755, ReplayKeepFault::foreign_folder},
      {"the player's own, read only", true, 0500, ReplayKeepFault::unwritable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string state = dir_.path() + "/" + (c.players_own ? "own" : "roots");
    ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((state + "/vornakel").c_str(), c.mode), 0);
    if (c.players_own) {
      // mkdir ran as root, so the folder is root's until it is given away. With mode 0500 the
      // owner may then list and enter it but not create files in it.
      ASSERT_EQ(chown((state + "/vornakel").c_str(), player.uid, player.gid), 0);
    }
    // The user is changed in a child only; the parent has to stay root to make and give away the
    // next case's folder.
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_STATE_HOME", state.c_str(), 1);
      // 100 marks a failed change of user, apart from the fault sent back as the exit status
      // below. _exit leaves out the exit handlers and the buffered output that the child inherited
      // from the test program.
      if (!become_user(player)) _exit(100);
      _exit(static_cast<int>(keep_replay(replay_with_score(3), true, 3)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.fault));
    EXPECT_EQ(list_dir(state + "/vornakel"), std::vector<std::string>{});
  }
}

// A shared sticky folder as XDG_STATE_HOME, where another user plants a link
// to one of the player's private folders: the state folder is walked as the
// score table's path is, so no link of anyone else's is followed and nothing
// of the player's is replaced or made there; the player's own link is followed.
TEST(ReplayStateFolder, AnotherUsersLinkInASharedStateFolderIsNotFollowed) {
  if (!can_switch_users()) GTEST_SKIP() << "needs root to play as two users";
  const TestUser player{60121, 60121, {}};
  const TestUser other{60122, 60122, {}};
  struct Case {
    const char* what;
    const char* state;      // XDG_STATE_HOME under the case's folder
    const char* link;       // the link laid under the case's folder, to the private folder
    const TestUser* owner;  // whose link it is
    ReplayKeepFault fault;
  };
  const Case cases[] = {
      {"another user's link as the state folder's vornakel", "shared", "shared/vornakel", &other,
       ReplayKeepFault::foreign_folder},
      {"another user's link as XDG_STATE_HOME itself", "shared/state", "shared/state", &other,
       ReplayKeepFault::foreign_folder},
      {"the player's own link", "shared", "shared/vornakel", &player, ReplayKeepFault::none},
  };
  const ScratchDir root;
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = root.path() + "/case" + std::to_string(n++);
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/shared").c_str(), 01777), 0);
    ASSERT_EQ(chmod((base + "/shared").c_str(), 01777), 0);
    // The player's private folder, with a replay of its own in it.
    const std::string home = base + "/home";
    const std::string private_folder = home + "/private";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(private_folder.c_str(), 0700), 0);
    write_bytes(private_folder + "/laatste.opname", {'M', 'I', 'N', 'E'});
    for (const std::string& p : {home, private_folder, private_folder + "/laatste.opname"})
      ASSERT_EQ(lchown(p.c_str(), player.uid, player.gid), 0) << p;
    const std::string link = base + "/" + c.link;
    ASSERT_EQ(symlink(private_folder.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner->uid, c.owner->gid), 0);

    const pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_STATE_HOME", (base + "/" + c.state).c_str(), 1);
      setenv("VORNAKEL_TOP", (base + "/vornakel.top").c_str(), 1);
      if (!become_user(player)) _exit(100);
      _exit(static_cast<int>(keep_replay(replay_with_score(3), true, 3)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.fault));
    if (c.fault == ReplayKeepFault::none) {
      EXPECT_EQ(score_in(private_folder + "/laatste.opname"), 3);
    } else {
      EXPECT_EQ(list_dir(private_folder), std::vector<std::string>{"laatste.opname"});
      EXPECT_EQ(read_bytes(private_folder + "/laatste.opname"),
                (std::vector<std::uint8_t>{'M', 'I', 'N', 'E'}));
    }
  }
}

// The player who notes the unsaved line as the table shows.
class TablePlayer : public GamePlayer {
 public:
  TablePlayer() : GamePlayer(25, 80, true) {}
  // The game's polling for a key serves as the moment to look at the screen. The line is copied
  // once, at the first poll after the table was seen, while the table still stands there.
  bool key_peek() override {
    const bool waiting = GamePlayer::key_peek();
    if (table_seen_ms >= 0 && line.empty()) {
      line = row_text(23);
      line_attr = attr_at(23, 28);
    }
    return waiting;
  }
  std::string line;
  int line_attr = 0;
};

TEST_F(ReplayFiles, AReplayNotKeptIsSaidUnderTheTable) {
  write_bytes(dir_.path() + "/state", {'x'});  // no folder can be made there
  reset_all_modules();
  TablePlayer player;
  player.style = GamePlayer::Style::drop_only;
  for (const char c : std::string("Ann\r0\r")) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.add_char(' ', 50);
  // The game talks to the recorder, which passes its calls on to the player, so the keys typed
  // above reach the game through the recording.
  RecordingConsole recorder(player, ClockRule::as_asked);
  FileRecording recording(recorder);
  set_console_backend(&recorder);
  set_game_observer(&recording);
  game_main();
  // Both pointers lead to locals of this test, so they are cleared before the first ASSERT, which
  // could return early and leave them dangling.
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  ASSERT_GE(player.table_seen_ms, 0);
  EXPECT_EQ(recording.fault(), ReplayKeepFault::folder_unmade);
  EXPECT_NE(player.line.find("Opname niet bewaard: de map kan niet gemaakt worden"),
            std::string::npos)
      << player.line;
  EXPECT_EQ(player.line_attr, 0x0C);  // as the table's own unsaved line
  // The table itself was saved.
  EXPECT_EQ(read_bytes(dir_.path() + "/vornakel.top").size(), 682u);
}

}  // namespace
}  // namespace vornakel
