#!/usr/bin/env bash
# Two players finishing their games at the same moment, ROUNDS times (500
# unless given), on a table shared by a group in a directory that neither
# player may write (root:root 0755, the table root:games 0664, no lock file):
# every save must be done in place under the lock (each player holds the table
# 5 ms between reading and saving, so the two always overlap), and after every round both
# results must be in the table. Needs root, to play as two users; prints the
# rounds, the results kept and lost, the saves that had to wait, and the time.
#
#   bench/shared_table.sh [ROUNDS]
set -euo pipefail
rounds="${1:-500}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "shared_table: needs root, to play as two users (uids 60101 and 60102, group 60100)" >&2
  exit 2
fi
cmake --preset default -S "$top" -DVORNAKEL_TESTS=ON >/dev/null
cmake --build "$top/build/default" --target score_recorder >/dev/null
recorder="$top/build/default/tests/score_recorder"

work="$(mktemp -d /tmp/vornakel-shared-XXXXXX)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/games"
chmod 0755 "$work/games"  # root's: the players cannot make files here
head -c 682 /dev/zero >"$work/games/vornakel.top"
chown 0:60100 "$work/games/vornakel.top"
chmod 0664 "$work/games/vornakel.top"
table="$work/games/vornakel.top"
export VORNAKEL_TOP="$table"  # the players play in $work and name the table

# The 32-bit little-endian integer at byte offset $1 of the table.
field() { od -An -t d4 -j "$1" -N 4 "$table" | tr -d ' '; }

kept=0
lost=0
faults=0
start=$(date +%s%N)
for ((r = 1; r <= rounds; r++)); do
  a=$((2 * r + 1)) # player B always scores one more, so the rows never tie
  b=$((2 * r + 2))
  at=$(($(date +%s%3N) + 40)) # both start their save in the same millisecond
  "$recorder" "$work" "speler a" "$a" --user 60101:60101:60100 --start-at "$at" --hold-ms 5 --report \
    >"$work/a.out" &
  pa=$!
  "$recorder" "$work" "speler b" "$b" --user 60102:60102:60100 --start-at "$at" --hold-ms 5 --report \
    >"$work/b.out" &
  pb=$!
  wait "$pa" "$pb"
  # "FAULT WAY": 0 is no fault; way 2 is a save in place.
  for out in "$work/a.out" "$work/b.out"; do
    [ "$(cat "$out")" = "0 2" ] || faults=$((faults + 1))
  done
  # Row 1 is B's best, row 2 A's: best[r] at offset 2 + 4 (r - 1).
  [ "$(field 2)" = "$b" ] && kept=$((kept + 1)) || lost=$((lost + 1))
  [ "$(field 6)" = "$a" ] && kept=$((kept + 1)) || lost=$((lost + 1))
done
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
owner="$(stat -c '%u:%g %a' "$table")"
# The running averages of the last ten games, as the table holds them.
echo "shared_table: $rounds rounds of two players, $((2 * rounds)) results:" \
  "$kept kept, $lost lost, $faults saves not done in place without a fault;" \
  "table $owner, $(field 162) and $(field 166) games in the averages;" \
  "$elapsed_ms ms ($((elapsed_ms / rounds)) ms a round)"
[ "$lost" -eq 0 ] && [ "$faults" -eq 0 ] && [ "$owner" = "0:60100 664" ]
