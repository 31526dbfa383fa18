/*
 * Turns the environment and the command line into an Options value and puts that into force.
 * read_options starts from the defaults and lets first the environment and then the arguments
 * overwrite them; the first thing it does not understand ends the reading with a message. Nothing
 * reaches the pointer or the sound until apply_options is called.
 */
#include "game/options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

#include "input/pointer.h"

namespace vornakel {

namespace {

// Only long options: each has a Dutch name of its own.
enum OptionId { option_muis = 1, option_geluid };

// The null flag pointers make getopt_long return the id itself, and the zero entry ends the table.
constexpr option long_options[] = {
    {"muis", no_argument, nullptr, option_muis},
    {"geluid", required_argument, nullptr, option_geluid},
    {nullptr, 0, nullptr, 0},
};

// Writes `choice` only on a match, so a refused word leaves the earlier value standing.
bool sound_choice_from(const char* text, SoundChoice& choice) {
  if (std::strcmp(text, "toon") == 0) {
    choice = SoundChoice::tone;
  } else if (std::strcmp(text, "bel") == 0) {
    choice = SoundChoice::bell;
  } else if (std::strcmp(text, "uit") == 0) {
    choice = SoundChoice::off;
  } else {
    return false;
  }
  return true;
}

// The environment first: an empty variable counts as not set.
bool read_environment(Options& options, std::string& message) {
  const char* mouse = std::getenv("VORNAKEL_MUIS");
  if (mouse != nullptr && *mouse != '\0') {
    if (std::strcmp(mouse, "1") == 0) {
      options.mouse = true;
    } else if (std::strcmp(mouse, "0") == 0) {
      options.mouse = false;
    } else {
      message = std::string("VORNAKEL_MUIS moet 0 of 1 zijn, niet '") + mouse + "'";
      return false;
    }
  }
  const char* sound = std::getenv("VORNAKEL_GELUID");
  if (sound != nullptr && *sound != '\0' && !sound_choice_from(sound, options.sound)) {
    message = std::string("VORNAKEL_GELUID moet toon, bel of uit zijn, niet '") + sound + "'";
    return false;
  }
  return true;
}

}  // namespace

bool read_options(int argc, char* argv[], Options& options, std::string& message) {
  options = Options{};
  // A bad variable fails here even when the command line would have overruled it.
  if (!read_environment(options, message)) return false;
  // getopt_long's own messages are in English: ours are said instead.
  opterr = 0;
  optind = 0;  // a fresh scan, also when called more than once
  for (;;) {
    const int id = getopt_long(argc, argv, "", long_options, nullptr);
    if (id == -1) break;
    switch (id) {
      case option_muis:
        options.mouse = true;
        break;
      case option_geluid:
        if (!sound_choice_from(optarg, options.sound)) {
          message = std::string("--geluid kent toon, bel en uit, niet '") + optarg + "'";
          return false;
        }
        break;
      default: {
        // After a refused long option optind is already one past it: for a first argument --foo it
        // is 2, and argv[1] is quoted.
        const char* given = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
        // optopt holds the id of a known option used wrongly and 0 for an unknown long one, which
        // is why the ids start at 1.
        if (optopt == option_geluid)
          message = "--geluid vraagt om toon, bel of uit";
        else if (optopt == option_muis)
          message = std::string("--muis neemt geen waarde: '") + given + "'";
        else
          message = std::string("onbekende optie '") + given + "'";
        return false;
      }
    }
  }
  // What is left from optind on are plain arguments, and the first of them is reported.
  if (optind < argc) {
    message = std::string("onverwacht argument '") + argv[optind] + "'";
    return false;
  }
  return true;
}

void apply_options(const Options& options) {
  set_pointer_device(options.mouse ? &console_pointer() : nullptr);
  set_sound_choice(options.sound);
  if (options.sound == SoundChoice::tone && !session_over_ssh()) tone_open();
}

}  // namespace vornakel
