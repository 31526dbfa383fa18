// The least a program that waits as the game waits costs here, the yardstick
// of the game's wake-ups: raw mode, the game's first prompt, then waits with a
// timeout (ppoll on the terminal and a pipe, as the game watches its signals'
// pipe), each ended either by the timeout, when a frame as long as a fall
// step's (40 bytes) is written at once, or by a key, which is read and echoed.
// Built, as the raw-echo program, to map the C library alone. The interval in
// milliseconds is the argument (357 unless given: 2.8 a second, the game's
// wake-ups while a piece falls at the lowest level).
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const long interval_ms = argc > 1 ? std::atol(argv[1]) : 357;
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  cfmakeraw(&modes);
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  if (write(STDOUT_FILENO, "Wat is uw naam >", 16) < 0) return 1;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 1;
  constexpr char frame[] = "\x1b[5;37H\x1b[40m      \n\x1b[4D\x1b[103m     \x1b[2A\b\b";
  static_assert(sizeof frame - 1 == 40);
  const long long interval_ns = interval_ms * 1'000'000LL;
  long long due_ns = now_ns() + interval_ns;
  for (;;) {
    // Keys do not put the next frame off: it is due at its time, as a fall step is.
    const long long left = std::max(due_ns - now_ns(), 0LL);
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                           static_cast<long>(left % 1'000'000'000)};
    pollfd fds[2] = {{pipe_fds[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int ready = ppoll(fds, 2, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return 1;
    if (ready == 0) {
      if (write(STDOUT_FILENO, frame, sizeof frame - 1) < 0) return 1;
      due_ns += interval_ns;
      continue;
    }
    char bytes[64];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0 || write(STDOUT_FILENO, bytes, static_cast<std::size_t>(n)) < 0) return 0;
  }
}
