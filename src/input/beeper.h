#pragma once
// The beeper: short tones of 1500 Hz through the console, gated by the game's
// sound switch for the game's own beeps.

#include <cstdint>

namespace vornakel {

constexpr std::int32_t beep_frequency_hz = 1500;
constexpr std::int32_t beep_duration_ms = 120;

// The game's sound switch.
struct BeeperState {
  std::int32_t sound_on = 1;  // beeps sound only while set; F10 toggles it
  bool operator==(const BeeperState&) const = default;
};

// The switch as it stands; changed only through the operations below.
const BeeperState& beeper();
// The switch as at program start: on.
void reset_beeper();
// Sets the switch: beeps sound while `on` is not 0 (stored as given).
void set_sound_on(std::int32_t on);
// Turns the switch over: on becomes off, off becomes on (F10).
void toggle_sound();

// A tone maker that lives on the stack around a beep.
class GELUID {
 public:
  GELUID();
  ~GELUID();
  GELUID(const GELUID&) = delete;
  GELUID& operator=(const GELUID&) = delete;
  // Sounds the tone for 120 ms, holding the caller; gives 1.
  std::int32_t play();

 private:
  std::int32_t frequency;  // the tone's frequency in Hz
  std::int32_t active;     // set to 0 at both ends of the object's life
};

// One tone when sound_on is set; nothing otherwise.
void beep();

}  // namespace vornakel
