#!/usr/bin/env bash
# Builds the game optimised and measures it on a terminal of its own (a
# pseudo-terminal): CPU and wake-ups while waiting, key-to-screen latency, a
# drop to the next piece, bytes and write calls per move, start-up time and
# peak memory. The argument is the length of each idle measurement in seconds.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake --preset default -S "$top" -DVORNAKEL_BENCH=ON >/dev/null
cmake --build "$top/build/default" --target vornakel terminal_bench >/dev/null
exec "$top/build/default/bench/terminal_bench" "${1:-10}"
