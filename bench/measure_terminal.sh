#!/usr/bin/env bash
# Builds the game optimised and measures it on a terminal of its own (a
# pseudo-terminal), three times in a row so that the medians can be read off:
# CPU and wake-ups while waiting, key-to-screen latency beside a raw-echo
# program built with the benchmarks, bytes per side step and per turn (with the
# decoded bytes of one of each), bytes per second at 9 keys a second, system
# calls per key, start-up time, peak memory, and with --muis the time from the
# key at "Druk toets" to play, the pointer far off and the mouse moving. The
# argument is the length of each idle measurement in seconds.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake --preset default -S "$top" -DVORNAKEL_BENCH=ON >/dev/null
cmake --build "$top/build/default" --target vornakel terminal_bench >/dev/null
for run in 1 2 3; do
  echo "--- run $run of 3"
  "$top/build/default/bench/terminal_bench" "${1:-10}"
done
