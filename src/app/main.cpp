// The vornakel program: the game on the terminal it is started in. It needs a
// terminal on both standard input and standard output; anything else is said
// in one line and nothing is touched. The usage text, the version and the
// score table as text need no terminal.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/options.h"
#include "console/console.h"
#include "console/terminal/terminal_console.h"
#include "game/game_loop.h"
#include "scores/score_screen.h"

int main(int argc, char* argv[]) {
  vornakel::Options options;
  std::string message;
  if (!vornakel::read_options(argc, argv, options, message)) {
    std::fprintf(stderr, "vornakel: %s\n", message.c_str());
    return 2;
  }
  switch (options.action) {
    case vornakel::Action::help:
      std::fputs(vornakel::usage_text().c_str(), stdout);
      return 0;
    case vornakel::Action::version:
      std::printf("%s\n", vornakel::version_line().c_str());
      return 0;
    case vornakel::Action::scores: {
      std::string listing;
      if (!vornakel::score_table_listing(listing, message)) {
        std::fprintf(stderr, "vornakel: %s\n", message.c_str());
        return 1;
      }
      std::fputs(listing.c_str(), stdout);
      return 0;
    }
    case vornakel::Action::play:
      break;
  }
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
  vornakel::apply_options(options);
  vornakel::game_main(options.first_level);
  vornakel::set_console_backend(nullptr);
  terminal.close();
  return 0;
}
