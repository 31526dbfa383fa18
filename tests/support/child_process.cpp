/*
 * Starts a program in a forked child and gathers its output, errors, terminal text and way of
 * ending into one result. The parent makes the pipes and, if asked, a pseudo-terminal; the child
 * puts them on its standard descriptors and executes the program. The parent then polls until both
 * pipes end or the time limit passes, and only after that reaps the child, drains the terminal and
 * compares its modes.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace vornakel {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what `fd` has into `text`; false at its end (or an error).
bool take(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  // An interrupted read counts as still open, so the caller polls again instead of losing the
  // rest.
  return n > 0 || (n < 0 && errno == EINTR);
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

// In the child: its input, output and environment, then the program.
[[noreturn]] void become(const ChildRun& run, int in_fd, int out_fd, int err_fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the test's end is its end
  ::dup2(in_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(run.errors_to_output ? out_fd : err_fd, STDERR_FILENO);
  // The descriptors from openpty carry no close-on-exec flag, so they would otherwise reach the
  // program.
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  for (const auto& [name, value] : run.env) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::vector<char*> argv;
  for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

// A failed setup returns the defaults, status -1 and signal 0; a program that cannot be executed
// gives status 127.
ChildResult run_child(const ChildRun& run) {
  ChildResult result;
  int master = -1;
  int in_fd = -1;
  termios before{};
  if (run.terminal_input) {
    if (::openpty(&master, &in_fd, nullptr, nullptr, nullptr) != 0) return result;
    ::tcgetattr(in_fd, &before);
  } else {
    in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  int out[2];
  int err[2];
  if (run.args.empty() || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return result;
  const pid_t pid = ::fork();
  if (pid == 0) become(run, in_fd, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);

  // Output, errors and the terminal read side by side until both pipes end.
  const Clock::time_point end = Clock::now() + run.limit;
  bool out_open = true, err_open = true;
  while (pid > 0 && (out_open || err_open)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      result.over_limit = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll skips a negative descriptor and clears its revents, so an ended pipe or an absent
    // terminal drops out.
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {master, POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    // Any event leads to a read, since a hangup may come without POLLIN and only the read's 0
    // marks the end.
    if (fds[0].revents != 0) out_open = take(out[0], result.out);
    if (fds[1].revents != 0) err_open = take(err[0], result.err);
    if (fds[2].revents & POLLIN) take(master, result.terminal);
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  if (run.terminal_input) {
    // Whatever it wrote last to the terminal waits on the other side.
    pollfd p{master, POLLIN, 0};
    // Stops after 50 ms of silence; in_fd is still open here, which keeps the terminal alive for
    // the mode check below.
    while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0 && take(master, result.terminal)) {
    }
    termios after{};
    ::tcgetattr(in_fd, &after);
    result.modes_kept = same_modes(before, after);
    ::close(master);
  }
  ::close(in_fd);
  return result;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace vornakel
