#pragma once
// Real tones through the sound card (ALSA's default device, which on current
// desktops reaches PipeWire or PulseAudio), and the player's choice of how a
// beep sounds: a tone, the terminal's bell, or nothing. ALSA's library is
// loaded at the device's first open, so a game that never beeps never maps it.

namespace vornakel {

// How the player wants beeps to sound.
enum class SoundChoice {
  usual,  // none asked for: the Linux console's own tone there, over SSH the bell,
          // elsewhere a tone through the sound card, the bell where none opens
  tone,   // a tone through the sound card; the bell where none opens or over SSH
  bell,   // the terminal's bell
  off,    // nothing
};

// The choice in force; `usual` at start.
void set_sound_choice(SoundChoice choice);
SoundChoice sound_choice();

// What one beep becomes.
enum class BeepWay {
  speaker,  // the Linux console's own tone
  card,     // a tone through the sound card
  bell,     // the terminal's bell
  silent,
};

// The way a beep goes for `choice` on a console that is (or is not) the Linux
// virtual console, in a session that came over SSH (or not): the sound belongs
// on the player's side, which a sound card here is not.
BeepWay beep_way(SoundChoice choice, bool on_linux_vt, bool over_ssh);
// True when the program runs in a session that came in over SSH.
bool session_over_ssh();

// ALSA's library, as the dynamic loader finds it.
constexpr char alsa_library_file[] = "libasound.so.2";

constexpr int tone_sample_rate = 48000;
// The rise and the fall of a tone, against clicks.
constexpr int tone_fade_ms = 5;

// Opens the sound card's default device, once: answers whether it is open. A
// device that did not open (or ALSA's library not there) is not tried again
// until reset_tone().
bool tone_open();
// Starts a sine of `frequency_hz` for `duration_ms` with short fades at both
// ends, opening the device at the first tone (tone_open); answers false,
// sounding nothing, when no device opens or it fails. It does not hold the
// caller for the tone's length: the console does.
bool tone_play(int frequency_hz, int duration_ms);
// Loads ALSA's library from `file_name` at the next open instead (tests name
// one that is not there); reset_tone() puts back alsa_library_file.
void set_tone_library(const char* file_name);
// Closes the device (letting what it plays end first) and forgets that it was
// tried; the choice goes back to `usual`.
void reset_tone();

}  // namespace vornakel
