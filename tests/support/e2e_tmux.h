#pragma once
// A program run in a real terminal emulator for the end-to-end suites: a tmux
// server of the test's own (a private socket, no user configuration, Escape
// passed on at once), one window of a chosen size, keys sent by name or as
// bytes, and the screen read back as text or with its colours. The server and
// everything in it are killed when the object goes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vornakel::e2e {

using namespace std::chrono_literals;

// How long anything may take on a loaded machine before a test gives up.
constexpr auto patience = 60s;

// Quotes `text` for sh.
inline std::string sh_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command through sh and gives its standard output; its wait status
// in `*status` when asked.
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int ended = ::pclose(pipe);
  if (status != nullptr) *status = ended;
  return out;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `done` until it holds or `patience` runs out.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = patience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(30ms);
  }
  return done();
}

// One cell of a captured screen: its text and colours (ANSI numbers, -1 default).
struct ScreenCell {
  std::string text;
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
};

class TmuxWindow {
 public:
  // Starts `command` (run by sh) in a window of `cols` x `rows` with `env`
  // ("NAME=value" words) set, in directory `dir`.
  TmuxWindow(int cols, int rows, const std::string& command, const std::string& dir,
             const std::string& env = "TERM=xterm-256color") {
    static int serial = 0;
    socket_ = "vornakel-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // The server starts with an idle session, so the options are in place
    // before the program's session exists and sees its first byte. The
    // sockets live in the suite's own folder (TMUX_TMPDIR, suite_world.h):
    // a name that answers already would be a server of an earlier test whose
    // pid this test now has, and its panes would be read instead of this one's.
    int started = -1;
    tmux("-f /dev/null new-session -d -s idle " + sh_quote("exec sleep 100000"), &started);
    if (started != 0) ADD_FAILURE() << "tmux: no server of this test's own on " << socket_;
    tmux("set -s escape-time 0");
    tmux("set -g remain-on-exit on");
    tmux("set -g status off");
    // A GNU screen session that the tests run in is not the window's (its STY
    // would keep the mouse off).
    tmux("new-session -d -s main -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " -c " + sh_quote(dir) + " " +
         sh_quote("exec env -u STY " + env + " LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c " +
                  sh_quote(command)));
  }
  ~TmuxWindow() {
    tmux("kill-server");
    const char* tmp = std::getenv("TMUX_TMPDIR");
    const std::string socket_dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                   "/tmux-" + std::to_string(::getuid());
    ::unlink((socket_dir + "/" + socket_).c_str());
  }
  TmuxWindow(const TmuxWindow&) = delete;
  TmuxWindow& operator=(const TmuxWindow&) = delete;

  // The screen as text lines (trailing blanks cut).
  std::string text() { return tmux("capture-pane -t main -p"); }
  // One row's text.
  std::string row(int r) {
    std::istringstream lines(text());
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i)
      if (i == r) return line;
    return "";
  }
  // The screen's cells with their colours.
  std::vector<std::vector<ScreenCell>> cells() {
    return parse_cells(tmux("capture-pane -t main -p -e"));
  }
  // The same with the blanks at each row's end kept (reverse video shows there).
  std::vector<std::vector<ScreenCell>> whole_cells() {
    return parse_cells(tmux("capture-pane -t main -p -e -N"));
  }

  bool wait_for_text(const std::string& wanted, std::chrono::seconds limit = patience) {
    return eventually([&] { return text().find(wanted) != std::string::npos; }, limit);
  }
  bool wait_for_gone(const std::string& unwanted) {
    return eventually([&] { return text().find(unwanted) == std::string::npos; });
  }
  // True once the program in the pane has ended.
  bool wait_for_exit() {
    return eventually([&] { return tmux("display -t main -p '#{pane_dead}'").rfind("1", 0) == 0; });
  }

  // Keys by tmux name (Up, Enter, F9, C-z, M-Left, ...), one word each.
  void keys(const std::string& names) { tmux("send-keys -t main " + names); }
  // Text typed as it stands.
  void type(const std::string& text) { tmux("send-keys -t main -l " + sh_quote(text)); }
  // Raw bytes, as a terminal in another mode would send them.
  void bytes(const std::string& raw) {
    std::string hex;
    char buf[4];
    for (const unsigned char c : raw) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      hex += std::string(" ") + buf;
    }
    tmux("send-keys -t main -H" + hex);
  }
  void resize(int cols, int rows) {
    tmux("resize-window -t main -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // The server's socket name (for `tmux -L`).
  const std::string& socket() const { return socket_; }
  std::string tmux(const std::string& args, int* status = nullptr) {
    return run("tmux -L " + socket_ + " " + args + " 2>/dev/null", status);
  }

 private:
  static void apply_sgr(const std::string& params, ScreenCell& pen) {
    int& fg = pen.fg;
    int& bg = pen.bg;
    std::vector<int> p;
    std::istringstream in(params);
    std::string part;
    while (std::getline(in, part, ';')) p.push_back(part.empty() ? 0 : std::stoi(part));
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int n = p[i];
      if (n == 0) pen = ScreenCell{};
      if (n == 1) pen.bold = true;
      if (n == 22) pen.bold = false;
      if (n == 7) pen.reverse = true;
      if (n == 27) pen.reverse = false;
      if (n >= 30 && n <= 37) fg = n - 30;
      if (n >= 90 && n <= 97) fg = n - 90 + 8;
      if (n >= 40 && n <= 47) bg = n - 40;
      if (n >= 100 && n <= 107) bg = n - 100 + 8;
      if (n == 39) fg = -1;
      if (n == 49) bg = -1;
      if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (n == 38 ? fg : bg) = p[i + 2];
        i += 2;
      }
    }
  }
  static std::vector<std::vector<ScreenCell>> parse_cells(const std::string& out) {
    std::vector<std::vector<ScreenCell>> rows(1);
    ScreenCell pen;
    for (std::size_t i = 0; i < out.size();) {
      const unsigned char c = static_cast<unsigned char>(out[i]);
      if (c == '\n') {
        rows.emplace_back();
        ++i;
      } else if (c == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e)) ++j;
        if (j < out.size() && out[j] == 'm') apply_sgr(out.substr(i + 2, j - i - 2), pen);
        i = j + 1;
      } else if (c == 0x1b) {
        i += 2;  // a character-set choice and the like
      } else {
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ScreenCell cell = pen;
        cell.text = out.substr(i, len);
        rows.back().push_back(cell);
        i += len;
      }
    }
    return rows;
  }

  std::string socket_;
};

// A shell line that notes the terminal's modes, shows a screen of its own, runs
// `program` (its pid in the file "pid"), and notes the status and the modes after.
// The shell stays, so the pane never shows tmux's own "Pane is dead" line.
inline std::string wrapped(const std::string& program) {
  return "trap : INT QUIT; stty -g > before; printf 'SHELLSCHERM\\n'; sh -c 'echo $$ > pid; exec " +
         program + "'; echo $? > status; stty -g > after; printf 'NA AFLOOP\\n'; exec sleep 100000";
}

// After `program_text` has gone from the screen of a program started by hand at
// the shell (its modes noted in "before"), the shell's modes are as they were.
inline void expect_shell_modes_kept(TmuxWindow& window, const std::string& program_text) {
  ASSERT_TRUE(window.wait_for_gone(program_text));
  window.type("stty -g > after; echo KLAAR-$?");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("KLAAR-0"));
  EXPECT_EQ(read_file("before"), read_file("after"));
}

// The signals whose default action ends a program, as a terminal or another
// process sends them: a tmux key, or "kill -SIG" to the pid the wrapper wrote.
struct EndingSignal {
  const char* how;
  int sig;
};
inline const std::vector<EndingSignal>& ending_signals() {
  static const std::vector<EndingSignal> signals = {
      {"C-c", SIGINT},         {"kill -QUIT", SIGQUIT}, {"kill -TERM", SIGTERM},
      {"kill -HUP", SIGHUP},   {"kill -USR1", SIGUSR1}, {"kill -ALRM", SIGALRM},
      {"kill -PIPE", SIGPIPE}, {"kill -XFSZ", SIGXFSZ}, {"kill -VTALRM", SIGVTALRM},
      {"kill -PWR", SIGPWR},   {"kill -IO", SIGIO},     {"kill -SYS", SIGSYS}};
  return signals;
}

// Sends `signal` to the wrapped program running in `window`.
inline void send_signal(TmuxWindow& window, const EndingSignal& signal) {
  const std::string how = signal.how;
  if (how.rfind("kill", 0) == 0)
    run(how + " " + read_file("pid"));
  else
    window.keys(how);
}

// Ctrl+Z to the program (started from the window's shell after `stty -g >
// before`, showing `program_text`): the shell gets its terminal with the modes it
// had, and `fg` brings the program back.
inline void suspend_and_fg(TmuxWindow& window, const std::string& program_text) {
  window.keys("C-z");
  ASSERT_TRUE(window.wait_for_text("Stopped"));
  EXPECT_TRUE(window.wait_for_gone(program_text));
  window.type("stty -g > during; clear");
  window.keys("Enter");
  ASSERT_TRUE(eventually([] { return !read_file("during").empty(); }));
  EXPECT_EQ(read_file("before"), read_file("during"));
  window.type("fg");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text(program_text));
}

// Answers the game's prompts (the name `name`, the level offered) and the
// start pause, so that the first piece falls.
inline void start_game(TmuxWindow& window, const std::string& name) {
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  window.type(name);
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("Speelnivo 0..9 >"));
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("Druk toets"));
  window.keys("x");
  ASSERT_TRUE(window.wait_for_gone("Druk toets"));
}

// Drops every piece until the score table shows (two minutes at most).
inline void drop_to_table(TmuxWindow& window) {
  ASSERT_TRUE(eventually(
      [&] {
        if (window.text().find("gem.") != std::string::npos) return true;
        window.keys("Down");
        return false;
      },
      std::chrono::seconds(120)))
      << window.text();
}

}  // namespace vornakel::e2e
