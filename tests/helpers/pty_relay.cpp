// Runs a program on a pseudo-terminal of its own, the size of the terminal
// this helper writes to, and stands between the two: what the program writes
// goes to that terminal unchanged (its line discipline set raw, so no byte is
// altered on the way), and the bytes written into the file KEYS (a FIFO) are
// what the program reads as typed. So a test can type into a program shown in
// a real terminal window that it has no other way to type into. It ends when
// the program does, with the program's status.
//
//   pty_relay KEYS PROGRAM [ARGUMENTS...]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Writes all of `n` bytes, or gives up when the other side has gone.
bool write_all(int fd, const char* bytes, ssize_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, bytes, static_cast<std::size_t>(n));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    n -= done;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s KEYS PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  winsize size{25, 80, 0, 0};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  termios outer{};
  if (tcgetattr(STDOUT_FILENO, &outer) == 0) {
    termios raw = outer;
    cfmakeraw(&raw);
    tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
  }
  // Opened for reading and writing, so that it never reads an end when a
  // writer closes it, and the open does not wait for the test's side.
  const int keys = open(argv[1], O_RDWR | O_CLOEXEC);
  if (keys < 0) {
    std::perror(argv[1]);
    return 3;
  }
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return 4;
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{master, POLLIN, 0}, {keys, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program has closed its terminal
      if (!write_all(STDOUT_FILENO, buffer, n)) break;
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(keys, buffer, sizeof buffer);
      if (n > 0 && !write_all(master, buffer, n)) break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  tcsetattr(STDOUT_FILENO, TCSANOW, &outer);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
