#pragma once
// A program measured on a terminal of its own: a child on a pseudo-terminal in
// a scratch folder, everything it writes kept with the time it came, keys
// written into the terminal, and the child's own accounting from /proc (its
// processor time, its wake-ups, its memory). The game, the raw-echo program
// that the figures stand beside, and the game under strace or valgrind all run
// as such a child.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vornakel::bench {

using Clock = std::chrono::steady_clock;

// Milliseconds from `t` to now.
double ms_since(Clock::time_point t);

// The game measured: $VORNAKEL_BENCH_GAME when set (another build, to measure
// it beside this one), else the one built with the benchmarks.
std::string game_binary();
// The game's command line with `args` after its path.
std::vector<std::string> game_command(const std::vector<std::string>& args = {});
// The raw-echo program: raw mode, the game's first prompt, every byte written back.
std::vector<std::string> raw_echo_command();
// The lightest peer measured beside the game: the falling-block game of Debian's
// bsdgames package at its lowest level (its keys j and l move a piece); empty
// when that package is not installed.
std::vector<std::string> peer_command();

class PtyChild {
 public:
  // Starts `command` (its first word the program's path) on a `cols` x `rows`
  // terminal (xterm-256color, C.UTF-8, no ESCDELAY) in a folder of its own.
  PtyChild(const std::vector<std::string>& command, int cols = 80, int rows = 25);
  // The child killed, its folder removed.
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& folder() const { return folder_; }
  Clock::time_point started() const { return started_; }
  // Everything read from the terminal so far.
  const std::string& output() const { return out_; }

  // Reads what arrives within `wait_ms` (and on while more comes at once);
  // answers the bytes read.
  std::size_t drain(int wait_ms);
  // Reads until `text` has arrived after `from`; false after 20 s or when the child has gone.
  bool wait_for(const std::string& text, std::size_t from = 0);
  // Reads until nothing has come for `quiet_ms`; the time of the last byte.
  Clock::time_point until_quiet(int quiet_ms);
  // Reads until the child has closed the terminal (it ended) or `limit_ms`
  // ran out; the time the terminal was closed, or nothing when it was not.
  bool until_closed(int limit_ms, Clock::time_point& closed_at);
  // Reads until the terminal is the shell's again: its modes back in line mode
  // (as the child found them) after the child had taken them raw, or the
  // terminal closed; `limit_ms` at most. The time that was seen, looked at
  // every 50 us.
  bool until_given_back(int limit_ms, Clock::time_point& at);
  // True once the child has closed its terminal.
  bool closed() const { return closed_; }
  void send(const std::string& bytes);
  // Microseconds from sending `bytes` to the first byte of the answer (-1: none in a second).
  double latency_us(const std::string& bytes);
  // Sends keys for `seconds`, `per_second` of them (each `keys[i % size]`),
  // reading all the while.
  void type_paced(const std::vector<std::string>& keys, double per_second, double seconds);

  // The child's processor time in seconds (the scheduler's own account).
  double cpu_seconds() const;
  // A number from /proc/PID/status (such as "VmHWM:").
  long status_field(const char* name) const;
  // Wake-ups: voluntary and involuntary context switches.
  long switches() const;
  long peak_rss_kb() const { return status_field("VmHWM:"); }
  // True while the child has a file of that name open.
  bool has_open(const std::string& file_name) const;

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool closed_ = false;
  std::string out_;
  Clock::time_point started_;
  std::string folder_;
};

// --- The game's states, reached through its screens --------------------------------

// Name, level (the one offered) and the start key: a piece falls.
bool start_play(PtyChild& game);
// Down arrows until `done` holds, each after the screen has settled; false
// when it never held within `drops` drops.
bool drop_until(PtyChild& game, int drops, bool (*done)(PtyChild&));
// True once the score table is on screen.
bool table_shown(PtyChild& game);

}  // namespace vornakel::bench
