#include "console/terminal/tone.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace vornakel {

namespace {

// ALSA's buffer: room for a whole beep, so a beep is handed over without waiting.
constexpr unsigned tone_latency_us = 250'000;
// The tone's loudness, as a part of the full scale: clear, not harsh.
constexpr double tone_amplitude = 0.3;

struct ToneState {
  SoundChoice choice = SoundChoice::usual;
  snd_pcm_t* pcm = nullptr;  // the open device, kept for the whole run
  bool tried = false;        // an open was tried (and failed, when pcm is null)
};

ToneState tone_state;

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
      if (over_ssh) return BeepWay::bell;
      return BeepWay::card;
    case SoundChoice::usual:
      break;
  }
  return on_linux_vt ? BeepWay::speaker : BeepWay::bell;
}

bool session_over_ssh() {
  const char* connection = std::getenv("SSH_CONNECTION");
  return connection != nullptr && *connection != '\0';
}

bool tone_open() {
  if (tone_state.pcm != nullptr) return true;
  if (tone_state.tried) return false;
  tone_state.tried = true;
  snd_lib_error_set_handler(quiet_alsa_errors);
  // What the device still plays at the end is played out, not cut off.
  static const bool drained_at_exit = std::atexit(reset_tone) == 0;
  (void)drained_at_exit;
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking, so a busy device fails at once instead of waiting.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  if (snd_pcm_nonblock(pcm, 0) < 0 ||
      snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                         tone_sample_rate, 1, tone_latency_us) < 0) {
    snd_pcm_close(pcm);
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
  const double step = 2 * std::numbers::pi * frequency_hz / tone_sample_rate;
  for (long i = 0; i < frames; ++i) {
    // A raised-cosine rise and fall: the wave starts and ends at rest.
    double gain = 1.0;
    const long from_edge = std::min(i, frames - 1 - i);
    if (from_edge < fade) gain = 0.5 - 0.5 * std::cos(std::numbers::pi * from_edge / fade);
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(32767 * tone_amplitude * gain * std::sin(step * i)));
  }
  snd_pcm_t* pcm = tone_state.pcm;
  // The last tone has run out (an underrun) or was drained: ready the device again.
  const snd_pcm_state_t state = snd_pcm_state(pcm);
  if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP) snd_pcm_prepare(pcm);
  long done = 0;
  for (int attempt = 0; done < frames && attempt < 4; ++attempt) {
    const snd_pcm_sframes_t n =
        snd_pcm_writei(pcm, samples.data() + done, static_cast<snd_pcm_uframes_t>(frames - done));
    if (n >= 0) {
      done += n;
      continue;
    }
    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
  }
  return done == frames;
}

void reset_tone() {
  if (tone_state.pcm != nullptr) {
    snd_pcm_drain(tone_state.pcm);
    snd_pcm_close(tone_state.pcm);
  }
  // ALSA keeps its configuration for the process; a later open reads it anew.
  if (tone_state.tried) snd_config_update_free_global();
  tone_state = ToneState{};
}

}  // namespace vornakel
