#include "server/replay_check.h"

#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/replay_play.h"
#include "console/replay/replay_format.h"

extern char** environ;

namespace vornakel {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;  // its shadow memory needs an unlimited address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// The limits the kernel keeps: processor time, address space, no file
// written, no process made, no descriptor opened beyond the three.
bool set_limits(const CheckLimits& limits) {
  const auto limit = [](int resource, rlim_t value) {
    const rlimit r{value, value};
    return setrlimit(resource, &r) == 0;
  };
  bool ok = limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpu_seconds)) && limit(RLIMIT_FSIZE, 0) &&
            limit(RLIMIT_NPROC, 0) && limit(RLIMIT_NOFILE, 3) && limit(RLIMIT_CORE, 0);
  if (!address_sanitizer) ok = ok && limit(RLIMIT_AS, static_cast<rlim_t>(limits.memory_bytes));
  return ok;
}

// After this only memory, the clock and writing the answer are allowed; any
// other call (open, socket, exec, ...) ends the process.
bool shut_in() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (ctx == nullptr) return false;
  bool ok = true;
  for (const int call : {SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
                         SCMP_SYS(exit_group), SCMP_SYS(exit), SCMP_SYS(rt_sigreturn),
                         SCMP_SYS(futex), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday)})
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
  // Memory, but never executable; writing the answer on standard output only.
  // (The argument tests spelt out: the library's macros are C's compound literals.)
  const scmp_arg_cmp no_exec{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0};
  const scmp_arg_cmp to_stdout{0, SCMP_CMP_EQ, STDOUT_FILENO, 0};
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1, no_exec) == 0;
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1, no_exec) == 0;
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, to_stdout) == 0;
  // The sanitizers' runtime tests memory through a pipe of its own and
  // puts its signal stack away at the end.
  if (address_sanitizer)
    for (const int call :
         {SCMP_SYS(pipe2), SCMP_SYS(read), SCMP_SYS(close), SCMP_SYS(write), SCMP_SYS(sigaltstack),
          SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(sched_yield)})
      ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
  ok = ok && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

// Writes all of `text` to `fd`.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string verdict_line(bool by_itself, std::int32_t score, bool as_recorded) {
  return std::string("uitslag ") + (by_itself ? "1 " : "0 ") + std::to_string(score) +
         (as_recorded ? " 1\n" : " 0\n");
}

bool read_verdict_line(const std::string& line, CheckVerdict& verdict) {
  int by_itself = 0;
  long score = 0;
  int as_recorded = 0;
  char end = 0;
  if (std::sscanf(line.c_str(), "uitslag %d %ld %d%c", &by_itself, &score, &as_recorded, &end) !=
          4 ||
      end != '\n' || line.find('\n') + 1 != line.size() || line.size() > 40 ||
      (by_itself != 0 && by_itself != 1) || (as_recorded != 0 && as_recorded != 1) || score < 0 ||
      score > 0x7FFFFFFF)
    return false;
  verdict.by_itself = by_itself == 1;
  verdict.score = static_cast<std::int32_t>(score);
  verdict.as_recorded = as_recorded == 1;
  verdict.ran = true;
  return true;
}

int run_checker(const CheckLimits& limits) {
  // Nothing but the three standard descriptors, and the limits, before the
  // replay is read.
  close_range(3, ~0u, 0);
  if (!set_limits(limits)) return 3;
  std::vector<std::uint8_t> bytes(replay_max_file_size + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(STDIN_FILENO, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  ::close(STDIN_FILENO);
  ::close(STDERR_FILENO);
  // The replay is read into memory before the process is shut in.
  LoadedReplay replay;
  std::string why;
  const bool loaded = load_replay_bytes(std::move(bytes), replay, why);
  if (!shut_in()) return 3;
  if (!loaded) return 4;
  const ReplayOutcome outcome = check_replay(replay);
  const std::string line = verdict_line(outcome.by_itself, outcome.score, outcome.as_recorded);
  // No exit handlers: the process ends as soon as it has answered.
  _exit(write_all(STDOUT_FILENO, line.data(), line.size()) ? 0 : 3);
}

ChildChecker::ChildChecker(std::string program, CheckLimits limits)
    : program_(std::move(program)), limits_(limits) {
  ::signal(SIGPIPE, SIG_IGN);
}

CheckVerdict ChildChecker::check(const std::vector<std::uint8_t>& replay) {
  CheckVerdict verdict;
  verdict.failure = "de opname kon niet gecontroleerd worden";
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return verdict;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return verdict;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  const std::string cpu = std::to_string(limits_.cpu_seconds);
  const std::string memory = std::to_string(limits_.memory_bytes);
  char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>("--cpu"),
                  const_cast<char*>(cpu.c_str()),      const_cast<char*>("--geheugen"),
                  const_cast<char*>(memory.c_str()),   nullptr};
  char* no_environment[] = {nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, no_environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return verdict;
  }
  // The replay in, the answer out, both within the deadline; a child that
  // does not answer in time is ended.
  const long long deadline = now_ms() + limits_.wall_ms;
  fcntl(to_child[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  std::string answer;
  int in_fd = to_child[1];
  bool late = false;
  for (;;) {
    if (in_fd >= 0 && sent == replay.size()) {
      ::close(in_fd);
      in_fd = -1;
    }
    pollfd fds[2] = {{from_child[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    const long long left = deadline - now_ms();
    if (left <= 0) {
      late = true;
      break;
    }
    const int n = ::poll(fds, in_fd >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t w = ::write(in_fd, replay.data() + sent, replay.size() - sent);
      if (w > 0)
        sent += static_cast<std::size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR)
        sent = replay.size();  // it stopped reading
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[64];
      const ssize_t r = ::read(from_child[0], buffer, sizeof buffer);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      if (answer.size() < 64) answer.append(buffer, static_cast<std::size_t>(r));
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(from_child[0]);
  if (late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) {
    verdict.failure = "de controle duurde te lang";
    return verdict;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    verdict.failure = "de controle duurde te lang";
    return verdict;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read_verdict_line(answer, verdict)) {
    verdict.ran = false;
    return verdict;
  }
  verdict.failure.clear();
  return verdict;
}

}  // namespace vornakel
