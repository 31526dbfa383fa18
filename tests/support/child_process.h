#pragma once
// A program run to its end as a child of the test, as a user at a shell would
// start it: its arguments, changes to its environment, its standard input
// (empty, or a terminal of the test's own whose other side the test reads),
// its output and errors captured whole and side by side (a child that fills
// one pipe while the test waits on the other cannot hang). It is bounded in
// time: a child past its limit is killed and said to be, so a child that
// stops answering fails its test instead of holding the suite; and it dies
// with the test.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornakel {

struct ChildRun {
  std::vector<std::string> args;  // the program's path, then its arguments
  // Changes to the environment it gets: a name set to a value, or removed.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  bool terminal_input = false;     // standard input a pseudo-terminal, else empty
  bool errors_to_output = false;   // standard error into standard output (as 2>&1)
  std::chrono::seconds limit{60};  // far beyond what any program of the suites needs
};

struct ChildResult {
  int status = -1;          // the exit status; -1 when it did not exit by itself
  int signal = 0;           // the signal that ended it, 0 when none did
  bool over_limit = false;  // killed for running past its limit
  std::string out;          // standard output
  std::string err;          // standard error
  std::string terminal;     // what it wrote to the terminal on standard input
  bool modes_kept = false;  // that terminal's modes afterwards as before
};

// Runs `run` in the current directory and waits for its end.
ChildResult run_child(const ChildRun& run);

// The text's first line, without its newline.
std::string first_line(const std::string& text);

}  // namespace vornakel
