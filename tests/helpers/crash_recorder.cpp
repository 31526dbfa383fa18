// Records results into the score table of a directory one after another, each
// with its own open, record and close as a game's end does, until it is killed
// or has recorded COUNT of them. Before each one it writes a line "NAME POINTS"
// to standard output, unbuffered, so whoever kills it knows which save it may
// have been in the middle of. The crash-safety suite starts and kills it.
//
//   crash_recorder DIR SEED COUNT

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/memory/memory_console.h"
#include "scores/score_table.h"

int main(int argc, char** argv) {
  using namespace vornakel;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR SEED COUNT\n", argv[0]);
    return 2;
  }
  if (chdir(argv[1]) != 0) return 3;
  const unsigned long seed = std::strtoul(argv[2], nullptr, 10);
  const long count = std::atol(argv[3]);
  // An empty keyboard that never answers Escape, so a lock wait is never cut short.
  MemoryConsole console;
  console.set_escape_when_done(false);
  set_console_backend(&console);
  for (long k = 0; k < count; ++k) {
    // 30 players, so the table fills, rows are replaced and returning players rise.
    char name[score_name_size + 8];
    std::snprintf(name, sizeof name, "SPELER %lu", (seed * 7 + static_cast<unsigned long>(k)) % 30);
    const auto points = static_cast<std::int32_t>((seed * 1000003UL + k * 7919UL) % 5000);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %d\n", name, points);
    if (write(STDOUT_FILENO, line, static_cast<std::size_t>(n)) != n) return 4;
    score_table_open("vornakel");
    score_table_record(name, points);
    score_table_close();
  }
  return 0;
}
