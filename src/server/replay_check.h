#pragma once
// A replay checked by playing it again, in a child process that can do nothing
// but that: the checker program (vornakel-check) reads the replay, shuts
// itself in (no files, no network, limits on time and memory), plays it by the
// game's own rules as --controleer does, and writes how it went. The server
// keeps a few checkers started and waiting; each forks a fresh child for every
// replay, so a check costs a fork rather than a program's start. The server
// waits for it with a deadline.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vornakel {

// How a replay went when played again.
struct CheckVerdict {
  bool ran = false;          // the checker played it to its end and said so
  std::string failure;       // when it did not: why, in Dutch
  bool by_itself = false;    // the game ended by itself
  std::int32_t score = 0;    // the score it reached
  bool as_recorded = false;  // every event came where it was recorded
};

// Checks replays, one call at a time per caller; callers may call at once.
class ReplayChecker {
 public:
  virtual ~ReplayChecker() = default;
  virtual CheckVerdict check(const std::vector<std::uint8_t>& replay) = 0;
  // Makes ready for `at_once` checks at once, so the first ones wait for
  // nothing (by default there is nothing to make ready).
  virtual void prepare(int at_once) { (void)at_once; }
};

// The limits a check runs under.
struct CheckLimits {
  int cpu_seconds = 5;                      // processor time, then the kernel ends it
  int wall_ms = 10000;                      // real time, then the server ends it
  std::uint64_t memory_bytes = 256u << 20;  // address space
};

// Checks with the checker program at `program`: as many of them started and
// waiting as there were checks at once, each check in a child of its own.
class ChildChecker : public ReplayChecker {
 public:
  // Writing to a checker that has ended is an error to see, not a signal that
  // ends the process: SIGPIPE is ignored from here on.
  ChildChecker(std::string program, CheckLimits limits);
  // Ends the waiting checkers (no check may be running).
  ~ChildChecker() override;
  ChildChecker(const ChildChecker&) = delete;
  ChildChecker& operator=(const ChildChecker&) = delete;
  CheckVerdict check(const std::vector<std::uint8_t>& replay) override;
  // Starts checkers until `at_once` are waiting.
  void prepare(int at_once) override;
  const CheckLimits& limits() const { return limits_; }

  // A checker program started and waiting for replays.
  struct Waiting {
    pid_t pid = -1;
    int fd = -1;  // our end of the socket it reads replays from
  };

 private:
  bool start_waiting(Waiting& w);
  static void end_waiting(Waiting& w);

  std::string program_;
  CheckLimits limits_;
  std::mutex mutex_;           // guards idle_
  std::vector<Waiting> idle_;  // started, no check running
};

// The checker program's own part, for one replay: shuts the process in, reads
// the replay from standard input, plays it and writes the verdict line.
// Answers the exit status.
int run_checker(const CheckLimits& limits);
// The checker program waiting for replays on its standard input, a socket:
// each one (its size in 4 bytes, then its bytes) is played in a child of its
// own, shut in as run_checker is, and answered with the child's wait status (4
// bytes), the size of what it wrote (4 bytes) and that. Ends at the socket's end.
int serve_checks(const CheckLimits& limits);

// The verdict line the checker writes, and its reading; false for anything else.
std::string verdict_line(bool by_itself, std::int32_t score, bool as_recorded);
bool read_verdict_line(const std::string& line, CheckVerdict& verdict);

}  // namespace vornakel
