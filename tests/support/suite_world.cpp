#include "support/suite_world.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace vornakel {

namespace {

// The guard's process name. The guard of a suite that a test starts (a suite
// that runs itself anew) carries the outer suite's mark too; the outer guard
// leaves it alone, as it ends by itself once its own suite has ended.
constexpr const char* guard_name = "vornakel-guard";

std::string suite_root;  // the folder of the suite's world, /tmp/vornakel-suite-XXXXXX
std::string home;        // suite_root/home

[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "the suite's world: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// The whole environment of process `pid` as it was started, "" when it cannot
// be read (another user's process, a zombie, a process that has gone).
std::string environment_of(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/environ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[8192];
  for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The process name of process `pid` (its "comm"), "" when it cannot be read.
std::string name_of(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/comm";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  std::string name(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Kills every process whose environment holds `entry` ("NAME=token") with
// SIGKILL, other guards aside; the number it found.
int kill_marked(const std::string& entry) {
  const std::string wanted = std::string(1, '\0') + entry + std::string(1, '\0');
  int found = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid == ::getpid()) continue;
    const std::string env = std::string(1, '\0') + environment_of(e->d_name);
    if (env.find(wanted) == std::string::npos || name_of(e->d_name) == guard_name) continue;
    ++found;
    ::kill(pid, SIGKILL);
  }
  ::closedir(proc);
  return found;
}

// The guard's life: waits for the suite (`suite_fd`, a pidfd, or `suite` by
// number where there is none) to end, then kills what it left and removes its
// world. Killing a server can start nothing new, but a shell loop may fork
// between two looks, so it looks again until a look finds nothing.
[[noreturn]] void guard(pid_t suite, int suite_fd, const std::string& entry) {
  if (suite_fd >= 0) {
    pollfd p{suite_fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  } else {
    while (::kill(suite, 0) == 0 || errno == EPERM) ::usleep(100 * 1000);
  }
  for (int look = 0; look < 500 && kill_marked(entry) > 0; ++look) ::usleep(10 * 1000);
  remove_tree(suite_root);
  ::_exit(0);
}

// Starts the guard as a process of its own: in a session of its own (Ctrl+C
// at the terminal does not reach it) and no child of the suite (so a runner
// that kills the suite's children on a timeout does not kill it too), with
// nothing of the suite's open (a runner that reads the suite's output until
// its end does not wait for it).
void start_guard(const std::string& entry) {
  const pid_t suite = ::getpid();
  const int suite_fd = static_cast<int>(::syscall(SYS_pidfd_open, suite, 0));
  const pid_t middle = ::fork();
  if (middle < 0) give_up("fork");
  if (middle == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    ::prctl(PR_SET_NAME, guard_name);
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
      std::signal(sig, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != suite_fd) ::close(fd);
    guard(suite, suite_fd, entry);
  }
  int status = 0;
  ::waitpid(middle, &status, 0);
  if (suite_fd >= 0) ::close(suite_fd);
}

void set(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) give_up(name);
}

void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) give_up(path.c_str());
}

}  // namespace

void enter_suite_world() {
  char templ[] = "/tmp/vornakel-suite-XXXXXX";
  if (::mkdtemp(templ) == nullptr) give_up("mkdtemp");
  suite_root = templ;
  // Other users that a test plays as may pass through it to their folders.
  ::chmod(suite_root.c_str(), 0755);
  home = suite_root + "/home";
  make_dir(home);
  for (const char* below : {"/.local", "/.local/state", "/.config", "/.cache", "/tmux"})
    make_dir(home + below);
  set("HOME", home);
  set("XDG_STATE_HOME", home + "/.local/state");
  set("XDG_DATA_HOME", home + "/.local/share");
  set("XDG_CONFIG_HOME", home + "/.config");
  set("XDG_CACHE_HOME", home + "/.cache");
  set("TMUX_TMPDIR", home + "/tmux");
  // The player's own settings do not reach the games a test starts: a test
  // that wants one sets it.
  for (const char* name : {"VORNAKEL_TOP", "VORNAKEL_OPNAME", "VORNAKEL_MUIS", "VORNAKEL_GELUID",
                           "TMUX", "TMUX_PANE", "STY"})
    ::unsetenv(name);

  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string token = std::to_string(::getpid()) + "." + std::to_string(now.tv_sec) + "." +
                            std::to_string(now.tv_nsec);
  set(suite_run_variable, token);
  start_guard(std::string(suite_run_variable) + "=" + token);
}

const std::string& suite_home() { return home; }

}  // namespace vornakel
