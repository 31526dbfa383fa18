#include "server/replay_check.h"

#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// Reads all `size` bytes from `fd`; false at its end or an error.
bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Plays `bytes`, with the limits set and nothing open but standard output:
// the process shut in first, then the verdict line written. Never returns.
[[noreturn]] void play_shut_in(std::vector<std::uint8_t> bytes) {
  // The replay is in memory already; it is read (decoded) only once the
  // process is shut in, so a replay made to break the decoder finds nothing
  // it could reach.
  if (!shut_in()) _exit(3);
  LoadedReplay replay;
  std::string why;
  if (!load_replay_bytes(std::move(bytes), replay, why)) _exit(4);
  const ReplayOutcome outcome = check_replay(replay);
  const std::string line = verdict_line(outcome.by_itself, outcome.score, outcome.as_recorded);
  // No exit handlers: the process ends as soon as it has answered.
  _exit(write_all(STDOUT_FILENO, line.data(), line.size()) ? 0 : 3);
}

// Moves `size` bytes between the server and a waiting checker, through `fd`
// (non-blocking), by `deadline`: sends them when `sending`, else receives them.
// Answers 1 when done, 0 when the other end has gone, -1 when it was too late.
int transfer(int fd, std::uint8_t* data, std::size_t size, long long deadline, bool sending) {
  while (size > 0) {
    const ssize_t n = sending ? ::send(fd, data, size, MSG_NOSIGNAL) : ::recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return 0;
    const long long left = deadline - now_ms();
    if (left <= 0) return -1;
    pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return 0;
  }
  return 1;
}

// What a waiting checker answers for a replay: the child's wait status, then
// the size of what the child wrote (at most answer_most bytes kept).
struct ServedAnswer {
  std::int32_t status = 0;
  std::uint32_t size = 0;
};
constexpr std::uint32_t answer_most = 64;

// A replay (`request`: its size, then its bytes) sent to a waiting checker on
// `fd` and its answer taken, by `deadline`: 1 when answered, 0 when the
// checker has gone or answered nonsense, -1 when it was too late.
int exchange(int fd, std::vector<std::uint8_t>& request, ServedAnswer& head, std::string& answer,
             long long deadline) {
  int got = transfer(fd, request.data(), request.size(), deadline, true);
  if (got == 1)
    got = transfer(fd, reinterpret_cast<std::uint8_t*>(&head), sizeof head, deadline, false);
  if (got == 1 && head.size > answer_most) got = 0;
  if (got == 1) {
    answer.resize(head.size);
    got = transfer(fd, reinterpret_cast<std::uint8_t*>(answer.data()), answer.size(), deadline,
                   false);
  }
  return got;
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
  play_shut_in(std::move(bytes));
}

int serve_checks(const CheckLimits& limits) {
  // The socket (standard input and output) and standard error, nothing else.
  close_range(3, ~0u, 0);
  const pid_t self = ::getpid();
  for (;;) {
    std::uint32_t size = 0;
    // The server closing the socket ends the waiting.
    if (!read_all(STDIN_FILENO, &size, sizeof size)) return 0;
    if (size > replay_max_file_size) return 2;
    std::vector<std::uint8_t> bytes(size);
    if (!read_all(STDIN_FILENO, bytes.data(), size)) return 0;
    int answer_pipe[2];
    if (pipe2(answer_pipe, O_CLOEXEC) != 0) return 3;
    const pid_t pid = ::fork();
    if (pid < 0) return 3;
    if (pid == 0) {
      // The child ends with this process, which the server ends when a check
      // runs past its time.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != self) _exit(3);
      // Standard output, the answer's pipe, is all it keeps: as run_checker,
      // it has the limits set before it touches the replay.
      ::dup2(answer_pipe[1], STDOUT_FILENO);
      ::close(STDIN_FILENO);
      ::close(STDERR_FILENO);
      close_range(3, ~0u, 0);
      if (!set_limits(limits)) _exit(3);
      play_shut_in(std::move(bytes));
    }
    ::close(answer_pipe[1]);
    char answer[answer_most];
    ServedAnswer head;
    for (;;) {
      char buffer[256];
      const ssize_t n = ::read(answer_pipe[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::size_t keep =
          std::min<std::size_t>(static_cast<std::size_t>(n), answer_most - head.size);
      std::memcpy(answer + head.size, buffer, keep);
      head.size += static_cast<std::uint32_t>(keep);
    }
    ::close(answer_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    head.status = status;
    if (!write_all(STDOUT_FILENO, reinterpret_cast<const char*>(&head), sizeof head) ||
        !write_all(STDOUT_FILENO, answer, head.size))
      return 0;
  }
}

ChildChecker::ChildChecker(std::string program, CheckLimits limits)
    : program_(std::move(program)), limits_(limits) {
  ::signal(SIGPIPE, SIG_IGN);
}

ChildChecker::~ChildChecker() {
  for (Waiting& w : idle_) end_waiting(w);
}

void ChildChecker::prepare(int at_once) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (Waiting w; static_cast<int>(idle_.size()) < at_once && start_waiting(w);) idle_.push_back(w);
}

bool ChildChecker::start_waiting(Waiting& w) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  const std::string cpu = std::to_string(limits_.cpu_seconds);
  const std::string memory = std::to_string(limits_.memory_bytes);
  char* argv[] = {const_cast<char*>(program_.c_str()),
                  const_cast<char*>("--cpu"),
                  const_cast<char*>(cpu.c_str()),
                  const_cast<char*>("--geheugen"),
                  const_cast<char*>(memory.c_str()),
                  const_cast<char*>("--wachtend"),
                  nullptr};
  char* no_environment[] = {nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, no_environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return false;
  }
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  w.pid = pid;
  w.fd = ends[0];
  return true;
}

void ChildChecker::end_waiting(Waiting& w) {
  if (w.fd >= 0) ::close(w.fd);
  // Its child, if one is running, ends with it.
  if (w.pid > 0) {
    ::kill(w.pid, SIGKILL);
    while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  w = Waiting{};
}

CheckVerdict ChildChecker::check(const std::vector<std::uint8_t>& replay) {
  CheckVerdict verdict;
  verdict.failure = "de opname kon niet gecontroleerd worden";
  if (replay.size() > replay_max_file_size) return verdict;
  const long long deadline = now_ms() + limits_.wall_ms;
  Waiting w;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!idle_.empty()) {
      w = idle_.back();
      idle_.pop_back();
    }
  }
  const bool fresh = w.pid < 0;
  if (fresh && !start_waiting(w)) return verdict;
  // The replay in, its size first. A waiting checker that has ended since its
  // last check (killed, say) gives way to a new one, once.
  std::vector<std::uint8_t> request(sizeof(std::uint32_t) + replay.size());
  const auto size = static_cast<std::uint32_t>(replay.size());
  std::memcpy(request.data(), &size, sizeof size);
  if (!replay.empty()) std::memcpy(request.data() + sizeof size, replay.data(), replay.size());
  ServedAnswer head;
  std::string answer;
  int got = exchange(w.fd, request, head, answer, deadline);
  if (got == 0 && !fresh) {
    end_waiting(w);
    if (!start_waiting(w)) return verdict;
    got = exchange(w.fd, request, head, answer, deadline);
  }
  if (got != 1) {
    // A check that does not answer in time is ended with its checker.
    end_waiting(w);
    if (got < 0) verdict.failure = "de controle duurde te lang";
    return verdict;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    idle_.push_back(w);
  }
  const int status = head.status;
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
