#include "input/beeper.h"

#include "console/console.h"

namespace vornakel {

std::int32_t sound_on = 1;

GELUID::GELUID() : frequency(beep_frequency_hz), active(0) {}

GELUID::~GELUID() { active = 0; }

std::int32_t GELUID::play() {
  console_beep(frequency, beep_duration_ms);
  return 1;
}

void beep() {
  GELUID tone;
  if (sound_on != 0) tone.play();
}

}  // namespace vornakel
