#pragma once
// A replay checked by playing it again, in a child process that can do nothing
// but that: the checker program (vornakel-check) reads the replay on its
// standard input, shuts itself in (no files, no network, limits on time and
// memory), plays it by the game's own rules as --controleer does, and writes
// how it went on its standard output. The server waits for it with a deadline.

#include <cstdint>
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
};

// The limits a check runs under.
struct CheckLimits {
  int cpu_seconds = 5;                      // processor time, then the kernel ends it
  int wall_ms = 10000;                      // real time, then the server ends it
  std::uint64_t memory_bytes = 256u << 20;  // address space
};

// Runs the checker program at `program` for every check.
class ChildChecker : public ReplayChecker {
 public:
  // Writing to a checker that has ended is an error to see, not a signal that
  // ends the process: SIGPIPE is ignored from here on.
  ChildChecker(std::string program, CheckLimits limits);
  CheckVerdict check(const std::vector<std::uint8_t>& replay) override;
  const CheckLimits& limits() const { return limits_; }

 private:
  std::string program_;
  CheckLimits limits_;
};

// The checker program's own part: shuts the process in, reads the replay from
// standard input, plays it and writes the verdict line. Answers the exit status.
int run_checker(const CheckLimits& limits);

// The verdict line the checker writes, and its reading; false for anything else.
std::string verdict_line(bool by_itself, std::int32_t score, bool as_recorded);
bool read_verdict_line(const std::string& line, CheckVerdict& verdict);

}  // namespace vornakel
