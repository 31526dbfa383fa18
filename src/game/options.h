#pragma once
// What the player asks for on the command line and in the environment: the
// mouse (--muis, VORNAKEL_MUIS=1) and how beeps sound (--geluid=toon|bel|uit,
// VORNAKEL_GELUID). The command line wins over the environment.

#include <string>

#include "console/tone.h"

namespace vornakel {

struct Options {
  bool mouse = false;                      // play with the mouse where the terminal has one
  SoundChoice sound = SoundChoice::usual;  // how beeps sound
};

// Reads the environment (VORNAKEL_MUIS, VORNAKEL_GELUID) and then the options
// of `argv`. Answers false with a one-line Dutch `message` (without the
// program's name) for anything it does not understand.
bool read_options(int argc, char* argv[], Options& options, std::string& message);

// Puts the options in force: the console's mouse as the pointer device, the
// sound choice (with the sound card opened at once when a tone is asked for).
void apply_options(const Options& options);

}  // namespace vornakel
