// Records one game's result in the score table of a given directory, as the
// game does at a game's end; the score table suites start it as a child process.
//
//   score_recorder DIR NAME SCORE [--hold-ms N] [--file-size-limit BYTES]
//                  [--xfsz-handler] [--drop-root] [--user UID:GID[:GROUP,...]]
//                  [--start-at MS] [--report]
//
// --hold-ms keeps the table open (and locked) for N ms between load and record,
// so that concurrent recorders overlap. --file-size-limit makes every write past
// BYTES fail, as `ulimit -f` does (the kernel sends SIGXFSZ, whose default
// action ends the process). --xfsz-handler installs a handler of the program's
// own for SIGXFSZ, as the terminal backend does, and ends with status 4 when it
// was run or is no longer installed after the save. --drop-root runs
// as user nobody, so that a read-only directory is read-only even for root.
// --user runs as that user (groups by number), --start-at waits until that
// time (milliseconds since the epoch) so that several recorders finish at the
// same moment, and --report prints "FAULT WAY" (the numbers of ScoreFault and
// ScoreSaveWay) when done. The keyboard stays empty, so a lock wait runs to its end.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/memory/memory_console.h"
#include "scores/score_screen.h"
#include "scores/score_table.h"
#include "support/run_as.h"

namespace {

// "UID:GID" or "UID:GID:G1,G2,..."
bool parse_user(const char* text, vornakel::TestUser& user) {
  char* end = nullptr;
  user.uid = static_cast<uid_t>(std::strtoul(text, &end, 10));
  if (*end != ':') return false;
  user.gid = static_cast<gid_t>(std::strtoul(end + 1, &end, 10));
  while (*end == ':' || *end == ',')
    user.groups.push_back(static_cast<gid_t>(std::strtoul(end + 1, &end, 10)));
  return *end == '\0';
}

volatile sig_atomic_t xfsz_handled = 0;
void on_xfsz(int) { xfsz_handled = 1; }

// True when SIGXFSZ still has on_xfsz as its handler and it never ran.
bool xfsz_handler_kept() {
  struct sigaction now {};
  return sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == on_xfsz && xfsz_handled == 0;
}

void sleep_until_epoch_ms(long long at_ms) {
  timespec at{static_cast<time_t>(at_ms / 1000), static_cast<long>(at_ms % 1000) * 1000000};
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vornakel;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR NAME SCORE [options]\n", argv[0]);
    return 2;
  }
  long hold_ms = 0;
  long long start_at_ms = 0;
  bool report = false;
  bool xfsz_handler = false;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--hold-ms" && i + 1 < argc) {
      hold_ms = std::atol(argv[++i]);
    } else if (option == "--file-size-limit" && i + 1 < argc) {
      const rlim_t limit = static_cast<rlim_t>(std::atol(argv[++i]));
      const rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
    } else if (option == "--xfsz-handler") {
      struct sigaction action {};
      action.sa_handler = on_xfsz;
      sigemptyset(&action.sa_mask);
      if (sigaction(SIGXFSZ, &action, nullptr) != 0) return 3;
      xfsz_handler = true;
    } else if (option == "--drop-root") {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
      prctl(PR_SET_DUMPABLE, 1);  // lets the leak checker of a sanitizer build look in
    } else if (option == "--user" && i + 1 < argc) {
      TestUser user;
      if (!parse_user(argv[++i], user) || !become_user(user)) return 3;
    } else if (option == "--start-at" && i + 1 < argc) {
      start_at_ms = std::atoll(argv[++i]);
    } else if (option == "--report") {
      report = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (chdir(argv[1]) != 0) return 3;
  char player_name[256] = {};
  std::snprintf(player_name, sizeof player_name, "%s", argv[2]);
  const auto points = static_cast<std::int32_t>(std::atol(argv[3]));
  MemoryConsole console;
  console.set_escape_when_done(false);
  set_console_backend(&console);
  if (start_at_ms > 0) sleep_until_epoch_ms(start_at_ms);

  if (hold_ms > 0) {
    score_table_open("vornakel");
    usleep(static_cast<useconds_t>(hold_ms * 1000));
    score_table_record(player_name, points);
    score_table_close();
  } else {
    show_score_table(player_name, points);
  }
  if (report)
    std::printf("%d %d\n", static_cast<int>(score_table_fault()),
                static_cast<int>(score_file_save_way()));
  set_console_backend(nullptr);
  return xfsz_handler && !xfsz_handler_kept() ? 4 : 0;
}
