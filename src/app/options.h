#pragma once
// What the player asks for on the command line and in the environment: the
// usage text, the version, the score table as text, the first level offered,
// the mouse (--muis, VORNAKEL_MUIS=1) and how beeps sound (--geluid=toon|bel|uit,
// VORNAKEL_GELUID). The command line wins over the environment.
// Replays: --kijk FILE watches one, --controleer FILE checks one, and
// --geen-opname (VORNAKEL_OPNAME=0) plays without recording.
// The world table: --wereld URL (VORNAKEL_WERELD) sends every finished game to
// it; with --scores its first twenty are listed; --stuur FILE sends one replay.

#include <string>

#include "console/terminal/tone.h"

namespace vornakel {

// What the program is asked to do.
enum class Action {
  play,     // the game
  help,     // the usage text on standard output
  version,  // the version on standard output
  scores,   // the score table as text on standard output
  watch,    // a replay played on the terminal
  check,    // a replay played unseen, its result on standard output
  send,     // a replay sent to the world table, its verdict on standard output
};

struct Options {
  Action action = Action::play;
  char first_level = '0';                  // the level offered at the first level prompt
  bool mouse = false;                      // play with the mouse where the terminal has one
  SoundChoice sound = SoundChoice::usual;  // how beeps sound
  bool record = true;                      // every game kept as a replay
  std::string replay_file;                 // the replay to watch, check or send
  std::string world_url;                   // the world table's server; "" none
  std::string room_url;                    // --samen: the room to play in; "" none
};

// The usage text: at most 24 lines, none wider than 80 columns.
std::string usage_text();
// "vornakel 1.1" and the build's own version, on one line.
std::string version_line();

// Reads the environment (VORNAKEL_MUIS, VORNAKEL_GELUID, VORNAKEL_OPNAME,
// VORNAKEL_WERELD) and
// then the options of `argv`. Answers false with a one-line Dutch `message`
// (without the program's name, ending in the hint to --help) for anything it
// does not understand.
bool read_options(int argc, char* argv[], Options& options, std::string& message);

// Puts the options in force: the console's mouse as the pointer device, the
// sound choice (the sound card is opened at the first beep, not here).
void apply_options(const Options& options);

}  // namespace vornakel
