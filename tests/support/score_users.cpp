/*
 * Ends a game, or holds a file lock, in a forked child that may first become another user, so that
 * the test process keeps its own ids. A ChildGame has two pipes: a byte down one releases the
 * child, and its report comes back as text on the other. run_game_end writes that text and
 * finish() parses it, so both must keep the same order of lines. A LockHolder has one pipe, on
 * which the child tells that it has the lock. The children leave by _exit, non-zero when a step
 * failed.
 */
#include "support/score_users.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "scores/score_screen.h"
#include "scores/score_table.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"

namespace vornakel {

long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345.
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void make_dir(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  // The umask can take bits from the mode given to mkdir, so the wanted mode is set by chmod
  // below.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // after chown, which drops set-id bits
}

void make_file(const std::string& path, const Bytes& bytes, mode_t mode, uid_t uid, gid_t gid) {
  write_bytes(path, bytes);
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

bool Stamp::operator==(const Stamp& o) const {
  // The change time counts too: a file rewritten with the same bytes, or given another mode and
  // then its old one, still differs. The access time is left out, since merely reading may move
  // it.
  return bytes == o.bytes && st.st_ino == o.st.st_ino && st.st_mode == o.st.st_mode &&
         st.st_uid == o.st.st_uid && st.st_gid == o.st.st_gid && st.st_nlink == o.st.st_nlink &&
         st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
         st.st_ctim.tv_sec == o.st.st_ctim.tv_sec && st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
}

Stamp stamp_of(const std::string& path) {
  Stamp s;
  s.bytes = read_bytes(path);
  // Describes a symbolic link itself, not its target; if it fails, st keeps its zeros.
  lstat(path.c_str(), &s.st);
  return s;
}

GameSetup game_of(const TestUser* user, const std::string& dir, const std::string& name, int points,
                  int cols, long escape_after_ms) {
  GameSetup setup;
  setup.user = user;
  setup.dir = dir;
  setup.name = name;
  setup.points = points;
  setup.cols = cols;
  setup.escape_after_ms = escape_after_ms;
  return setup;
}

namespace {

// The child's part: becomes the user, ends a game in `setup.dir` and writes its
// report to `out_fd`: a head line "FAULT WAY ELAPSED ATTR", the fault line, the
// table's first two lines and the whole screen.
[[noreturn]] void run_game_end(const GameSetup& setup, int out_fd) {
  // Comes first, so that the folder is entered and the table opened with the user's own rights.
  if (setup.user != nullptr && !become_user(*setup.user)) _exit(90);
  umask(022);
  if (chdir(setup.dir.c_str()) != 0) _exit(91);
  if (setup.top.empty()) {
    // The child inherits the suite's environment, so a value set there must be removed.
    unsetenv("VORNAKEL_TOP");
  } else {
    setenv("VORNAKEL_TOP", setup.top.c_str(), 1);
  }
  static MemoryConsole con(25, setup.cols);
  con.set_escape_when_done(false);
  if (setup.escape_after_ms >= 0) con.add_char(27, setup.escape_after_ms);
  set_console_backend(&con);
  // Only the width changes, and it must be set before choose_layout, which goes by screen_cols().
  set_console_size(text_screen_state().console_rows, setup.cols);
  set_size_in_use(text_screen_state().rows_in_use, setup.cols);
  choose_layout(screen_cols());
  char player_name[256] = {};
  std::snprintf(player_name, sizeof player_name, "%s", setup.name.c_str());
  const long start = now_ms();
  show_score_table(player_name, setup.points);
  const long elapsed = now_ms() - start;

  const int col = layout_places(screen_cols()).table_col;
  const int row = layout().well_bottom + 1;
  std::string line = con.text_at(row, col, setup.cols - col);
  // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  char head[64];
  std::snprintf(head, sizeof head, "%d %d %ld %d\n", static_cast<int>(score_table_fault()),
                static_cast<int>(score_file_save_way()), elapsed, con.attr_at(row, col));
  // The screen goes last because finish() takes all that remains as the screen, however many lines
  // it has.
  const std::string report = head + line + "\n" + con.text_at(layout().well_top, col, 39) + "\n" +
                             con.text_at(layout().well_top + 1, col, 39) + "\n" + con.screen_text();
  std::size_t done = 0;
  // A pipe may take only part of the report at once, so the rest is offered again.
  while (done < report.size()) {
    const ssize_t n = write(out_fd, report.data() + done, report.size() - done);
    if (n <= 0) _exit(92);
    done += static_cast<std::size_t>(n);
  }
  _exit(0);
}

}  // namespace

ChildGame::ChildGame(const GameSetup& setup, bool held) {
  int out[2], hold[2];
  if (pipe(out) != 0 || pipe(hold) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(out[0]);
    // With its own copy of the writing end closed, the child can see end of file and leave with 89
    // if no go comes.
    close(hold[1]);
    // The child waits for its go in every case, so the parent's go always
    // finds the pipe open (a child gone before it would end the test by SIGPIPE).
    char c = 0;
    if (read(hold[0], &c, 1) != 1) _exit(89);
    run_game_end(setup, out[1]);
  }
  // While the parent kept this end open, the reading loop in finish() would never meet end of
  // file.
  close(out[1]);
  close(hold[0]);
  out_fd_ = out[0];
  go_fd_ = hold[1];
  if (!held) go();
}

ChildGame::~ChildGame() {
  if (go_fd_ >= 0) close(go_fd_);
  if (out_fd_ >= 0) close(out_fd_);
  // A child already waited for is left alone, as its pid may by then belong to another process.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ChildGame::go() {
  // A second go does nothing, so finish() may call it whether or not the child was held.
  if (go_fd_ < 0) return;
  if (write(go_fd_, "g", 1) != 1) {
  }
  close(go_fd_);
  go_fd_ = -1;
}

GameEnd ChildGame::finish() {
  go();
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  while ((n = read(out_fd_, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  GameEnd end;
  // On any failure the result goes back with `ran` still false.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return end;
  int fault = 0, way = 0;
  const std::size_t head_end = text.find('\n');
  if (head_end == std::string::npos ||
      std::sscanf(text.substr(0, head_end).c_str(), "%d %d %ld %d", &fault, &way, &end.elapsed_ms,
                  &end.fault_attr) != 4)
    return end;
  std::size_t at = head_end + 1;
  auto next_line = [&]() {
    const std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    return line;
  };
  end.fault_line = next_line();
  end.row0 = next_line();
  end.row1 = next_line();
  end.screen = text.substr(at);
  end.fault = static_cast<ScoreFault>(fault);
  end.way = static_cast<ScoreSaveWay>(way);
  end.ran = true;
  return end;
}

GameEnd finish_game(const GameSetup& setup) { return ChildGame(setup).finish(); }

LockHolder::LockHolder(const TestUser* user, const std::string& path, long hold_ms,
                       const std::function<bool()>& then) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    if (user != nullptr && !become_user(*user)) _exit(90);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(91);
    // Sent only once the lock is held. If an earlier step fails, the child's exit closes the pipe
    // and the parent reads nothing, so ready() is false.
    if (write(ready[1], "r", 1) != 1) _exit(92);
    timespec hold{hold_ms / 1000, (hold_ms % 1000) * 1000000};
    // A signal cuts the sleep short and leaves the remaining time in `hold`, so the loop sleeps
    // just that. 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&hold, &hold) != 0) {
    }
    // `then` runs with the lock still held; the lock goes when the child's exit closes the file.
    _exit(!then || then() ? 0 : 93);
  }
  close(ready[1]);
  char c = 0;
  ready_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
}

bool LockHolder::finished_well() {
  if (pid_ <= 0) return false;
  int status = 0;
  waitpid(pid_, &status, 0);
  // Forgets the reaped child, so that the destructor's stop() signals nothing and a second call
  // answers false.
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void LockHolder::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void SharedTable::SetUp() {
  // The skip returns from SetUp at once, and the test's body is not run.
  if (!can_switch_users()) GTEST_SKIP() << skip_text;
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
}

}  // namespace vornakel
