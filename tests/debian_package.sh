#!/usr/bin/env bash
# The Debian package as a machine's admin and players meet it, from a clean
# clone of this checkout's commit: built with dpkg-buildpackage and with
# scripts/package, both without a network; lintian without errors or
# warnings; installed with apt-get; two players of the group games play a
# game each at the same time against the installed program, and both results
# are in the shared table, whose folder, table and lock keep their owner,
# group and mode; a player outside the group is told that the result was not
# saved; a reinstall and a remove keep the table, a purge takes it away with
# its folder. Needs root (to install and to play as other users).
# It purges the package at its start (an earlier run's, under CI=true; it
# refuses to touch one installed otherwise) and at its end, so the machine
# is left as it was.
#   tests/debian_package.sh
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
me="tests/debian_package.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "$me: needs root, to install the package and to play as two users" >&2
  exit 2
fi
# shellcheck source=../scripts/deps.sh
. "$top/scripts/deps.sh"
vornakel_need_packages "${vornakel_package_test_packages[@]}"

dir=/var/games/vornakel
table="$dir/vornakel.top"
games_gid="$(getent group games | cut -d: -f3)"
players=("60201 Anna" "60202 Bram") # uid (its own group too) and name; both in games
outsider=60203                      # not in the group
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' vornakel 2>/dev/null | grep -qv "not-installed"; }
not_installed() { ! installed; }
purge() { apt-get purge -y -q vornakel >/dev/null; }

if installed; then
  if [ "${CI:-}" != "true" ]; then
    echo "$me: vornakel is installed here, and this test purges it (its score table too):" \
      "purge it first (apt-get purge vornakel), or run it with CI=true" >&2
    exit 2
  fi
  echo "$me: purging the vornakel package that an earlier run left"
  purge
fi
had_var_games=0
[ -d /var/games ] && had_var_games=1

work="$(mktemp -d /tmp/vornakel-package-XXXXXX)"
chmod 0755 "$work" # the players reach their folders in it
sockets=()
cleanup() {
  for s in "${sockets[@]}"; do tmux -L "$s" kill-server 2>/dev/null || true; done
  if installed; then purge || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
# check WHAT COMMAND...: one check, counted and named.
check() {
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}
# step WHAT COMMAND...: a step the rest needs; its output is shown when it fails.
step() {
  local what="$1"
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log" >&2
    echo "$me: $what failed (its output is above)" >&2
    exit 1
  fi
}
stat_is() { [ "$(stat -c '%U:%G %a' "$1")" = "$2" ]; }
same_text() { [ "$1" = "$2" ]; }
has_text() { grep -q -- "$2" <<<"$1"; }
lacks_text() { ! grep -q -- "$2" <<<"$1"; }
absent() { [ ! -e "$1" ] && [ ! -L "$1" ]; }

# --- The build ---------------------------------------------------------------------

clone="$work/vornakel"
step "cloning" git clone -q --no-checkout "$top" "$clone"
step "fetching this commit" git -C "$clone" fetch -q "$top" HEAD
step "checking out this commit" git -C "$clone" checkout -q --detach FETCH_HEAD
version="$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Version)"
name="vornakel_${version}_$(dpkg --print-architecture).deb"
# Without a network (where this machine allows a namespace of its own): nothing fetched.
offline=(unshare --net --)
if ! unshare --net true 2>/dev/null; then
  offline=()
  echo "$me: no network namespace here: the builds run with the network"
fi

(cd "$clone" && step "dpkg-buildpackage in a clean clone" "${offline[@]}" dpkg-buildpackage -us -uc -b)
check "dpkg-buildpackage made $name beside the clone" test -f "$work/$name"
check "the build ran no npm and no web build" absent "$clone/web/node_modules"
check "the build made no test suites" absent "$clone/debian/build/tests"
check "the build made no benchmarks" absent "$clone/debian/build/bench"
step "cleaning the clone" git -C "$clone" clean -q -d -f -x

deb="$("${offline[@]}" "$clone/scripts/package" 2>"$work/package.err")" || {
  cat "$work/package.err" >&2
  echo "$me: scripts/package failed" >&2
  exit 1
}
check "scripts/package prints the .deb's path" same_text "$deb" "$clone/build/package/$name"
check "the .deb is there" test -f "$deb"
check "both builds hold the same files" same_text \
  "$(dpkg -c "$deb" | awk '{print $1, $2, $6}')" "$(dpkg -c "$work/$name" | awk '{print $1, $2, $6}')"

echo "lintian $(basename "$deb"):"
check "lintian: no error, no warning" lintian -I --fail-on error,warning "${deb%.deb}.changes"
echo "dpkg -c $(basename "$deb"):"
dpkg -c "$deb"

# --- Installed ---------------------------------------------------------------------

step "apt-get install" apt-get install -y -q "$deb"
check "the program is in /usr/games" test -x /usr/games/vornakel
check "the folder is root:games 2775" stat_is "$dir" "root:games 2775"
for f in "$table" "$table.lock"; do
  check "$f is root:games 0664" stat_is "$f" "root:games 664"
  check "$f is empty" test ! -s "$f"
done
game_version="$(PATH="/usr/games:$PATH" vornakel --version)"
check "--version answers ($game_version)" has_text "$game_version" '^vornakel 1\.1 (bouw [^)]*)$'
check "--help names the shared table" has_text "$(/usr/games/vornakel --help)" \
  "^Scoretabel: $table (of VORNAKEL_TOP)"
other="$(VORNAKEL_TOP="$work/other.top" /usr/games/vornakel --scores 2>&1 || true)"
check "VORNAKEL_TOP still names another table" same_text "$other" \
  "vornakel: geen scoretabel in $work/other.top"
check "man -w 6 vornakel" same_text "$(man -w 6 vornakel)" /usr/share/man/man6/vornakel.6.gz
check "the copyright file" test -s /usr/share/doc/vornakel/copyright
check "the README" test -s /usr/share/doc/vornakel/README.md.gz

# --- Two players of the group games ------------------------------------------------

# play UID GROUPS NAME: one whole game as that user (its own group, and the
# groups given as setpriv takes them) in a tmux window of its own, in a new
# folder of the player's, with no VORNAKEL_TOP: pieces dropped until the score
# table shows, then Escape. Leaves the table's screen in WORK/UID.screen.
play() {
  local uid="$1" groups="$2" player="$3" home="$work/home-$1" socket="vornakel-package-$$-$1"
  local screen="" i
  t() { tmux -L "$socket" "$@" 2>/dev/null; }
  # The screen, once it shows $1 (within 60 s).
  wait_for() {
    for ((i = 0; i < 2000; i++)); do
      screen="$(t capture-pane -t main -p)" && grep -q -- "$1" <<<"$screen" && return 0
      sleep 0.03
    done
    echo "$player: no '$1' on the screen" >&2
    return 1
  }
  t -f /dev/null new-session -d -s idle "exec sleep 100000"
  t set -s escape-time 0
  t set -g remain-on-exit on
  t set -g status off
  t new-session -d -s main -x 80 -y 25 -c "$home" \
    "setpriv --reuid=$uid --regid=$uid $groups \
      env -u VORNAKEL_TOP -u XDG_STATE_HOME HOME=$home TERM=xterm-256color LANG=C.UTF-8 /usr/games/vornakel;
      echo \$? >$work/$uid.status"
  wait_for "Wat is uw naam >" || return 1
  t send-keys -t main -l "$player"
  t send-keys -t main Enter
  wait_for "Speelnivo 0..9 >" || return 1
  t send-keys -t main Enter
  wait_for "Druk toets" || return 1
  t send-keys -t main x
  for ((i = 0; i < 600; i++)); do
    screen="$(t capture-pane -t main -p)"
    grep -q "gem\." <<<"$screen" && break
    t send-keys -t main Down
    sleep 0.05
  done
  printf '%s\n' "$screen" >"$work/$uid.screen"
  grep -q "gem\." <<<"$screen" || { echo "$player: the game did not end" >&2 && return 1; }
  for ((i = 0; i < 300; i++)); do
    [ -s "$work/$uid.status" ] && break
    t send-keys -t main Escape
    sleep 0.1
  done
  local status
  status="$(cat "$work/$uid.status" 2>/dev/null || true)"
  [ "$status" = 0 ] || {
    echo "$player: the game did not end with status 0 (but '$status'):" >&2
    t capture-pane -t main -p >&2
    return 1
  }
}

for uid in "${players[@]%% *}" "$outsider"; do
  mkdir "$work/home-$uid"
  chown "$uid:$uid" "$work/home-$uid"
  sockets+=("vornakel-package-$$-$uid")
done
pids=()
for p in "${players[@]}"; do
  read -r uid player <<<"$p"
  play "$uid" "--groups=$games_gid" "$player" &
  pids+=($!)
done
for i in "${!players[@]}"; do
  read -r uid player <<<"${players[$i]}"
  check "$player played a whole game" wait "${pids[$i]}"
  screen="$(cat "$work/$uid.screen" 2>/dev/null || true)"
  check "$player's table says nothing of a result not saved" lacks_text "$screen" "bewaard"
  # The game keeps each game's replay in the player's state folder, and makes nothing else.
  check "nothing made in $player's own folder but the state folder" \
    same_text "$(ls -A "$work/home-$uid")" ".local"
  check "$player's game kept as a replay there" \
    same_text "$(ls -A "$work/home-$uid/.local/state/vornakel")" \
    "$(printf 'beste.opname\nlaatste.opname')"
done

scores="$(setpriv --reuid=$outsider --regid=$outsider --clear-groups /usr/games/vornakel --scores)"
echo "$scores"
for p in "${players[@]}"; do
  read -r uid player <<<"$p"
  check "${player^^} is in the shared table, one game" has_text "$scores" "^ *[12]  ${player^^} .* 1$"
done
check "the table holds 682 bytes" same_text "$(stat -c %s "$table")" 682
check "the folder is still root:games 2775" stat_is "$dir" "root:games 2775"
check "the table is still root:games 0664" stat_is "$table" "root:games 664"
check "the lock is still root:games 0664" stat_is "$table.lock" "root:games 664"
check "the folder holds the table and its lock only" \
  same_text "$(ls -A "$dir")" "$(printf 'vornakel.top\nvornakel.top.lock')"

# A player outside the group sees the table and is told that the result was not saved.
cp "$table" "$work/table.kept"
check "a player outside the group played a whole game" play "$outsider" --clear-groups Olaf
check "the outsider is told that the table may not be written" \
  has_text "$(cat "$work/$outsider.screen")" "Score niet bewaard: de tabel is niet schrijfbaar"
check "the outsider's game leaves the table as it was" cmp -s "$table" "$work/table.kept"

# --- Reinstall, remove, purge --------------------------------------------------------

step "apt-get install --reinstall" apt-get install -y -q --reinstall "$deb"
check "a reinstall keeps the table" cmp -s "$table" "$work/table.kept"
check "a reinstall keeps the table's owner and mode" stat_is "$table" "root:games 664"
step "apt-get remove" apt-get remove -y -q vornakel
check "remove takes the program away" absent /usr/games/vornakel
check "remove keeps the table" cmp -s "$table" "$work/table.kept"
check "remove keeps the folder's owner and mode" stat_is "$dir" "root:games 2775"
step "apt-get purge" apt-get purge -y -q vornakel
check "purge takes the table and its folder away" absent "$dir"
if [ "$had_var_games" -eq 0 ]; then
  check "purge takes /var/games away, which was not there before" absent /var/games
fi
check "purge leaves no trace in dpkg's database" not_installed

echo "debian package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
