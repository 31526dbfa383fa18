#include "terminal_goals.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "figures.h"
#include "pty_child.h"

namespace vornakel::bench {

namespace {

constexpr const char* left = "\x1b[D";
constexpr const char* right = "\x1b[C";

// --- Escape in every state ------------------------------------------------------------

bool at_name(PtyChild& game) { return game.wait_for("Wat is uw naam >"); }
bool at_level(PtyChild& game) {
  if (!at_name(game)) return false;
  game.send("Meter\r");
  return game.wait_for("Speelnivo");
}
bool at_start(PtyChild& game) {
  if (!at_level(game)) return false;
  game.send("\r");
  return game.wait_for("Druk toets");
}
bool in_pause(PtyChild& game) {
  if (!start_play(game)) return false;
  game.drain(300);
  const std::size_t from = game.output().size();
  game.send("p");
  return game.wait_for("PAUZE", from);
}
bool at_table(PtyChild& game) {
  // Level 9: the pause after the table (two fall intervals) is over in 0.12 s;
  // an Escape in it is discarded with the keys typed there, as every key is.
  if (!start_play(game) || !drop_until(game, 60, table_shown)) return false;
  game.drain(200);
  return true;
}
bool lock_open(PtyChild& game) { return game.has_open("vornakel.top.lock"); }
bool in_lock_wait(PtyChild& game) { return start_play(game) && drop_until(game, 60, lock_open); }
bool at_small_window(PtyChild& game) { return game.wait_for("40 x 18"); }

// A state of the game and how it is reached; the Escape comes at a random
// moment within `within_ms` after.
struct EscapeState {
  std::string name;
  std::vector<std::string> args;
  bool (*reach)(PtyChild&);
  int within_ms = 1000;
  int cols = 80;
  int rows = 25;
  bool lock_held = false;  // another game holds the table's lock all the while
};

std::vector<EscapeState> escape_states() {
  std::vector<EscapeState> states = {
      {"name prompt", {}, at_name},
      {"level prompt", {}, at_level},
      {"\"Druk toets\"", {}, at_start},
  };
  for (int level = 0; level <= 9; ++level)
    states.push_back(
        {"play, level " + std::to_string(level), {"-l", std::to_string(level)}, start_play});
  states.push_back({"pause", {}, in_pause});
  states.push_back({"score table", {"-l", "9"}, at_table});
  states.push_back({"small-window line", {}, at_small_window, 1000, 30, 10});
  states.push_back({"lock wait", {"-l", "9"}, in_lock_wait, 1500, 80, 25, true});
  return states;
}

// Milliseconds from an Escape in `state` to the terminal given back (its modes
// the shell's again, or the terminal closed: what the program saves after that,
// in the same process, is no longer the player's wait); -1 when that did not
// come within 3 s.
double escape_ms(const EscapeState& state, std::mt19937& random) {
  PtyChild game(game_command(state.args), state.cols, state.rows);
  int lock = -1;
  if (state.lock_held) {
    lock = open((game.folder() + "/vornakel.top.lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) std::perror("lock");
  }
  double ms = -1;
  if (state.reach(game)) {
    game.drain(std::uniform_int_distribution<int>(0, state.within_ms)(random));
    game.drain(0);
    const Clock::time_point sent = Clock::now();
    game.send("\x1b");
    Clock::time_point given_back;
    if (game.until_given_back(3000, given_back))
      ms = std::chrono::duration<double, std::milli>(given_back - sent).count();
  }
  if (lock >= 0) close(lock);
  return ms;
}

// --- Key to the first byte back -------------------------------------------------------

// Sends `keys` in turn, at a random phase of the program's wake-ups (7 to 30
// ms apart), `count` of them; the microseconds to each first byte back.
std::vector<double> latencies(PtyChild& child, const std::vector<std::string>& keys, int count) {
  std::vector<double> us;
  for (int i = 0; i < count && !child.closed(); ++i) {
    const double t = child.latency_us(keys[static_cast<std::size_t>(i) % keys.size()]);
    if (t >= 0) us.push_back(t);
    child.drain(7 + (i * 3777) % 23000 / 1000);
  }
  return us;
}

// --- Processor time ---------------------------------------------------------------------

// What a program takes of the processor over a while.
struct CpuFigure {
  double percent = 0;      // of one core
  double us_per_wake = 0;  // each wake-up's (a context switch's) share, microseconds
};

// What `child` takes over `seconds` with `keys` typed `per_second` (none: it only waits).
CpuFigure cpu_of(PtyChild& child, double seconds, const std::vector<std::string>& keys,
                 double per_second) {
  child.drain(200);
  const double cpu0 = child.cpu_seconds();
  const long switches0 = child.switches();
  const Clock::time_point t = Clock::now();
  child.type_paced(keys, per_second, seconds);
  CpuFigure f;
  const double cpu = child.cpu_seconds() - cpu0;
  f.percent = 100.0 * cpu / (ms_since(t) / 1000.0);
  const long wakes = child.switches() - switches0;
  f.us_per_wake = wakes > 0 ? cpu * 1e6 / static_cast<double>(wakes) : 0;
  return f;
}

// --- Writes per wake-up -------------------------------------------------------------------

// The writes to the terminal of each wake-up: a wake-up ends where the game
// waits (ppoll), and the one that ends the game (after the last wait) is apart.
struct WakeUps {
  int writing[2] = {0, 0};        // wake-ups that wrote, [0] with keys, [1] without
  int more_than_one[2] = {0, 0};  // of those, the ones that wrote more than once
  int last_writes = 0;  // writes after the last wait: the Escape's, the terminal given back
  std::string example;  // the writes of one wake-up that wrote more than once
};

// Reads a trace of `strace -ttt` whose phase without keys began at `quiet_from` (seconds since the
// epoch).
WakeUps count_wake_ups(const std::string& trace, double quiet_from) {
  WakeUps w;
  std::ifstream in(trace);
  int writes = 0;
  int phase = 0;
  std::string these;
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const double at = std::stod(line.substr(0, space));
    const std::string call = line.substr(space + 1);
    if (call.rfind("ppoll(", 0) == 0) {
      if (writes > 0) ++w.writing[phase];
      if (writes > 1) {
        ++w.more_than_one[phase];
        if (w.example.empty()) w.example = these;
      }
      writes = 0;
      these.clear();
      phase = at >= quiet_from ? 1 : 0;
    } else if (call.rfind("write(1,", 0) == 0) {
      ++writes;
      these += call.substr(0, 60) + "\n";
    }
  }
  w.last_writes = writes;
  return w;
}

// The game played under strace for `seconds`, the first half with keys at 9
// a second and the second without, and ended with Escape.
WakeUps trace_play(int seconds) {
  const std::string trace = "/tmp/vornakel-bench-writes." + std::to_string(getpid());
  std::vector<std::string> command = {"/usr/bin/strace",   "-qq", "-ttt", "-e",
                                      "trace=write,ppoll", "-o",  trace};
  for (const std::string& word : game_command()) command.push_back(word);
  WakeUps w;
  {
    PtyChild game(command);
    if (!start_play(game)) return w;
    game.type_paced({left, right}, 9, seconds / 2.0);
    const double quiet_from =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    game.type_paced({}, 1, seconds / 2.0);
    game.send("\x1b");
    Clock::time_point closed_at;
    game.until_closed(3000, closed_at);
    w = count_wake_ups(trace, quiet_from);
  }
  std::remove(trace.c_str());
  return w;
}

// Prints one figure of the game beside the raw-echo program's and, where it
// was measured, the peer's.
void print_pair(const char* what, const std::vector<double>& game, const std::vector<double>& echo,
                int decimals, const char* unit, const std::vector<double>& peer = {}) {
  std::printf("  %-40s %s %s; raw echo %s %s", what, spread(game, decimals).c_str(), unit,
              spread(echo, decimals).c_str(), unit);
  if (!peer.empty()) std::printf("; peer %s %s", spread(peer, decimals).c_str(), unit);
  std::printf("\n");
}

// The programs measured side by side in each round: the game, the raw-echo
// program, the peer, and the least a program costs that waits as the game
// waits (terminal_floor: a timeout or a key, a frame written at each timeout).
enum Program { the_game = 0, raw_echo = 1, the_peer = 2, the_floor = 3 };

std::vector<std::string> command_of(int program) {
  return program == the_game    ? game_command()
         : program == raw_echo  ? raw_echo_command()
         : program == the_floor ? std::vector<std::string>{VORNAKEL_TIMED_FLOOR}
                                : peer_command();
}

// The program started and at the moment measured: the game with a piece
// falling (or at its name prompt when `at_prompt`), the raw-echo program at
// its prompt, the peer once its first screen has settled.
bool bring_up(PtyChild& child, int program, bool at_prompt = false) {
  if (program == the_game)
    return at_prompt ? child.wait_for("Wat is uw naam >") : start_play(child);
  if (program == raw_echo || program == the_floor) return child.wait_for("Wat is uw naam >");
  child.until_quiet(500);
  return !child.closed() && !child.output().empty();
}

// The keys that move a piece side to side (the raw-echo program's: any).
std::vector<std::string> side_keys(int program) {
  if (program == the_game) return {left, right};
  if (program == raw_echo || program == the_floor) return {"x"};
  return {"j", "l"};
}

}  // namespace

void report_goals(const GoalRounds& plan) {
  std::printf("Goals, %d interleaved rounds; each figure: median of the rounds (lowest-highest)\n",
              plan.rounds);
  std::mt19937 random(19);
  const std::vector<EscapeState> states = escape_states();
  std::vector<std::vector<double>> p50(states.size()), p99(states.size()), misses(states.size());
  std::vector<double> echo_escape;
  std::vector<double> key_p50[3], key_p99[3], cpu_keys[4], cpu_falling[4], cpu_prompt[3];
  std::vector<double> us_keys[4], us_falling[4];
  // The peer where it is installed.
  std::vector<int> programs = {the_game, raw_echo};
  if (!peer_command().empty())
    programs.push_back(the_peer);
  else
    std::fprintf(stderr, "The peer needs Debian's bsdgames (apt-get install bsdgames): left out\n");
  std::vector<WakeUps> traces;
  for (int round = 0; round < plan.rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, plan.rounds);
    for (std::size_t s = 0; s < states.size(); ++s) {
      std::vector<double> ms;
      int missed = 0;
      for (int i = 0; i < plan.escapes; ++i) {
        const double one = escape_ms(states[s], random);
        if (one < 0)
          ++missed;
        else
          ms.push_back(one);
      }
      p50[s].push_back(percentile(ms, 0.5));
      p99[s].push_back(percentile(ms, 0.99));
      misses[s].push_back(missed);
    }
    {
      PtyChild echo(raw_echo_command());
      if (echo.wait_for("Wat is uw naam >"))
        echo_escape.push_back(percentile(latencies(echo, {"\x1b"}, 100), 0.99) / 1000);
    }
    // Key to the first byte, the game, the raw-echo program and the peer one after the other.
    for (const int program : programs) {
      PtyChild child(command_of(program));
      if (!bring_up(child, program)) continue;
      const std::vector<double> us = latencies(child, side_keys(program), 400);
      key_p50[program].push_back(percentile(us, 0.5) / 1000);
      key_p99[program].push_back(percentile(us, 0.99) / 1000);
    }
    // Processor time: at 9 keys a second, with a piece falling, at the name prompt;
    // the floor's beside them, its timeouts as often as the game's wake-ups then.
    std::vector<int> with_floor = programs;
    with_floor.push_back(the_floor);
    for (const int program : with_floor) {
      {
        PtyChild child(command_of(program));
        if (bring_up(child, program)) {
          const CpuFigure f = cpu_of(child, plan.cpu_seconds, side_keys(program), 9);
          cpu_keys[program].push_back(f.percent);
          us_keys[program].push_back(f.us_per_wake);
        }
      }
      {
        PtyChild child(command_of(program));
        if (bring_up(child, program)) {
          const CpuFigure f = cpu_of(child, plan.cpu_seconds, {}, 1);
          cpu_falling[program].push_back(f.percent);
          us_falling[program].push_back(f.us_per_wake);
        }
      }
    }
    for (const int program : {the_game, raw_echo}) {
      PtyChild child(command_of(program));
      if (bring_up(child, program, true))
        cpu_prompt[program].push_back(cpu_of(child, plan.cpu_seconds, {}, 1).percent);
    }
    if (access("/usr/bin/strace", X_OK) == 0)
      traces.push_back(trace_play(plan.trace_seconds));
    else if (round == 0)
      std::fprintf(stderr, "The writes per wake-up need strace (Debian: apt-get install strace)\n");
  }

  std::printf("Escape to the terminal given back, ms: p50, p99 (%d Escapes a state a round)\n",
              plan.escapes);
  for (std::size_t s = 0; s < states.size(); ++s)
    std::printf("  %-40s p50 %s, p99 %s%s\n", states[s].name.c_str(), spread(p50[s], 1).c_str(),
                spread(p99[s], 1).c_str(),
                median(misses[s]) > 0 ? " (some not given back within 3 s)" : "");
  std::printf("  %-40s p99 %s\n", "raw echo: Escape to its echo", spread(echo_escape, 2).c_str());
  std::printf("Key to the first byte back, ms (400 keys a round)\n");
  print_pair("p50", key_p50[0], key_p50[1], 3, "ms", key_p50[2]);
  print_pair("p99", key_p99[0], key_p99[1], 3, "ms", key_p99[2]);
  std::vector<double> ratio;
  for (std::size_t r = 0; r < key_p50[0].size() && r < key_p50[1].size(); ++r)
    if (key_p50[1][r] > 0) ratio.push_back(key_p50[0][r] / key_p50[1][r]);
  std::printf("  %-40s %s\n", "p50, ratio to the raw echo's", spread(ratio, 2).c_str());
  std::printf("Processor time, %% of one core (%d s each; the peer: %s)\n", plan.cpu_seconds,
              programs.size() > 2 ? "bsdgames' falling-block game, level 1" : "not installed");
  print_pair("9 keys a second", cpu_keys[0], cpu_keys[1], 4, "%", cpu_keys[2]);
  ratio.clear();
  for (std::size_t r = 0; r < cpu_keys[0].size() && r < cpu_keys[1].size(); ++r)
    if (cpu_keys[1][r] > 0) ratio.push_back(cpu_keys[0][r] / cpu_keys[1][r]);
  std::printf("  %-40s %s\n", "9 keys a second, ratio to the raw echo's", spread(ratio, 2).c_str());
  print_pair("a piece falling at the lowest level", cpu_falling[0], cpu_falling[1], 4, "%",
             cpu_falling[2]);
  print_pair("at the name prompt", cpu_prompt[0], cpu_prompt[1], 4, "%");
  std::printf("  %-40s %s %% at 9 keys a second, %s %% without keys\n",
              "the floor (a program waiting as the game)", spread(cpu_keys[3], 4).c_str(),
              spread(cpu_falling[3], 4).c_str());
  std::printf("Processor time per wake-up, us (time / context switches)\n");
  print_pair("at 9 keys a second", us_keys[0], us_keys[1], 1, "us", us_keys[2]);
  print_pair("a piece falling, no key", us_falling[0], us_falling[1], 1, "us", us_falling[2]);
  std::printf("  %-40s %s us a key, %s us a timeout (its wait, then a 40-byte write)\n",
              "the floor (a program waiting as the game)", spread(us_keys[3], 1).c_str(),
              spread(us_falling[3], 1).c_str());
  if (!traces.empty()) {
    std::printf("Writes per wake-up, strace of %d s of play (half with keys at 9 a second)\n",
                plan.trace_seconds);
    for (const int phase : {0, 1}) {
      std::vector<double> writing, more;
      for (const WakeUps& w : traces) {
        writing.push_back(w.writing[phase]);
        more.push_back(w.more_than_one[phase]);
      }
      std::printf("  %-40s %s wake-ups wrote, %s of them more than once\n",
                  phase == 0 ? "with keys" : "without keys", spread(writing, 0).c_str(),
                  spread(more, 0).c_str());
    }
    std::vector<double> last;
    for (const WakeUps& w : traces) last.push_back(w.last_writes);
    std::printf("  %-40s %s writes (the last frame, then the terminal given back)\n",
                "the Escape's wake-up", spread(last, 0).c_str());
    for (const WakeUps& w : traces)
      if (!w.example.empty())
        std::printf("  one that wrote more than once:\n%s", w.example.c_str());
  }
}

}  // namespace vornakel::bench
