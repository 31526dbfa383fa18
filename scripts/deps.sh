# shellcheck shell=bash
# Sourced by the play, test, web, soak, fuzz and package scripts: makes sure
# that what the build needs is on this system. It looks for the commands,
# headers, libraries and terminfo entries themselves; only when one is missing
# does it install the Debian package that brings it (as root, or via sudo),
# saying so first. Without apt-get it names what is missing and fails. It
# brings the scripts' lines about their steps too (steps.sh).

# shellcheck source=steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

# The one list of packages. Each row: a Debian package, then what shows that it
# is present (every one must be found):
#   cmd:NAME   a command on PATH
#   inc:PATH   a header under /usr/include or /usr/local/include
#   lib:NAME   libNAME.so or libNAME.a in a library directory
#   pc:NAME    a pkg-config module (its NAME.pc file)
#   ti:NAME    a terminfo entry
#   rt:NAME    clang's runtime library libclang_rt.NAME (in clang++ -print-runtime-dir)
# A package with no row is looked up in dpkg's database instead. A new package:
# its row here, and its name in the play or test list below.
vornakel_package_table='
cmake               cmd:cmake
ninja-build         cmd:ninja
g++                 cmd:g++
pkgconf             cmd:pkg-config
libncurses-dev      inc:curses.h inc:term.h lib:tinfo pc:tinfo
libasound2-dev      inc:alsa/asoundlib.h lib:asound
libgpm-dev          inc:gpm.h lib:gpm
libgtest-dev        inc:gtest/gtest.h lib:gtest lib:gtest_main
libgmock-dev        inc:gmock/gmock.h lib:gmock
libbenchmark-dev    inc:benchmark/benchmark.h lib:benchmark
tmux                cmd:tmux
util-linux          cmd:prlimit
strace              cmd:strace
screen              cmd:screen
clang               cmd:clang cmd:clang++
clang-format        cmd:clang-format
libclang-rt-14-dev  rt:fuzzer
ncurses-base        ti:xterm-256color ti:tmux-256color ti:rxvt-unicode-256color ti:linux
ncurses-term        ti:putty-256color ti:st-256color
libvterm-dev        inc:vterm.h lib:vterm pc:vterm
xvfb                cmd:Xvfb
xterm               cmd:xterm
mlterm              cmd:mlterm
x11-apps            cmd:xwd
jq                  cmd:jq
emscripten          cmd:em++ cmd:emcc
nodejs              cmd:node
npm                 cmd:npm
chromium            cmd:chromium
firefox-esr         cmd:firefox-esr
webkit2gtk-driver   cmd:WebKitWebDriver
xvfb                cmd:Xvfb
dpkg-dev            cmd:dpkg-buildpackage
debhelper           cmd:dh
lintian             cmd:lintian
man-db              cmd:man
libcurl4-openssl-dev pc:libcurl lib:curl
nlohmann-json3-dev  inc:nlohmann/json.hpp
libboost-dev        inc:boost/beast.hpp
libsqlite3-dev      inc:sqlite3.h lib:sqlite3
libpq-dev           inc:postgresql/libpq-fe.h lib:pq pc:libpq
libssl-dev          inc:openssl/evp.h lib:crypto
libseccomp-dev      inc:seccomp.h lib:seccomp pc:libseccomp
postgresql          cmd:pg_ctlcluster
'

# What building and playing the game needs: the game's own libraries and the
# world table's (libcurl's headers for the game's client, the server's
# libraries for vornakel-server beside it).
vornakel_world_packages=(libcurl4-openssl-dev nlohmann-json3-dev libboost-dev libsqlite3-dev
  libpq-dev libssl-dev libseccomp-dev)
vornakel_play_packages=(cmake ninja-build g++ pkgconf libncurses-dev libasound2-dev libgpm-dev
  "${vornakel_world_packages[@]}")
# What the test suites, benchmarks and fuzzers need on top of it.
vornakel_test_packages=("${vornakel_play_packages[@]}" libgtest-dev libgmock-dev
  libbenchmark-dev tmux util-linux strace screen clang clang-format libclang-rt-14-dev ncurses-base
  ncurses-term libvterm-dev xvfb xterm mlterm x11-apps fonts-dejavu-core jq postgresql)

# What building the Debian package needs (scripts/package): the game's own
# build, Debian's packaging tools and the compilers that every package build
# counts on (build-essential); and for the package's test, lintian, man and tmux.
vornakel_package_packages=("${vornakel_play_packages[@]}" build-essential dpkg-dev debhelper)
vornakel_package_test_packages=("${vornakel_package_packages[@]}" lintian man-db tmux)

# What the web page needs (scripts/web): Debian's emscripten, node and npm for
# xterm.js, the font it serves, and nlohmann-json for a room's messages; and for
# its browser tests Debian's Chromium, Firefox ESR and WebKitGTK's WebDriver (on
# an Xvfb display), the game's own build for vornakel-server, which serves the
# page in the world table's test and the room's, and tmux for the terminals that
# play in a room with the page.
vornakel_web_packages=(cmake ninja-build emscripten nodejs npm fonts-dejavu-core
  nlohmann-json3-dev)
vornakel_web_test_packages=("${vornakel_web_packages[@]}" chromium firefox-esr webkit2gtk-driver
  xvfb "${vornakel_play_packages[@]}" tmux)

# For trying these scripts: checks to take as failing although present, for
# example VORNAKEL_DEPS_MISSING='cmd:tmux inc:alsa/asoundlib.h'.
: "${VORNAKEL_DEPS_MISSING:=}"

# vornakel_has CHECK: whether one check of the table holds.
vornakel_has() {
  local kind="${1%%:*}" what="${1#*:}" dir f
  case " $VORNAKEL_DEPS_MISSING " in *" $1 "*) return 1 ;; esac
  case "$kind" in
  cmd) command -v "$what" >/dev/null 2>&1 ;;
  inc) [ -e "/usr/include/$what" ] || [ -e "/usr/local/include/$what" ] ;;
  lib)
    for dir in /usr/lib/*-linux-gnu* /lib/*-linux-gnu* /usr/lib64 /usr/lib /usr/local/lib \
      /usr/local/lib64; do
      [ -e "$dir/lib$what.so" ] || [ -e "$dir/lib$what.a" ] && return 0
    done
    return 1
    ;;
  pc)
    if command -v pkg-config >/dev/null 2>&1; then
      pkg-config --exists "$what"
    else
      for dir in /usr/lib/*-linux-gnu*/pkgconfig /usr/lib64/pkgconfig /usr/lib/pkgconfig \
        /usr/share/pkgconfig /usr/local/lib/pkgconfig /usr/local/share/pkgconfig; do
        [ -e "$dir/$what.pc" ] && return 0
      done
      return 1
    fi
    ;;
  ti)
    if command -v infocmp >/dev/null 2>&1; then
      infocmp "$what" >/dev/null 2>&1
    else
      for dir in /etc/terminfo /lib/terminfo /usr/share/terminfo /usr/lib/terminfo; do
        [ -e "$dir/${what:0:1}/$what" ] && return 0
      done
      return 1
    fi
    ;;
  rt)
    command -v clang++ >/dev/null 2>&1 || return 1
    dir="$(clang++ -print-runtime-dir 2>/dev/null)" || return 1
    for f in "$dir/libclang_rt.$what.a" "$dir"/libclang_rt."$what"-*.a; do
      [ -e "$f" ] && return 0
    done
    return 1
    ;;
  *)
    echo "scripts/deps.sh: unknown check '$1'" >&2
    return 1
    ;;
  esac
}

# vornakel_describe CHECK: the check in words, for the messages.
vornakel_describe() {
  local what="${1#*:}"
  case "${1%%:*}" in
  cmd) echo "command $what" ;;
  inc) echo "header $what" ;;
  lib) echo "library lib$what" ;;
  pc) echo "pkg-config module $what" ;;
  ti) echo "terminfo entry $what" ;;
  rt) echo "clang runtime libclang_rt.$what" ;;
  *) echo "$1" ;;
  esac
}

# vornakel_checks PACKAGE: the package's checks from the table (empty: no row).
vornakel_checks() {
  local pkg checks
  while read -r pkg checks; do
    [ "$pkg" = "$1" ] && echo "$checks" && return 0
  done <<<"$vornakel_package_table"
  return 0  # no row: empty, and no failure for the callers' set -e
}

# vornakel_find_missing PACKAGE...: fills vornakel_missing with the packages not
# present, and vornakel_missing_what with what was not found, one line each.
vornakel_find_missing() {
  vornakel_missing=()
  vornakel_missing_what=()
  local pkg checks check absent
  for pkg in "$@"; do
    checks="$(vornakel_checks "$pkg")"
    absent=""
    if [ -z "$checks" ]; then
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        absent="the package (not in dpkg's database)"
    else
      for check in $checks; do
        vornakel_has "$check" || absent+="$(vornakel_describe "$check"), "
      done
      absent="${absent%, }"
    fi
    if [ -n "$absent" ]; then
      vornakel_missing+=("$pkg")
      vornakel_missing_what+=("$(printf '  %-19s %s' "$pkg" "$absent")")
    fi
  done
}

# vornakel_apt_install [sudo] PACKAGE...: the lists brought up to date, then
# the packages installed without questions; an install of someone else's that
# holds dpkg's lock is waited for (15 minutes at most), not failed on.
vornakel_apt_install() {
  local as_root=()
  [ "$1" = sudo ] && as_root=(sudo -n) && shift
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
      install -y -q --no-install-recommends "$@"
}

# vornakel_need_packages PACKAGE...: silent when all are present; otherwise
# installs the missing ones through apt-get, or names them and fails.
vornakel_need_packages() {
  vornakel_find_missing "$@"
  [ ${#vornakel_missing[@]} -eq 0 ] && return 0
  local me="$vornakel_me" sudo=""
  if ! command -v apt-get >/dev/null 2>&1; then
    {
      echo "$me: missing, and there is no apt-get here to install it (Debian's package names):"
      printf '%s\n' "${vornakel_missing_what[@]}"
      echo "$me: install these with this system's own packages, then run it again."
    } >&2
    return 1
  fi
  # Not root: through sudo, never waiting unseen for a password. A sudo that
  # needs one asks for it first, said in a line, where there is a terminal to
  # ask on; without one, or when it is refused, what is missing is named.
  if [ "$(id -u)" -ne 0 ]; then
    local why=""
    if ! command -v sudo >/dev/null 2>&1; then
      why="this user is not root and has no sudo to install it"
    elif ! sudo -n true 2>/dev/null; then
      if { : </dev/tty; } 2>/dev/null; then
        echo "$me: installing what is missing needs root: sudo asks for $(id -un)'s password" >&2
        sudo -v </dev/tty || why="sudo was refused"
      else
        why="this user is not root, and sudo needs a password that no terminal is here to ask"
      fi
    fi
    if [ -n "$why" ]; then
      {
        echo "$me: missing, and $why:"
        printf '%s\n' "${vornakel_missing_what[@]}"
        echo "$me: as root: apt-get install ${vornakel_missing[*]}"
      } >&2
      return 1
    fi
    sudo="sudo"
  fi
  # On standard error, all of it: a script's own output (scripts/package's
  # path of the .deb) stays what its callers read.
  {
    echo "$me: missing here:"
    printf '%s\n' "${vornakel_missing_what[@]}"
  } >&2
  # sudo's question for the password on a line of its own, after one that says
  # why; the steps below then run on the time sudo gives before it asks again.
  if [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
    echo "$me: apt-get must run as root to install them: sudo asks for your password" >&2
    if ! sudo -v -p "[sudo] password for %p: "; then
      echo "$me: sudo gave no root; nothing was installed" >&2
      return 1
    fi
  fi
  # apt's own output in place as it goes, and whole when it fails.
  local log
  log="$(mktemp)"
  vornakel_step "$log" "installing through apt-get: ${vornakel_missing[*]}" \
    vornakel_apt_install ${sudo:+"$sudo"} "${vornakel_missing[@]}" >&2 || return 1
  rm -f "$log"
  vornakel_find_missing "$@"
  [ ${#vornakel_missing[@]} -eq 0 ] && return 0
  {
    echo "$me: still missing after apt-get install:"
    printf '%s\n' "${vornakel_missing_what[@]}"
  } >&2
  return 1
}
