// The game in real terminal windows on a virtual X display (Xvfb): xterm with
// DejaVu Sans Mono 12 and mlterm with its own font, whose full-block glyphs
// are shorter than their cells. Screenshots (xwd) are read pixel by pixel:
// every pixel of the walls and the floor in the walls' blue, every pixel of
// the falling piece in its colour, and every pixel of the empty well black,
// also where the piece stood a moment before, so no font leaves a seam or a
// line behind. The keys reach the game through a relay between the window and
// the game's own pseudo-terminal (tests/helpers/pty_relay.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;
const std::string relay = std::string(VORNAKEL_TEST_HELPERS_DIR) + "/pty_relay";

bool on_path(const char* command) {
  const std::string line = std::string("command -v ") + command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// A child process, ended (SIGTERM, then SIGKILL) when the object goes.
class Child {
 public:
  // Starts `argv` with `env` added to this process's environment; `keep_fd`
  // stays open in the child (-1: none).
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        int keep_fd = -1) {
    pid_ = fork();
    if (pid_ != 0) return;
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    // Quiet: the windows' and the server's chatter is not the test's output.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep_fd) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // True once the child has ended.
  bool ended() { return pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_; }

 private:
  pid_t pid_ = -1;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

std::string text_of(const Rgb& c) {
  char s[16];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
  return s;
}

// A screenshot in X's window dump format, as xwd writes it: a header of
// 25 big-endian 32-bit fields (and the window's name), the colour table, then
// the pixels row by row, 32 bits each in the byte order the header names.
class Screenshot {
 public:
  bool read(const std::string& bytes) {
    if (bytes.size() < 100) return false;
    const auto field = [&](int i) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
      return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    const std::uint32_t header = field(0), format = field(2), bits = field(11);
    width_ = static_cast<int>(field(4));
    height_ = static_cast<int>(field(5));
    lsb_first_ = field(7) == 0;
    line_ = field(12);
    masks_[0] = field(14);
    masks_[1] = field(15);
    masks_[2] = field(16);
    const std::size_t start = header + 12 * static_cast<std::size_t>(field(19));
    if (format != 2 || bits != 32 || bytes.size() < start + line_ * height_) return false;
    pixels_ = bytes.substr(start);
    return true;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const {
    const auto* p =
        reinterpret_cast<const unsigned char*>(pixels_.data()) + y * line_ + 4 * std::size_t(x);
    const std::uint32_t v = lsb_first_
                                ? (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
                                : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    int c[3];
    for (int i = 0; i < 3; ++i) {
      const int shift = __builtin_ctz(masks_[i]);
      c[i] = static_cast<int>((v & masks_[i]) >> shift);
    }
    return Rgb{c[0], c[1], c[2]};
  }

 private:
  int width_ = 0, height_ = 0;
  bool lsb_first_ = true;
  std::size_t line_ = 0;
  std::uint32_t masks_[3] = {0xFF0000, 0xFF00, 0xFF};
  std::string pixels_;
};

// The screen's cells in pixels, found from the title line: a row of 80 cells
// in one background colour (the walls' blue) from the window's left edge.
struct CellGeometry {
  int x0 = 0, y0 = 0, width = 0, height = 0;
  Rgb title;  // the title's background: the walls' colour
};

bool find_cells(const Screenshot& shot, CellGeometry& cells) {
  const Rgb black{0, 0, 0};
  for (int y = 0; y < shot.height() / 2; ++y) {
    int run = 0;
    for (int x = 0; x < shot.width(); ++x) {
      const Rgb c = shot.at(x, y);
      run = (x > 0 && c == shot.at(x - 1, y) && !(c == black)) ? run + 1 : 0;
      if (run < 400) continue;
      // The whole run of the colour on this row: the title, blanks at both
      // ends, 80 cells wide; not a window's border, which is wider.
      const int left = x - run;
      int right = x;
      while (right + 1 < shot.width() && shot.at(right + 1, y) == c) ++right;
      x = right;
      int bottom = y;
      while (bottom + 1 < shot.height() && shot.at(left, bottom + 1) == c) ++bottom;
      if ((right - left + 1) % 80 != 0 || bottom - y + 1 < 8) continue;
      cells.x0 = left;
      cells.y0 = y;
      cells.width = (right - left + 1) / 80;
      cells.height = bottom - y + 1;
      cells.title = c;
      return true;
    }
  }
  return false;
}

// The fewest screen cells of a piece in the wide well: three cells, two columns each.
constexpr int min_piece_cells = 6;

// True when the wide well shows a piece: cells whose middle is not black.
bool piece_shows(const Screenshot& shot, const CellGeometry& g) {
  int cells = 0;
  for (int row = 2; row <= 21; ++row)
    for (int col = 28; col < 48; ++col)
      if (!(shot.at(g.x0 + col * g.width + g.width / 2, g.y0 + row * g.height + g.height / 2) ==
            Rgb{0, 0, 0}))
        ++cells;
  return cells >= min_piece_cells;
}

// What is wrong with one screenshot of the wide layout, in words (empty when
// nothing is): walls and floor, the piece, the empty well.
std::string seams_in(const Screenshot& shot, const CellGeometry& g) {
  std::ostringstream out;
  int wrong = 0;
  const auto check_cell = [&](int row, int col, const Rgb& want, const char* what) {
    for (int y = g.y0 + row * g.height; y < g.y0 + (row + 1) * g.height; ++y)
      for (int x = g.x0 + col * g.width; x < g.x0 + (col + 1) * g.width; ++x) {
        const Rgb got = shot.at(x, y);
        if (got == want) continue;
        if (++wrong <= 6)
          out << what << " cell " << row << "," << col << " pixel " << x - g.x0 - col * g.width
              << "," << y - g.y0 - row * g.height << ": " << text_of(got) << " where "
              << text_of(want) << "\n";
      }
  };
  for (int row = 2; row <= 22; ++row) {
    check_cell(row, 27, g.title, "left wall");
    check_cell(row, 48, g.title, "right wall");
  }
  for (int col = 28; col < 48; ++col) check_cell(22, col, g.title, "floor");
  // The piece: the well's cells whose middle is not black, all in one colour.
  const Rgb black{0, 0, 0};
  int piece_cells = 0;
  Rgb piece;
  for (int row = 2; row <= 21; ++row)
    for (int col = 28; col < 48; ++col) {
      const Rgb middle =
          shot.at(g.x0 + col * g.width + g.width / 2, g.y0 + row * g.height + g.height / 2);
      if (middle == black) {
        check_cell(row, col, black, "empty well");
        continue;
      }
      if (piece_cells++ == 0) piece = middle;
      check_cell(row, col, piece, "piece");
    }
  if (piece_cells < min_piece_cells) out << "no piece in the well (" << piece_cells << " cells)\n";
  if (wrong > 6) out << "... " << wrong << " pixels in all\n";
  return out.str();
}

class BlocksOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* command : {"Xvfb", "xterm", "mlterm", "xwd"})
      if (!on_path(command))
        GTEST_SKIP() << command
                     << " is not installed: the test needs Debian's xvfb, xterm, mlterm and "
                        "x11-apps (scripts/test installs them)";
    // The server picks a free display and names it on the pipe.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, pipe_fds[1]);
    close(pipe_fds[1]);
    std::string number;
    char ch = 0;
    while (read(pipe_fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(pipe_fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb named no display";
    display_ = ":" + number;
    keys_ = dir_.path() + "/keys";
    ASSERT_EQ(mkfifo(keys_.c_str(), 0600), 0);
    keys_fd_ = open(keys_.c_str(), O_RDWR);
    ASSERT_GE(keys_fd_, 0);
  }
  void TearDown() override {
    if (keys_fd_ >= 0) close(keys_fd_);
  }

  // The environment of the window and the game: the display, a home and a
  // state folder of the test's own.
  std::vector<std::string> environment() const {
    return {"DISPLAY=" + display_, "HOME=" + dir_.path(), "XDG_STATE_HOME=" + dir_.path()};
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(keys_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool screenshot(Screenshot& shot) {
    const std::string command = "xwd -root -silent -display " + display_;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string bytes;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
    pclose(pipe);
    return shot.read(bytes);
  }
  // Waits until the title line shows (the game has drawn its first screen).
  bool wait_for_title(CellGeometry& cells) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      Screenshot shot;
      if (screenshot(shot) && find_cells(shot, cells)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Plays in the window that `window` starts: the prompts answered, the first
  // piece moved two cells left, then screenshots until one shows every block whole
  // (a frame caught while the window paints it is looked at again); the last
  // one's faults otherwise.
  std::string blocks_in(const std::vector<std::string>& window) {
    std::vector<std::string> argv = window;
    for (const std::string& a : {std::string("-e"), relay, keys_, game}) argv.push_back(a);
    Child terminal(argv, environment());
    CellGeometry cells;
    if (!wait_for_title(cells)) return "the game's title never showed";
    // The name and the level; then a key for "Druk toets" until a piece shows
    // (one typed before the pause is discarded, as every key typed ahead is).
    type("Pixel\r\r");
    bool playing = false;
    for (const auto start = std::chrono::steady_clock::now();
         !playing && std::chrono::steady_clock::now() - start < std::chrono::seconds(30);) {
      type(" ");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Screenshot shot;
      playing = screenshot(shot) && piece_shows(shot, cells);
    }
    if (!playing) return "no piece ever showed";
    type("\x1b[D\x1b[D");
    std::string faults = "no screenshot";
    for (int attempt = 0; attempt < 10 && !faults.empty(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      Screenshot shot;
      if (screenshot(shot)) faults = seams_in(shot, cells);
    }
    type("\x1b");
    for (int i = 0; i < 300 && !terminal.ended(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return faults;
  }

  ScratchDir dir_;
  std::unique_ptr<Child> server_;
  std::string display_;
  std::string keys_;
  int keys_fd_ = -1;
};

TEST_F(BlocksOnX, XtermWithDejaVuSansMono12ShowsEveryBlockWhole) {
  EXPECT_EQ(blocks_in({"xterm", "-geometry", "80x25+0+0", "-fa", "DejaVu Sans Mono", "-fs", "12",
                       "-tn", "xterm-256color"}),
            "");
}

TEST_F(BlocksOnX, MlTermWithItsOwnFontShowsEveryBlockWhole) {
  EXPECT_EQ(blocks_in({"mlterm", "--geometry", "80x25+0+0", "-y", "xterm-256color"}), "");
}

}  // namespace
}  // namespace vornakel
