#!/usr/bin/env bash
# Builds the game optimised and measures it on a terminal of its own (a
# pseudo-terminal).
#
#   bench/measure_terminal.sh [SECONDS]   three runs, so that the medians can be
#       read off: CPU and wake-ups while waiting (SECONDS each, 10 unless given),
#       key-to-screen latency beside a raw-echo program built with the
#       benchmarks, bytes per side step and per turn (with the decoded bytes of
#       one of each), bytes per second at 9 keys a second, system calls per key,
#       start-up time, peak memory, and with --muis the time from the key at
#       "Druk toets" to play, the pointer far off and the mouse moving
#   bench/measure_terminal.sh --goals [ROUNDS [ESCAPES [CPU_SECONDS [TRACE_SECONDS]]]]
#       the goals in ROUNDS interleaved rounds (3) beside the raw-echo program
#       and, when the bsdgames package is installed, its falling-block game,
#       each figure as the median and range of the rounds: Escape to the terminal
#       given back (its modes the shell's again) in every state (ESCAPES a state
#       a round, 20), key to the first byte, CPU (and per wake-up) at 9 keys a
#       second, falling at the lowest level and at the name prompt
#       (CPU_SECONDS each, 20), beside them the floor (terminal_floor: a
#       program of the C library alone that waits as the game waits, a
#       timeout or a key, and writes a 40-byte frame at each timeout), the
#       writes of each wake-up in a trace of play under strace (TRACE_SECONDS, 60)
#   bench/measure_terminal.sh --profile [KEYS]
#       the instructions of one key under valgrind's callgrind (KEYS keys, 90),
#       the calls to malloc, and the costliest functions
#   bench/measure_terminal.sh --frames
#       bytes of a whole frame of play (the repaint after a window change) and
#       per side step and turn, each with the decoded bytes of one
#
# VORNAKEL_BENCH_GAME=PATH measures another build of the game beside the same
# raw-echo program.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake --preset default -S "$top" -DVORNAKEL_BENCH=ON >/dev/null
cmake --build "$top/build/default" --target vornakel terminal_bench >/dev/null
case "${1:-}" in
  --goals | --profile | --frames) exec "$top/build/default/bench/terminal_bench" "$@" ;;
esac
for run in 1 2 3; do
  echo "--- run $run of 3"
  "$top/build/default/bench/terminal_bench" "${1:-10}"
done
