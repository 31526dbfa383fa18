#pragma once
// The game's goals on a real terminal, measured through a pseudo-terminal in
// interleaved rounds beside the raw-echo program and, where Debian's bsdgames
// is installed, its falling-block game (the lightest peer), each figure as the
// median and range of the rounds: Escape to the terminal given back in every
// state, key to the first byte back, processor time (and each wake-up's) at 9
// keys a second, while a piece falls and at the name prompt, and the writes of
// each wake-up in a trace.

namespace vornakel::bench {

// What the rounds take: `rounds` of them; `escapes` Escapes in each state in
// each round; `cpu_seconds` for each processor figure; `trace_seconds` for
// the trace of play (half with keys, half without).
struct GoalRounds {
  int rounds = 3;
  int escapes = 20;
  int cpu_seconds = 20;
  int trace_seconds = 60;
};

// Measures and prints every goal's figures.
void report_goals(const GoalRounds& plan);

}  // namespace vornakel::bench
