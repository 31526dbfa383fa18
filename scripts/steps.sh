# shellcheck shell=bash
# Sourced through deps.sh by the scripts that build: one line before each long
# step says what the script does now. On a terminal the step's own progress
# (the build's "[12/80] Building ..." lines, the test that just finished)
# stands after it on the same line, rewritten as it goes, and is cleared when
# the step ends; elsewhere the line alone. A step that turns out to have had
# nothing to do (a build that is up to date) leaves no line. The step's whole
# output goes to a log, shown whole when the step fails.

vornakel_me="scripts/${0##*/}"
vornakel_top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# vornakel_shown PATH: PATH as the lines show it, from the top of the checkout.
vornakel_shown() {
  echo "${1#"$vornakel_top"/}"
}

# vornakel_say TEXT: one line, as the script's own.
vornakel_say() {
  printf '%s: %s\n' "$vornakel_me" "$1"
}

# vornakel_elapsed SECONDS: a span of time in words, "42 s" or "3 min 5 s".
vornakel_elapsed() {
  if [ "$1" -ge 60 ]; then
    echo "$(($1 / 60)) min $(($1 % 60)) s"
  else
    echo "$1 s"
  fi
}

# vornakel_progress TITLE: reads a step's output and shows TITLE (see the top).
# What says that a build has nothing to do does not count as work: ninja's
# check of the source folders, which runs every time, and its "no work to do".
vornakel_progress() {
  local title="$vornakel_me: $1" line worked=0 tty=0 cols=80 room half
  if [ -t 1 ]; then
    tty=1
    { cols="$(stty size <&3 2>/dev/null)" || true; } 3>&1
    cols="${cols#* }"
    [ "${cols:-0}" -gt 0 ] 2>/dev/null || cols=80
    printf '%s' "${title:0:cols-1}"
  fi
  while IFS= read -r line; do
    case "$line" in
    "" | *"] Re-checking globbed directories..." | "ninja: no work to do.") continue ;;
    esac
    if [ "$worked" -eq 0 ] && [ "$tty" -eq 0 ]; then
      printf '%s\n' "$title"
    fi
    worked=1
    if [ "$tty" -eq 1 ]; then
      line="${line%% ..*}"  # CTest's dots up to the result
      line="${line#"${line%%[![:space:]]*}"}"
      # Too long for the rest of the line: its middle left out, as ninja does.
      room=$((cols - 1 - ${#title} - 2))
      if [ "${#line}" -gt "$room" ] && [ "$room" -gt 10 ]; then
        half=$(((room - 3) / 2))
        line="${line:0:half}...${line:${#line}-(room-3-half)}"
      fi
      if [ "$room" -gt 0 ]; then
        printf '\r\033[K%s  %s' "$title" "${line:0:room}"
      else
        printf '\r\033[K%s' "${title:0:cols-1}"
      fi
    fi
  done
  if [ "$tty" -eq 1 ]; then
    printf '\r\033[K'
    [ "$worked" -eq 1 ] && printf '%s\n' "$title"
  fi
  return 0
}

# vornakel_step [--quiet] LOG TITLE COMMAND...: runs COMMAND (its input empty,
# its output in the file LOG) as the step TITLE; with --quiet, without a word
# unless it fails. When it fails, its output is shown whole on standard error
# with a line that says where it is kept. The status is COMMAND's.
vornakel_step() {
  local quiet=0 log title status errexit=0
  [ "$1" = --quiet ] && quiet=1 && shift
  log="$1" title="$2"
  shift 2
  mkdir -p "$(dirname "$log")"
  case "$-" in *e*) errexit=1 ;; esac
  set +e
  if [ "$quiet" -eq 1 ]; then
    "$@" </dev/null >"$log" 2>&1
    status=$?
  else
    "$@" </dev/null 2>&1 | tee "$log" | vornakel_progress "$title"
    status="${PIPESTATUS[0]}"
  fi
  [ "$errexit" -eq 1 ] && set -e
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "$vornakel_me: $title failed (its output is above and in $(vornakel_shown "$log"))" >&2
  fi
  return "$status"
}

# vornakel_configure DIR PRESET [CMAKE ARGUMENTS...]: configures the preset's
# build folder DIR, its output in DIR/configure.log. Said only when DIR has no
# build yet: again, it is a quick check that also keeps the version from git
# current.
vornakel_configure() {
  local dir="$1" preset="$2" quiet=()
  shift 2
  [ -e "$dir/build.ninja" ] && quiet=(--quiet)
  vornakel_step "${quiet[@]}" "$dir/configure.log" \
    "configuring $(vornakel_shown "$dir") (cmake --preset $preset)" \
    cmake --preset "$preset" "$@"
}
