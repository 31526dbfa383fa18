# Sourced by the play and test scripts: makes sure the Debian packages that the
# build needs are installed, installing what is missing (as root, or via sudo).

vornakel_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing the packages the build needs: ${missing[*]}" >&2
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "These packages are missing and this user cannot install them: ${missing[*]}" >&2
      return 1
    fi
  fi
  $sudo apt-get update -q >&2 &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
      "${missing[@]}" >&2
}

# What building and playing the game needs.
vornakel_play_packages=(cmake ninja-build g++ pkgconf libncurses-dev libasound2-dev)
# What the test suites, benchmarks and fuzzers need on top of it.
vornakel_test_packages=("${vornakel_play_packages[@]}" libgtest-dev libgmock-dev
  libbenchmark-dev tmux clang clang-format libclang-rt-14-dev ncurses-term libvterm-dev)
