/*
 * Passes beep requests to the console as one fixed tone while the shared switch is nonzero.
 */
#include "input/beeper.h"

#include "console/console.h"

namespace vornakel {

BeeperState beeper;

void reset_beeper() { beeper = BeeperState{}; }

GELUID::GELUID() : frequency(beep_frequency_hz), active(0) {}

GELUID::~GELUID() { active = 0; }

// Does not look at sound_on; beep tests it before calling.
std::int32_t GELUID::play() {
  console_beep(frequency, beep_duration_ms);
  return 1;
}

void beep() {
  GELUID tone;
  if (beeper.sound_on != 0) tone.play();
}

}  // namespace vornakel
