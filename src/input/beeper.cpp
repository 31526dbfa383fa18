/*
 * Sounds one fixed console tone through a short-lived object, gated by a file-wide switch.
 */
#include "input/beeper.h"

#include "console/console.h"

namespace vornakel {

namespace {

BeeperState state;

}  // namespace

const BeeperState& beeper() { return state; }

void reset_beeper() { state = BeeperState{}; }

void set_sound_on(std::int32_t on) { state.sound_on = on; }

// Any nonzero setting, such as 5, becomes 0; 0 becomes 1.
void toggle_sound() { state.sound_on = state.sound_on != 0 ? 0 : 1; }

GELUID::GELUID() : frequency(beep_frequency_hz), active(0) {}

GELUID::~GELUID() { active = 0; }

std::int32_t GELUID::play() {
  console_beep(frequency, beep_duration_ms);
  return 1;
}

void beep() {
  GELUID tone;
  // play() itself ignores the switch, so the test stands here.
  if (state.sound_on != 0) tone.play();
}

}  // namespace vornakel
