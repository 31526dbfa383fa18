// What the game costs on a real terminal, measured through a pseudo-terminal on
// this machine. Three reports:
//
//   terminal_bench [SECONDS]            start-up and memory beside the raw-echo
//                                       program, CPU and wake-ups while it waits
//                                       (SECONDS each), key-to-screen latency,
//                                       bytes and system calls per move, the time
//                                       from a drop to the next piece, memory,
//                                       and with the mouse the key that starts a game
//   terminal_bench --goals [ROUNDS [ESCAPES [CPU_SECONDS [TRACE_SECONDS]]]]
//                                       the goals in interleaved rounds beside the
//                                       raw-echo program (terminal_goals)
//   terminal_bench --profile [KEYS]     one key's instructions under callgrind
//   terminal_bench --frames             bytes of a whole frame of play (the
//                                       repaint after a window change) and per
//                                       side step and turn, each with one decoded
//
// The game binary runs as a child on the pty (VORNAKEL_BENCH_GAME names
// another build to measure); the figures come from the child's own accounting
// in /proc and from the bytes read back.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "figures.h"
#include "key_profile.h"
#include "pty_child.h"
#include "terminal_goals.h"

namespace {

using namespace vornakel::bench;

// Start-up beside the raw-echo program's, in `rounds` interleaved rounds: from
// the fork to the last byte of the first screen (after which nothing comes for
// 30 ms), and the peak resident memory then.
void measure_start(int rounds) {
  std::vector<double> ms[2], kb[2];  // [0] the game, [1] the raw-echo program
  for (int round = 0; round < rounds; ++round) {
    for (const int raw : {0, 1}) {
      PtyChild child(raw ? raw_echo_command() : game_command());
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
  PtyChild game(game_command());
  if (!game.wait_for("Wat is uw naam >")) return;
  game.send("\x7f");
  game.drain(300);
  game.until_quiet(100);
  std::printf("%-44s %ld kB\n", "peak resident memory after the first beep", game.peak_rss_kb());
}

// CPU per cent of one core and wake-ups per second over `seconds` of waiting.
void measure_idle(PtyChild& child, const char* what, int seconds) {
  child.drain(200);
  const double cpu0 = child.cpu_seconds();
  const long sw0 = child.switches();
  const auto t = Clock::now();
  while (ms_since(t) < seconds * 1000.0) child.drain(100);
  const double elapsed = ms_since(t) / 1000.0;
  const double cpu = child.cpu_seconds() - cpu0;
  const long sw = child.switches() - sw0;
  std::printf("%-44s CPU %.3f %% of one core, %.1f wake-ups/s (%.0f s)\n", what,
              100.0 * cpu / elapsed, static_cast<double>(sw) / elapsed, elapsed);
}

// Key to screen: Left and Right in turn, at a random phase of the tick.
void measure_latency(PtyChild& game) {
  std::vector<double> latencies;
  for (int i = 0; i < 400; ++i) {
    const double us = game.latency_us(i % 2 == 0 ? "\x1b[D" : "\x1b[C");
    if (us >= 0) latencies.push_back(us);
    std::this_thread::sleep_for(std::chrono::microseconds(7000 + (i * 3777) % 23000));
    if (table_shown(game)) break;
  }
  std::printf("%-44s median %.3f ms, 99th percentile %.3f ms (%zu keys)\n",
              "key to screen (arrow, first byte back)", percentile(latencies, 0.5) / 1000,
              percentile(latencies, 0.99) / 1000, latencies.size());
  // The same for a raw-mode program that answers each key with one byte.
  PtyChild echo(raw_echo_command());
  std::vector<double> echoes;
  if (!echo.wait_for("Wat is uw naam >")) return;
  for (int i = 0; i < 400; ++i) {
    const double us = echo.latency_us("x");
    if (us >= 0) echoes.push_back(us);
    std::this_thread::sleep_for(std::chrono::microseconds(7000 + (i * 3777) % 23000));
  }
  std::printf("%-44s median %.3f ms, 99th percentile %.3f ms (%zu keys)\n",
              "for comparison: raw-echo program", percentile(echoes, 0.5) / 1000,
              percentile(echoes, 0.99) / 1000, echoes.size());
}

// Bytes per accepted side step and per turn: the frame each key brings, read
// until the terminal is quiet; the median leaves out the steps that a fall or
// the clock happened to join. Then bytes per move and per second at 9 keys a
// second, all that the terminal receives.
void measure_bytes(PtyChild& game) {
  for (const auto& [what, key_a, key_b] :
       {std::tuple{"side step", "\x1b[D", "\x1b[C"}, std::tuple{"turn", "\r", "\r"}}) {
    std::vector<double> sizes;
    std::string one;
    for (int i = 0; i < 30; ++i) {
      game.until_quiet(30);
      if (table_shown(game)) break;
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
  game.type_paced({"\x1b[D", "\x1b[C"}, 9, 10);
  std::printf("%-44s %.0f bytes/s\n", "playing at 9 keys a second",
              static_cast<double>(game.output().size() - b0) / (ms_since(t) / 1000));
}

// A whole frame of play: the terminal cleared and every cell drawn, as after
// a window change (a SIGWINCH, the size the same), the median of `times`.
void measure_whole_frame(PtyChild& game, int times) {
  std::vector<double> sizes;
  std::string one;
  for (int i = 0; i < times; ++i) {
    game.until_quiet(30);
    if (table_shown(game)) break;
    const std::size_t from = game.output().size();
    ::kill(game.pid(), SIGWINCH);
    game.until_quiet(30);
    const std::string frame = game.output().substr(from);
    sizes.push_back(static_cast<double>(frame.size()));
    if (one.empty()) one = frame;
  }
  std::printf("%-44s median %.0f bytes (%zu frames)\n", "whole frame of play (wide layout)",
              median(sizes), sizes.size());
  std::printf("  one whole frame, %zu bytes: %s\n", one.size(), decoded(one).c_str());
}

// From a drop to the next piece drawn at the top: the drop's frames end when
// the new piece stands at the top, after which all is quiet.
void measure_drops(PtyChild& game) {
  std::vector<double> drops;
  for (int i = 0; i < 12; ++i) {
    game.until_quiet(60);
    if (table_shown(game)) break;
    const auto sent = Clock::now();
    game.send("\x1b[B");
    const auto last = game.until_quiet(40);
    drops.push_back(std::chrono::duration<double, std::milli>(last - sent).count());
  }
  if (!drops.empty())
    std::printf("%-44s median %.2f ms (%zu drops)\n", "drop to the next piece drawn",
                percentile(drops, 0.5), drops.size());
}

// With the mouse: the key that starts a game, the pointer far right of the
// well since the name prompt (where the layer's column still stands far
// left), from the key to the first piece's status, each in a game of its own;
// then the same with motion reports streaming as the key comes.
bool measure_mouse_start() {
  for (const bool streaming : {false, true}) {
    std::vector<double> starts;
    for (int i = 0; i < 10; ++i) {
      PtyChild game(game_command({"--muis"}));
      if (!game.wait_for("\x1b[?1003h")) return false;
      game.send("\x1b[<35;80;11M");
      game.send("Muis\r");
      if (!game.wait_for("Speelnivo")) return false;
      game.send("\r");
      if (!game.wait_for("Druk toets")) return false;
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
  return true;
}

// System calls per key, counted by strace in a game of its own.
void measure_calls() {
  if (access("/usr/bin/strace", X_OK) != 0) return;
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
    std::vector<std::string> command = {"/usr/bin/strace", "-qq", "-o", trace};
    for (const std::string& word : game_command()) command.push_back(word);
    PtyChild game(command);
    if (!start_play(game)) return;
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

int argument(int argc, char** argv, int at, int otherwise) {
  return argc > at ? std::atoi(argv[at]) : otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--bare-wait") {
    // What a wake-up alone costs on this machine: 20 a second, nothing else.
    std::printf("Wat is uw naam >\n");
    std::fflush(stdout);
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const timespec tick{0, 50'000'000};
    for (;;) ppoll(&fd, 1, &tick, nullptr);
  }
  std::printf("%s through a pseudo-terminal (xterm-256color, 80 x 25)\n", game_binary().c_str());
  if (mode == "--goals") {
    GoalRounds plan;
    plan.rounds = argument(argc, argv, 2, plan.rounds);
    plan.escapes = argument(argc, argv, 3, plan.escapes);
    plan.cpu_seconds = argument(argc, argv, 4, plan.cpu_seconds);
    plan.trace_seconds = argument(argc, argv, 5, plan.trace_seconds);
    report_goals(plan);
    return 0;
  }
  if (mode == "--profile") return report_key_profile(argument(argc, argv, 2, 90)) ? 0 : 1;
  if (mode == "--frames") {
    PtyChild game(game_command());
    if (!start_play(game)) return 1;
    measure_whole_frame(game, 5);
    measure_bytes(game);
    return 0;
  }

  const int idle_seconds = argument(argc, argv, 1, 10);
  measure_start(15);
  {
    PtyChild game(game_command());
    if (!game.wait_for("Wat is uw naam >")) return 1;
    measure_idle(game, "waiting at the name prompt", idle_seconds);
    if (!start_play(game)) return 1;
    measure_idle(game, "a piece falling at level 0, no key", idle_seconds);
    {
      PtyChild bare({"/proc/self/exe", "--bare-wait"});
      if (bare.wait_for("Wat is uw naam >"))
        measure_idle(bare, "for comparison: a bare 20-a-second ppoll loop", idle_seconds);
    }
    measure_latency(game);
    measure_bytes(game);
    measure_drops(game);
    std::printf("%-44s %ld kB\n", "peak resident memory", game.peak_rss_kb());
  }
  if (!measure_mouse_start()) return 1;
  measure_calls();
  return 0;
}
