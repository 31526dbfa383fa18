// The vornakel program: the game on the terminal it is started in. It needs a
// terminal on both standard input and standard output; anything else is said
// in one line and nothing is touched.
#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "console/terminal_console.h"
#include "game/game_loop.h"

int main() {
  if (!isatty(STDIN_FILENO)) {
    std::fputs("vornakel: de standaardinvoer is geen terminal; start het spel in een terminal\n",
               stderr);
    return 1;
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("vornakel: de standaarduitvoer is geen terminal; start het spel in een terminal\n",
               stderr);
    return 1;
  }
  vornakel::TerminalConsole terminal;
  if (!terminal.open(STDIN_FILENO, STDOUT_FILENO)) {
    std::fprintf(stderr, "vornakel: %s\n", terminal.failure().c_str());
    return 1;
  }
  vornakel::set_console_backend(&terminal);
  vornakel::game_main();
  vornakel::set_console_backend(nullptr);
  terminal.close();
  return 0;
}
