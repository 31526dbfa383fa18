// What the game costs on a real terminal, measured through a pseudo-terminal on
// this machine: CPU and wake-ups while it waits, key-to-screen latency, the time
// from a drop to the next piece, bytes and write calls per move, start-up time,
// peak memory, and with the mouse the key that starts a game. The game binary
// runs as a child on the pty; the figures come from the child's own accounting
// in /proc and from the bytes read back.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The game on a pty of its own, with everything it writes kept.
class Game {
 public:
  // With `trace_file`, the game runs under strace, which notes its write calls there.
  // With `bare_wait`, the child is this program waking 20 times a second and doing
  // nothing else: what a wake-up alone costs on this machine. `option`: one
  // option for the game (--muis).
  Game(int cols, int rows, const char* trace_file = nullptr, const char* bare_wait = nullptr,
       const char* mode = "--bare-wait", const char* option = nullptr) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    // A directory of its own, so the score file of a finished game lands there.
    char dir[] = "/tmp/vornakel-bench-XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
    started_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("ESCDELAY");
      unsetenv("SCHERM");
      if (bare_wait != nullptr)
        execl(bare_wait, bare_wait, mode, static_cast<char*>(nullptr));
      else if (trace_file != nullptr)
        execl("/usr/bin/strace", "strace", "-qq", "-o", trace_file, VORNAKEL_BINARY,
              static_cast<char*>(nullptr));
      else
        execl(VORNAKEL_BINARY, VORNAKEL_BINARY, option, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Game() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(master_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Reads what has arrived within `wait_ms`; answers the bytes read.
  std::size_t drain(int wait_ms) {
    std::size_t total = 0;
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, wait_ms) > 0) {
      char buf[65536];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out_.append(buf, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      wait_ms = 0;
    }
    return total;
  }
  // Reads until `text` has arrived after `from`; false after 20 s.
  bool wait_for(const std::string& text, std::size_t from = 0) {
    const auto end = Clock::now() + 20s;
    while (out_.find(text, from) == std::string::npos) {
      if (Clock::now() > end) return false;
      drain(50);
    }
    return true;
  }
  // Reads until nothing has come for `quiet_ms`; the time of the last byte.
  Clock::time_point until_quiet(int quiet_ms) {
    Clock::time_point last = Clock::now();
    while (drain(quiet_ms) > 0) last = Clock::now();
    return last;
  }
  void send(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) std::perror("write");
  }
  // Microseconds from sending `bytes` to the first byte of the answer.
  double latency_us(const std::string& bytes) {
    drain(0);
    pollfd fd{master_, POLLIN, 0};
    const auto t = Clock::now();
    send(bytes);
    if (poll(&fd, 1, 1000) <= 0) return -1;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t).count();
    drain(0);
    return us;
  }

  // The child's CPU time in seconds, from the scheduler's own account in
  // /proc/PID/sched (milliseconds with six decimals).
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/sched");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("se.sum_exec_runtime", 0) == 0)
        return std::stod(line.substr(line.find(':') + 1)) / 1000.0;
    return -1;
  }
  // A number from /proc/PID/status or /proc/PID/io.
  long proc_field(const char* file, const char* name) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/" + file);
    std::string key;
    long value = 0;
    while (in >> key) {
      if (key == name) {
        in >> value;
        return value;
      }
      in.ignore(1 << 16, '\n');
    }
    return -1;
  }
  long switches() const {
    return proc_field("status", "voluntary_ctxt_switches:") +
           proc_field("status", "nonvoluntary_ctxt_switches:");
  }
  long peak_rss_kb() const { return proc_field("status", "VmHWM:"); }

  // Name, level 0 and the start key: a piece falls.
  bool start_play() {
    if (!wait_for("Wat is uw naam >")) return false;
    send("Meter\r");
    if (!wait_for("Speelnivo")) return false;
    send("\r");
    if (!wait_for("Druk toets")) return false;
    const std::size_t from = out_.size();
    send("x");
    return wait_for("Nivo", from);
  }

  std::string& output() { return out_; }
  Clock::time_point started() const { return started_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string out_;
  Clock::time_point started_;
  std::string dir_;
};

// The bytes a terminal received, with the escape sequences and controls shown
// by name, for reading in a note.
std::string decoded(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b)
      out += "ESC";
    else if (b == '\n')
      out += "\\n";
    else if (b == '\r')
      out += "\\r";
    else if (b == '\b')
      out += "\\b";
    else if (b < 0x20 || b == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else
      out += c;
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// CPU per cent of one core and wake-ups per second over `seconds` of waiting.
void measure_idle(Game& game, const char* what, int seconds) {
  game.drain(200);
  const double cpu0 = game.cpu_seconds();
  const long sw0 = game.switches();
  const auto t = Clock::now();
  while (ms_since(t) < seconds * 1000.0) game.drain(100);
  const double elapsed = ms_since(t) / 1000.0;
  const double cpu = game.cpu_seconds() - cpu0;
  const long sw = game.switches() - sw0;
  std::printf("%-44s CPU %.3f %% of one core, %.1f wake-ups/s (%.0f s)\n", what,
              100.0 * cpu / elapsed, static_cast<double>(sw) / elapsed, elapsed);
}

// "median M (min-max)" of `v`, each with `decimals`.
std::string spread(std::vector<double> v, int decimals) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.*f (%.*f-%.*f)", decimals, v[v.size() / 2], decimals,
                v.front(), decimals, v.back());
  return text;
}

// Start-up beside the raw-echo program's, in `rounds` interleaved rounds: from
// the fork to the last byte of the first screen (after which nothing comes for
// 30 ms), and the peak resident memory then.
void measure_start(int rounds) {
  std::vector<double> ms[2], kb[2];  // [0] the game, [1] the raw-echo program
  for (int round = 0; round < rounds; ++round) {
    for (const int raw : {0, 1}) {
      Game child(80, 25, nullptr, raw ? VORNAKEL_RAW_ECHO : nullptr, nullptr);
      if (!child.wait_for("Wat is uw naam >")) continue;
      const Clock::time_point end = child.until_quiet(30);
      ms[raw].push_back(std::chrono::duration<double, std::milli>(end - child.started()).count());
      kb[raw].push_back(static_cast<double>(child.peak_rss_kb()));
    }
  }
  std::printf("%-44s %s ms; raw-echo program %s ms (%d rounds)\n",
              "start to the end of the first screen", spread(ms[0], 2).c_str(),
              spread(ms[1], 2).c_str(), rounds);
  std::printf("%-44s %s kB; raw-echo program %s kB\n", "peak resident memory at the first screen",
              spread(kb[0], 0).c_str(), spread(kb[1], 0).c_str());
  // The first beep (Backspace in the empty name field is refused) loads ALSA's
  // library and opens this machine's default device, or tries to.
  Game game(80, 25);
  if (!game.wait_for("Wat is uw naam >")) return;
  game.send("\x7f");
  game.drain(300);
  game.until_quiet(100);
  std::printf("%-44s %ld kB\n", "peak resident memory after the first beep", game.peak_rss_kb());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare-wait") {
    std::printf("Wat is uw naam >\n");
    std::fflush(stdout);
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const timespec tick{0, 50'000'000};
    for (;;) ppoll(&fd, 1, &tick, nullptr);
  }
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::printf("vornakel through a pseudo-terminal (xterm-256color, 80 x 25)\n");
  measure_start(15);

  {
    Game game(80, 25);
    if (!game.wait_for("Wat is uw naam >")) return 1;
    measure_idle(game, "waiting at the name prompt", idle_seconds);
    if (!game.start_play()) return 1;
    measure_idle(game, "a piece falling at level 0, no key", idle_seconds);
    {
      Game bare(80, 25, nullptr, "/proc/self/exe");
      if (bare.wait_for("Wat is uw naam >"))
        measure_idle(bare, "for comparison: a bare 20-a-second ppoll loop", idle_seconds);
    }

    // Key to screen: Left and Right in turn, at a random phase of the tick.
    std::vector<double> latencies;
    for (int i = 0; i < 400; ++i) {
      const double us = game.latency_us(i % 2 == 0 ? "\x1b[D" : "\x1b[C");
      if (us >= 0) latencies.push_back(us);
      std::this_thread::sleep_for(std::chrono::microseconds(7000 + (i * 3777) % 23000));
      if (game.output().find("gem.") != std::string::npos) break;
    }
    std::printf("%-44s median %.3f ms, 99th percentile %.3f ms (%zu keys)\n",
                "key to screen (arrow, first byte back)", percentile(latencies, 0.5) / 1000,
                percentile(latencies, 0.99) / 1000, latencies.size());
    {
      // The same for a raw-mode program that answers each key with one byte.
      Game echo(80, 25, nullptr, VORNAKEL_RAW_ECHO, nullptr);
      std::vector<double> echoes;
      if (echo.wait_for("Wat is uw naam >")) {
        for (int i = 0; i < 400; ++i) {
          const double us = echo.latency_us("x");
          if (us >= 0) echoes.push_back(us);
          std::this_thread::sleep_for(std::chrono::microseconds(7000 + (i * 3777) % 23000));
        }
        std::printf("%-44s median %.3f ms, 99th percentile %.3f ms (%zu keys)\n",
                    "for comparison: raw-echo program", percentile(echoes, 0.5) / 1000,
                    percentile(echoes, 0.99) / 1000, echoes.size());
      }
    }

    // Bytes per accepted side step and per turn: the frame each key brings,
    // read until the terminal is quiet; the median leaves out the steps that
    // a fall or the clock happened to join.
    for (const auto& [what, key_a, key_b] :
         {std::tuple{"side step", "\x1b[D", "\x1b[C"}, std::tuple{"turn", "\r", "\r"}}) {
      std::vector<double> sizes;
      std::string one;
      for (int i = 0; i < 30; ++i) {
        game.until_quiet(30);
        if (game.output().find("gem.") != std::string::npos) break;
        const std::size_t from = game.output().size();
        game.send(i % 2 == 0 ? key_a : key_b);
        game.until_quiet(15);
        const std::string frame = game.output().substr(from);
        sizes.push_back(static_cast<double>(frame.size()));
        if (one.empty() || frame.size() == static_cast<std::size_t>(median(sizes))) one = frame;
      }
      std::printf("%-44s median %.0f bytes (%zu keys)\n",
                  (std::string("per accepted ") + what + " (wide layout)").c_str(), median(sizes),
                  sizes.size());
      std::printf("  one %s, %zu bytes: %s\n", what, one.size(), decoded(one).c_str());
    }

    // Bytes per accepted move, and per second at about 9 keys a second: all
    // that the terminal receives, as read back from it.
    game.until_quiet(100);
    std::size_t b0 = game.output().size();
    const int moves = 40;
    for (int i = 0; i < moves; ++i) {
      game.send(i % 2 == 0 ? "\x1b[D" : "\x1b[C");
      game.until_quiet(20);
    }
    std::printf("%-44s %.1f bytes\n", "mean per move, falls and clock included",
                static_cast<double>(game.output().size() - b0) / moves);
    b0 = game.output().size();
    const auto t = Clock::now();
    int keys = 0;
    while (ms_since(t) < 10'000) {
      game.send(keys % 2 == 0 ? "\x1b[D" : "\x1b[C");
      ++keys;
      const auto next = t + std::chrono::microseconds(keys * 111'111);
      while (Clock::now() < next) game.drain(5);
    }
    std::printf("%-44s %.0f bytes/s\n", "playing at 9 keys a second",
                static_cast<double>(game.output().size() - b0) / (ms_since(t) / 1000));

    // From a drop to the next piece drawn at the top: the drop's frames end
    // when the new piece stands at the top, after which all is quiet.
    std::vector<double> drops;
    for (int i = 0; i < 12; ++i) {
      game.until_quiet(60);
      if (game.output().find("gem.") != std::string::npos) break;
      const auto sent = Clock::now();
      game.send("\x1b[B");
      const auto last = game.until_quiet(40);
      drops.push_back(std::chrono::duration<double, std::milli>(last - sent).count());
    }
    if (!drops.empty())
      std::printf("%-44s median %.2f ms (%zu drops)\n", "drop to the next piece drawn",
                  percentile(drops, 0.5), drops.size());
    std::printf("%-44s %ld kB\n", "peak resident memory", game.peak_rss_kb());
  }

  // With the mouse: the key that starts a game, the pointer far right of the
  // well since the name prompt (where the layer's column still stands far
  // left), from the key to the first piece's status, each in a game of its
  // own; then the same with motion reports streaming as the key comes.
  for (const bool streaming : {false, true}) {
    std::vector<double> starts;
    for (int i = 0; i < 10; ++i) {
      Game game(80, 25, nullptr, nullptr, "--bare-wait", "--muis");
      if (!game.wait_for("\x1b[?1003h")) return 1;
      game.send("\x1b[<35;80;11M");
      game.send("Muis\r");
      if (!game.wait_for("Speelnivo")) return 1;
      game.send("\r");
      if (!game.wait_for("Druk toets")) return 1;
      game.until_quiet(30);
      const std::size_t from = game.output().size();
      const auto sent = Clock::now();
      game.send(" ");
      for (int col = 30; game.output().find("Nivo", from) == std::string::npos;
           col = 30 + (col + 3) % 17) {
        if (ms_since(sent) > 5000) break;
        if (streaming) game.send("\x1b[<35;" + std::to_string(col) + ";13M");
        game.drain(1);
      }
      if (game.output().find("Nivo", from) != std::string::npos) starts.push_back(ms_since(sent));
    }
    std::printf("%-44s median %.2f ms, most %.2f ms (%zu games)\n",
                streaming ? "--muis, motion streaming: key to play"
                          : "--muis, pointer far right: key to play",
                percentile(starts, 0.5), percentile(starts, 1.0), starts.size());
  }

  // System calls per key, counted by strace in a game of its own.
  if (access("/usr/bin/strace", X_OK) == 0) {
    const std::string trace = "/tmp/vornakel-bench-calls." + std::to_string(getpid());
    const auto calls_so_far = [&] {
      std::ifstream in(trace);
      std::map<std::string, long> n;
      for (std::string line; std::getline(in, line);) {
        const std::size_t paren = line.find('(');
        if (paren != std::string::npos && paren > 0) ++n[line.substr(0, paren)];
      }
      return n;
    };
    {
      Game game(80, 25, trace.c_str());
      if (!game.start_play()) return 1;
      game.until_quiet(200);
      const auto before = calls_so_far();
      const int moves = 40;
      for (int i = 0; i < moves; ++i) {
        game.send(i % 2 == 0 ? "\x1b[D" : "\x1b[C");
        game.until_quiet(20);
      }
      const auto after = calls_so_far();
      std::printf("%-44s", "system calls per key (strace, with falls)");
      for (const auto& [name, count] : after) {
        const auto was = before.find(name);
        const long n = count - (was == before.end() ? 0 : was->second);
        if (n > 0) std::printf(" %s %.2f", name.c_str(), static_cast<double>(n) / moves);
      }
      std::printf("\n");
    }
    std::remove(trace.c_str());
  }
  return 0;
}
