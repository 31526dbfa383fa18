// The sound card through ALSA's library, which is loaded at the first open
// (the header gives only its types and declarations): a game that never
// sounds a tone never maps it, and a machine without it has no device.
#include "console/terminal/tone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "console/terminal/shared_library.h"

namespace vornakel {

namespace {

// ALSA's buffer: room for a whole beep, so a beep is handed over without waiting.
constexpr unsigned tone_latency_us = 250'000;
// The tone's loudness, as a part of the full scale: clear, not harsh.
constexpr double tone_amplitude = 0.3;

// ALSA's library as the tone calls it: each entry named after its function.
struct AlsaLibrary {
  decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
  decltype(&::snd_pcm_open) snd_pcm_open = nullptr;
  decltype(&::snd_pcm_nonblock) snd_pcm_nonblock = nullptr;
  decltype(&::snd_pcm_set_params) snd_pcm_set_params = nullptr;
  decltype(&::snd_pcm_state) snd_pcm_state = nullptr;
  decltype(&::snd_pcm_prepare) snd_pcm_prepare = nullptr;
  decltype(&::snd_pcm_writei) snd_pcm_writei = nullptr;
  decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
  decltype(&::snd_pcm_drain) snd_pcm_drain = nullptr;
  decltype(&::snd_pcm_close) snd_pcm_close = nullptr;
  decltype(&::snd_config_update_free_global) snd_config_update_free_global = nullptr;
};

struct ToneState {
  SoundChoice choice = SoundChoice::usual;
  const char* library_file = alsa_library_file;  // where ALSA's library is loaded from
  AlsaLibrary alsa;  // its functions, once loaded (all null before, or when it is not there)
  snd_pcm_t* pcm = nullptr;  // the open device, kept for the whole run
  bool tried = false;        // an open was tried (and failed, when pcm is null)
};

ToneState tone_state;

// Loads ALSA's library with every function the tone calls; false when it is
// not there or lacks one.
bool load_alsa(const char* file, AlsaLibrary& alsa) {
  void* library = shared_library_load(file);
#define VORNAKEL_ALSA(name) shared_library_bind(library, alsa.name, #name)
  const bool complete = VORNAKEL_ALSA(snd_lib_error_set_handler) && VORNAKEL_ALSA(snd_pcm_open) &&
                        VORNAKEL_ALSA(snd_pcm_nonblock) && VORNAKEL_ALSA(snd_pcm_set_params) &&
                        VORNAKEL_ALSA(snd_pcm_state) && VORNAKEL_ALSA(snd_pcm_prepare) &&
                        VORNAKEL_ALSA(snd_pcm_writei) && VORNAKEL_ALSA(snd_pcm_recover) &&
                        VORNAKEL_ALSA(snd_pcm_drain) && VORNAKEL_ALSA(snd_pcm_close) &&
                        VORNAKEL_ALSA(snd_config_update_free_global);
#undef VORNAKEL_ALSA
  if (!complete) alsa = AlsaLibrary{};
  return complete;
}

// The sine of the part `part` / `whole` of a turn (0 <= part < whole), from
// its series: the game's own, since the maths library would be mapped for it
// alone. Folded into the first quarter turn, the series is off by under 1e-14.
double sine_of_turn(long part, long whole) {
  double turn = static_cast<double>(part) / static_cast<double>(whole);
  double sign = 1;
  if (turn >= 0.5) {  // sin(x + pi) = -sin x
    turn -= 0.5;
    sign = -1;
  }
  if (turn > 0.25) turn = 0.5 - turn;  // sin(pi - x) = sin x
  const double x = 2 * std::numbers::pi * turn;
  double term = x;
  double sum = x;
  for (int n = 3; n <= 19; n += 2) {
    term *= -x * x / ((n - 1) * n);
    sum += term;
  }
  return sign * sum;
}

// ALSA writes its complaints to standard error, which is the game's screen.
void quiet_alsa_errors(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                       const char* /*fmt*/, ...) {}

}  // namespace

void set_sound_choice(SoundChoice choice) { tone_state.choice = choice; }
SoundChoice sound_choice() { return tone_state.choice; }

BeepWay beep_way(SoundChoice choice, bool on_linux_vt, bool over_ssh) {
  switch (choice) {
    case SoundChoice::off:
      return BeepWay::silent;
    case SoundChoice::bell:
      return BeepWay::bell;
    case SoundChoice::tone:
      return over_ssh ? BeepWay::bell : BeepWay::card;
    case SoundChoice::usual:
      break;
  }
  // The Linux console's own tone is the game's tone where the player sits.
  if (on_linux_vt) return BeepWay::speaker;
  return over_ssh ? BeepWay::bell : BeepWay::card;
}

bool session_over_ssh() {
  const char* connection = std::getenv("SSH_CONNECTION");
  return connection != nullptr && *connection != '\0';
}

bool tone_open() {
  if (tone_state.pcm != nullptr) return true;
  if (tone_state.tried) return false;
  tone_state.tried = true;
  // Without the library there is no device, as on a machine without a sound card.
  if (!load_alsa(tone_state.library_file, tone_state.alsa)) return false;
  const AlsaLibrary& alsa = tone_state.alsa;
  alsa.snd_lib_error_set_handler(quiet_alsa_errors);
  // What the device still plays at the end is played out, not cut off.
  static const bool drained_at_exit = std::atexit(reset_tone) == 0;
  (void)drained_at_exit;
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking, so a busy device fails at once instead of waiting.
  if (alsa.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return false;
  if (alsa.snd_pcm_nonblock(pcm, 0) < 0 ||
      alsa.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                              tone_sample_rate, 1, tone_latency_us) < 0) {
    alsa.snd_pcm_close(pcm);
    return false;
  }
  tone_state.pcm = pcm;
  return true;
}

bool tone_play(int frequency_hz, int duration_ms) {
  if (frequency_hz <= 0 || duration_ms <= 0 || !tone_open()) return false;
  const long frames = static_cast<long>(tone_sample_rate) * duration_ms / 1000;
  const long fade =
      std::min<long>(static_cast<long>(tone_sample_rate) * tone_fade_ms / 1000, frames / 2);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  // Where in its period the wave is, in 1/tone_sample_rate of a period: exact.
  long phase = 0;
  const long phase_step = frequency_hz % tone_sample_rate;
  for (long i = 0; i < frames; ++i) {
    // A raised-cosine rise and fall, (1 - cos)/2 = sin² of half the angle:
    // the wave starts and ends at rest.
    double gain = 1.0;
    const long from_edge = std::min(i, frames - 1 - i);
    if (from_edge < fade) {
      const double half = sine_of_turn(from_edge, 4 * fade);
      gain = half * half;
    }
    const double value = 32767 * tone_amplitude * gain * sine_of_turn(phase, tone_sample_rate);
    // Rounded half away from zero.
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(value < 0 ? value - 0.5 : value + 0.5);
    phase += phase_step;
    if (phase >= tone_sample_rate) phase -= tone_sample_rate;
  }
  snd_pcm_t* pcm = tone_state.pcm;
  const AlsaLibrary& alsa = tone_state.alsa;
  // The last tone has run out (an underrun) or was drained: ready the device again.
  const snd_pcm_state_t state = alsa.snd_pcm_state(pcm);
  if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP) alsa.snd_pcm_prepare(pcm);
  long done = 0;
  for (int attempt = 0; done < frames && attempt < 4; ++attempt) {
    const snd_pcm_sframes_t n = alsa.snd_pcm_writei(pcm, samples.data() + done,
                                                    static_cast<snd_pcm_uframes_t>(frames - done));
    if (n >= 0) {
      done += n;
      continue;
    }
    if (alsa.snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
  }
  return done == frames;
}

void set_tone_library(const char* file_name) { tone_state.library_file = file_name; }

void reset_tone() {
  const AlsaLibrary& alsa = tone_state.alsa;
  if (tone_state.pcm != nullptr) {
    alsa.snd_pcm_drain(tone_state.pcm);
    alsa.snd_pcm_close(tone_state.pcm);
  }
  // ALSA keeps its configuration for the process; a later open reads it anew.
  if (alsa.snd_config_update_free_global != nullptr) alsa.snd_config_update_free_global();
  tone_state = ToneState{};
}

}  // namespace vornakel
