#pragma once
// The world's verdict on a sent game and where the game shows it: what the
// world said (taken with its place, refused, or not reached), its one-line
// text ("Wereld: plaats 12 van 3.456"), the line a sender hands it on in, and
// the score table's notice row it is written on while that table is on
// screen. Plain code on any console: the terminal's sending child and the web
// page's fetch both end here.

#include <cstdint>
#include <string>

#include "console/console.h"

namespace vornakel {

// What the world said of a replay sent to it.
struct WorldVerdict {
  enum class Kind {
    taken,    // kept: place and players say where the player stands
    refused,  // the server said no (reason); sending it again changes nothing
    unsent,   // the server was not reached or could not take it now (reason): try later
  };
  Kind kind = Kind::unsent;
  std::int64_t place = 0;
  std::int64_t players = 0;
  std::string reason;  // one line, printable ASCII only
};

// The verdict as one line, for --stuur and the table's notice: "Wereld: plaats
// 12 van 3.456", the reason otherwise; at most `width` characters.
std::string world_verdict_text(const WorldVerdict& verdict, std::size_t width);

// The verdict's one-line form as a sender hands it to the game ("t PLACE
// PLAYERS REASON"; r refused, u unsent), and back; a line that does not read
// is "geen antwoord", unsent.
std::string verdict_to_line(const WorldVerdict& verdict);
WorldVerdict verdict_from_line(const std::string& line);

// Printable ASCII only (every other byte '?'), at most `most` characters: a
// text from the server never brings a control byte to the terminal or the screen.
std::string world_printable(const std::string& text, std::size_t most = 200);

// Where the score table puts its notice line in the layout in force: the row
// and column the world's verdict is written at.
void world_note_place(int& row, int& col);

// The notice row of the table that comes next, taken when the game has just
// ended (in the layout it ended in).
struct WorldNote {
  int row = -1;           // the notice row; -1: none taken
  int col = 0;            // where the line starts
  int table_row = 0;      // a row of the table, to see that it is still shown
  std::size_t width = 0;  // the line's room
};
WorldNote world_note_here();

// Writes the verdict on `console` at `note`, in the notice's colours, when that
// table is still on screen and its row says nothing else (the result was
// saved); answers whether it did.
bool world_note_show(ConsoleBackend& console, const WorldNote& note, const WorldVerdict& verdict);

}  // namespace vornakel
