// The game's window as a person sees it: a client of the window's tmux server
// on a pseudo-terminal of the test's own, its screen kept by an emulator
// (libvterm), so the window's own background shows too, which a capture of the
// pane cannot tell from the game's. A window grown while the game runs is the
// game's to its last cell; where the terminal has no alternate screen, every
// way out leaves it cleared in its own colours.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/e2e_tmux.h"
#include "support/e2e_vterm_screen.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::start_game;
using e2e::TmuxWindow;

const std::string game = VORNAKEL_BINARY;

// A client of the window's tmux server, the window as a person sees it.
class AttachedClient {
 public:
  AttachedClient(TmuxWindow& window, int rows, int cols) : screen_(rows, cols) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      execlp("tmux", "tmux", "-L", window.socket().c_str(), "attach", "-t", "main",
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~AttachedClient() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(master_);
  }
  AttachedClient(const AttachedClient&) = delete;
  AttachedClient& operator=(const AttachedClient&) = delete;

  // The client's terminal is `rows` x `cols` from now on; tmux sizes the window to it.
  void resize(int rows, int cols) {
    screen_.resize(rows, cols);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // The cells of `rows` x `cols` whose background is the game's (one of the 16
  // colours) when `games`, or the window's own when not, after what the
  // client drew has been read.
  std::string cells_unlike(bool games, int rows, int cols) {
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, 20) > 0) {
      char buf[65536];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen_.feed(std::string(buf, static_cast<std::size_t>(n)));
    }
    std::string unlike;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const int bg = screen_.cell(r, c).bg;
        if ((bg >= 0 && bg <= 15) != games)
          unlike +=
              "(" + std::to_string(r) + "," + std::to_string(c) + " " + std::to_string(bg) + ")";
      }
    return unlike;
  }

 private:
  e2e::VtermScreen screen_;
  int master_ = -1;
  pid_t pid_ = -1;
};

// A window whose own background is white (a colour the game never uses), grown
// from 80 x 25 to 100 x 30 at the name prompt and in play: every cell of it, the
// new ones too, shows the game's colours, none the window's own.
TEST(GameWindow, AGrownWindowIsTheGamesToItsLastCell) {
  ScratchDir dir;
  TmuxWindow window(80, 25, game, dir.path());
  window.tmux("set -g window-style bg=colour231");
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  AttachedClient client(window, 25, 80);
  const auto all_the_games = [&](int rows, int cols) {
    std::string foreign;
    EXPECT_TRUE(
        e2e::eventually([&] { return (foreign = client.cells_unlike(true, rows, cols)).empty(); },
                        std::chrono::seconds(10)))
        << "cells in other colours: " << foreign.substr(0, 300);
  };
  all_the_games(25, 80);
  client.resize(30, 100);
  all_the_games(30, 100);
  client.resize(25, 80);
  start_game(window, "Groot");
  client.resize(30, 100);
  all_the_games(30, 100);
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// Where the terminal has no alternate screen (a tmux pane with the option off,
// as GNU screen is without altscreen), Escape and every signal that ends the
// program leave the window cleared in its own colours, the cursor at the top
// left: the shell's next lines are the first, nothing of the game is left.
TEST(GameWindow, WithoutAnAlternateScreenEveryWayOutLeavesItCleared) {
  std::vector<e2e::EndingSignal> ways{{"Escape", 0}};
  for (const e2e::EndingSignal& sig : e2e::ending_signals()) ways.push_back(sig);
  for (const e2e::EndingSignal& way : ways) {
    SCOPED_TRACE(way.how);
    ScratchDir dir;
    TmuxWindow window(80, 25, "tmux set -w alternate-screen off; " + e2e::wrapped(game), dir.path(),
                      "TERM=screen");
    window.tmux("set -g window-style bg=colour231");
    ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
    if (way.sig == 0) {
      window.keys(way.how);
    } else {
      ASSERT_TRUE(e2e::eventually([] { return !e2e::read_file("pid").empty(); }));
      e2e::send_signal(window, way);
    }
    ASSERT_TRUE(window.wait_for_text("NA AFLOOP"));
    // The shell's lines from the top (a line naming the signal, perhaps, then
    // the wrapper's), and nothing else.
    std::string text = window.text();
    text.erase(text.find_last_not_of('\n') + 1);
    EXPECT_TRUE(text == "NA AFLOOP" || (text.find('\n') == text.rfind('\n') &&
                                        text.substr(text.find('\n') + 1) == "NA AFLOOP"))
        << text;
    AttachedClient client(window, 25, 80);
    std::string coloured;
    EXPECT_TRUE(
        e2e::eventually([&] { return (coloured = client.cells_unlike(false, 25, 80)).empty(); },
                        std::chrono::seconds(10)))
        << "cells in the game's colours: " << coloured.substr(0, 300);
  }
}

}  // namespace
}  // namespace vornakel
