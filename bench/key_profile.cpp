/*
 * Runs the game under callgrind on a pseudo-terminal and subtracts an idle stretch from an equally
 * long stretch with keys, so that work driven by time alone largely cancels out. The order
 * matters: the counts are zeroed once play has begun, then dumped after each stretch, and the two
 * dumps are parsed for the printed figures.
 */
#include "key_profile.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pty_child.h"

namespace vornakel::bench {

namespace {

// The instructions a callgrind dump counted, from its summary line.
long long summary_of(const std::string& dump) {
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("summary:", 0) == 0) return std::stoll(line.substr(8));
  return -1;
}

// The calls to malloc that a callgrind dump counted: what the game allocated.
long long malloc_calls(const std::string& dump) {
  std::ifstream in(dump);
  long long calls = 0;
  bool to_malloc = false;
  for (std::string line; std::getline(in, line);) {
    // In a dump the calls= line comes right after the cfn= line naming the function called, so the
    // flag holds for one line only. The number parsed is the call count; stoll stops at the space
    // before the position.
    if (to_malloc && line.rfind("calls=", 0) == 0) calls += std::stoll(line.substr(6));
    to_malloc = line == "cfn=malloc";
  }
  return calls;
}

// A failed command is reported but does not stop the profile; a dump that was never written then
// shows as -1 instructions.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

bool report_key_profile(int keys) {
  if (access("/usr/bin/valgrind", X_OK) != 0) {
    std::fprintf(stderr, "The profile needs valgrind (Debian: apt-get install valgrind)\n");
    return false;
  }
  const std::string out = "/tmp/vornakel-bench-callgrind." + std::to_string(getpid());
  // Uncompressed names keep each function's name written in full, which the exact match on
  // cfn=malloc relies on.
  std::vector<std::string> command = {"/usr/bin/valgrind", "-q",
                                      "--tool=callgrind",  "--compress-strings=no",
                                      "--compress-pos=no", "--callgrind-out-file=" + out};
  for (const std::string& word : game_command()) command.push_back(word);
  PtyChild game(command);
  if (!start_play(game)) return false;
  game.drain(1000);
  const std::string control =
      "callgrind_control " + std::to_string(game.pid()) + " >/dev/null 2>&1";
  const double seconds = keys / 9.0;
  // Drops the counts of start-up and the prompts, so that the first dump covers the typing alone.
  run(control + " -z");
  game.type_paced({"\x1b[D", "\x1b[C"}, 9, seconds);
  run("callgrind_control -d keys " + std::to_string(game.pid()) + " >/dev/null 2>&1");
  // With no keys this only reads the output for the same time, 10 s for 90 keys.
  game.type_paced({}, 1, seconds);
  run("callgrind_control -d idle " + std::to_string(game.pid()) + " >/dev/null 2>&1");
  const long long with_keys = summary_of(out + ".1");
  const long long without = summary_of(out + ".2");
  std::printf("Instructions (callgrind, user space), %d keys at 9 a second over %.1f s\n", keys,
              seconds);
  std::printf("  %-40s %lld\n", "with the keys", with_keys);
  std::printf("  %-40s %lld\n", "as long without keys", without);
  std::printf("  %-40s %.0f\n", "one key", static_cast<double>(with_keys - without) / keys);
  std::printf("  %-40s %lld with the keys, %lld without\n", "calls to malloc",
              malloc_calls(out + ".1"), malloc_calls(out + ".2"));
  std::printf("Costliest functions with the keys (each with what it calls):\n");
  // The command below writes to the same stdout from another process, so the buffered lines must
  // go out first to keep their place.
  std::fflush(stdout);
  run("callgrind_annotate --inclusive=yes --auto=no --threshold=98 " + out +
      ".1 | grep -v '^-' | sed -n '/file:function/,$p' | sed 1d | cut -c1-150 | head -45");
  for (const char* part : {"", ".1", ".2"}) std::remove((out + part).c_str());
  return true;
}

}  // namespace vornakel::bench
