// Records one game's result in the score table of a given directory, as the
// game does at a game's end; the score table suites start it as a child process.
//
//   score_recorder DIR NAME SCORE [--hold-ms N] [--file-size-limit BYTES]
//                  [--ignore-xfsz] [--drop-root]
//
// --hold-ms keeps the table open (and locked) for N ms between load and record,
// so that concurrent recorders overlap. --file-size-limit makes every write past
// BYTES fail: the process is killed by SIGXFSZ in the middle of its save, or,
// with --ignore-xfsz, the write fails and the process goes on. --drop-root runs
// as user nobody, so that a read-only directory is read-only even for root.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scores/score_table.h"

int main(int argc, char** argv) {
  using namespace vornakel;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR NAME SCORE [options]\n", argv[0]);
    return 2;
  }
  long hold_ms = 0;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--hold-ms" && i + 1 < argc) {
      hold_ms = std::atol(argv[++i]);
    } else if (option == "--file-size-limit" && i + 1 < argc) {
      const rlim_t limit = static_cast<rlim_t>(std::atol(argv[++i]));
      const rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
    } else if (option == "--ignore-xfsz") {
      signal(SIGXFSZ, SIG_IGN);
    } else if (option == "--drop-root") {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
      prctl(PR_SET_DUMPABLE, 1);  // lets the leak checker of a sanitizer build look in
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (chdir(argv[1]) != 0) return 3;
  char player_name[256] = {};
  std::snprintf(player_name, sizeof player_name, "%s", argv[2]);
  const auto points = static_cast<std::int32_t>(std::atol(argv[3]));

  if (hold_ms > 0) {
    score_table_open("vornakel");
    usleep(static_cast<useconds_t>(hold_ms * 1000));
    score_table_record(player_name, points);
    score_table_close();
  } else {
    show_score_table(player_name, points);
  }
  return 0;
}
