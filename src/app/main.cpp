// The vornakel program: the game on the terminal it is started in. It needs a
// terminal on both standard input and standard output; anything else is said
// in one line and nothing is touched. The usage text, the version and the
// score table as text need no terminal.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/options.h"
#include "console/code_page.h"
#include "console/console.h"
#include "console/terminal/glyph_fallback.h"
#include "console/terminal/terminal_console.h"
#include "game/game_loop.h"
#include "scores/score_screen.h"

namespace {

// A name's byte in a UTF-8 locale: the code page's glyph, as the game's table
// shows it (0 and 255 a plain blank). Never a control character: codes 1 to 31
// and 127 are the console's pictures.
std::string utf8_glyph(std::uint8_t code) {
  return code == 0 || code == 0xFF ? std::string(" ") : vornakel::cp437_to_utf8(code);
}

// A name's byte in any other locale: its plain ASCII stand-in.
std::string ascii_glyph(std::uint8_t code) {
  return std::string(1, vornakel::fallback_ascii(code));
}

// The names' glyphs for the locale the environment names.
vornakel::NameGlyph glyphs_for_locale() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? utf8_glyph : ascii_glyph;
}

}  // namespace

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
      if (!vornakel::score_table_listing(listing, message, glyphs_for_locale())) {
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
