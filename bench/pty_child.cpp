/*
 * Runs a program on a pseudo-terminal and watches it from the master side. Output comes in through
 * drain, which appends it to out_ and sets closed_ once the other side has gone; the waiting
 * methods are loops around it with their own end conditions. Searches look at the whole of out_,
 * so text split over two reads is still found. Figures on the child's cost are read from /proc by
 * its pid, and the free functions at the end bring a game to a given state by its prompts.
 */
#include "pty_child.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vornakel::bench {

using namespace std::chrono_literals;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string game_binary() {
  const char* other = std::getenv("VORNAKEL_BENCH_GAME");
  // A variable that is set but empty counts as unset.
  return other != nullptr && *other != '\0' ? other : VORNAKEL_BINARY;
}

std::vector<std::string> game_command(const std::vector<std::string>& args) {
  std::vector<std::string> command{game_binary()};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> raw_echo_command() { return {VORNAKEL_RAW_ECHO}; }

std::vector<std::string> peer_command() {
  const char* peer = "/usr/games/tetris-bsd";
  if (access(peer, X_OK) != 0) return {};
  return {peer, "-l", "1"};
}

PtyChild::PtyChild(const std::vector<std::string>& command, int cols, int rows) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
  // A folder of its own, so the score file of a finished game lands there.
  char dir[] = "/tmp/vornakel-bench-XXXXXX";
  // If no folder could be made, folder_ stays empty, chdir fails on it in the child, and the child
  // ends with 126 without starting the program.
  if (mkdtemp(dir) != nullptr) folder_ = dir;
  std::vector<char*> argv;
  // The pointers lead into `command`, which must outlive the execv; the child has its own copy of
  // that memory after the fork.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  started_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  // Only the child runs this block, so the environment of the benchmark itself stays as it was. It
  // leaves by _exit, which does not flush stdio buffers copied from the parent a second time.
  if (pid_ == 0) {
    if (chdir(folder_.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("ESCDELAY");
    unsetenv("SCHERM");
    unsetenv("VORNAKEL_TOP");
    execv(argv[0], argv.data());
    _exit(127);
  }
}

PtyChild::~PtyChild() {
  kill(pid_, SIGKILL);
  // Waiting reaps the child and makes sure it has ended before its folder is removed.
  waitpid(pid_, nullptr, 0);
  close(master_);
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

std::size_t PtyChild::drain(int wait_ms) {
  std::size_t total = 0;
  pollfd fd{master_, POLLIN, 0};
  while (!closed_ && poll(&fd, 1, wait_ms) > 0) {
    char buf[65536];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;  // EIO: every descriptor of the terminal's other side is closed
      break;
    }
    out_.append(buf, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
    // Only the first poll waits; after that the loop takes just what is already there. With 50 ms
    // and a first chunk after 10 ms, it returns about then rather than at 50.
    wait_ms = 0;
  }
  return total;
}

bool PtyChild::wait_for(const std::string& text, std::size_t from) {
  const auto end = Clock::now() + 20s;
  while (out_.find(text, from) == std::string::npos) {
    // Checked after the search, so text that came with the last bytes before closing still counts.
    if (Clock::now() > end || closed_) return false;
    drain(50);
  }
  return true;
}

// The time returned leaves out the quiet spell itself. When nothing comes at all, it is the time
// of the call.
Clock::time_point PtyChild::until_quiet(int quiet_ms) {
  Clock::time_point last = Clock::now();
  while (drain(quiet_ms) > 0) last = Clock::now();
  return last;
}

bool PtyChild::until_closed(int limit_ms, Clock::time_point& closed_at) {
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (!closed_ && Clock::now() < end) drain(5);
  // Set on a timeout too, so the result must be checked before this time is used.
  closed_at = Clock::now();
  return closed_;
}

bool PtyChild::until_given_back(int limit_ms, Clock::time_point& at) {
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    drain(0);
    at = Clock::now();
    // The master sees the modes that the child's side has.
    termios modes{};
    // ICANON is the line mode flag. It must have been cleared by the child before this call, or
    // the first look already answers true.
    if (closed_ || (tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ICANON) != 0)) return true;
    if (at >= end) return false;
    std::this_thread::sleep_for(50us);
  }
}

void PtyChild::send(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) < 0) std::perror("write");
}

double PtyChild::latency_us(const std::string& bytes) {
  // Output still pending would otherwise pass for the answer to `bytes`.
  drain(0);
  pollfd fd{master_, POLLIN, 0};
  const auto t = Clock::now();
  send(bytes);
  if (poll(&fd, 1, 1000) <= 0) return -1;
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t).count();
  drain(0);
  return us;
}

void PtyChild::type_paced(const std::vector<std::string>& keys, double per_second, double seconds) {
  const auto t = Clock::now();
  const auto step = std::chrono::duration<double>(1.0 / per_second);
  for (int n = 0; ms_since(t) < seconds * 1000.0; ++n) {
    if (!keys.empty()) send(keys[static_cast<std::size_t>(n) % keys.size()]);
    // Each due time is counted from the start, not from the last key, so delays do not add up: at
    // 10 a second, the key after n = 19 is due at 2.0 s.
    const auto next = t + std::chrono::duration_cast<Clock::duration>(step * (n + 1));
    while (Clock::now() < next) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
      // The count is cut to whole milliseconds, so one is added: with 0.4 ms left the poll waits 1
      // ms instead of spinning on 0.
      drain(static_cast<int>(left.count()) + 1);
    }
  }
}

double PtyChild::cpu_seconds() const {
  // /proc/PID/sched has it in milliseconds with six decimals.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/sched");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("se.sum_exec_runtime", 0) == 0)
      return std::stod(line.substr(line.find(':') + 1)) / 1000.0;
  return -1;
}

long PtyChild::status_field(const char* name) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    // The key is a whole word of the file, so `name` must include the colon.
    if (key == name) {
      in >> value;
      return value;
    }
    // Skips the rest of the line, so that its values are not read as keys.
    in.ignore(1 << 16, '\n');
  }
  return -1;
}

long PtyChild::switches() const {
  return status_field("voluntary_ctxt_switches:") + status_field("nonvoluntary_ctxt_switches:");
}

bool PtyChild::has_open(const std::string& file_name) const {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    // A descriptor may be closed between the listing and this read; the error is then set and the
    // entry passed over.
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.filename() == file_name) return true;
  }
  return false;
}

bool start_play(PtyChild& game) {
  if (!game.wait_for("Wat is uw naam >")) return false;
  game.send("Meter\r");
  if (!game.wait_for("Speelnivo")) return false;
  game.send("\r");
  if (!game.wait_for("Druk toets")) return false;
  // Taken before the key is sent, so that a "Nivo" already in the output does not count as the
  // start of play.
  const std::size_t from = game.output().size();
  game.send("x");
  return game.wait_for("Nivo", from);
}

bool drop_until(PtyChild& game, int drops, bool (*done)(PtyChild&)) {
  // The state is looked at before each drop and once after the last: 3 drops give up to 4 looks.
  for (int i = 0; i < drops; ++i) {
    game.until_quiet(60);
    if (done(game)) return true;
    game.send("\x1b[B");
  }
  game.until_quiet(60);
  return done(game);
}

bool table_shown(PtyChild& game) { return game.output().find("gem.") != std::string::npos; }

}  // namespace vornakel::bench
