// Beeps as the player chose them: a 1500 Hz tone of 120 ms through the sound
// card (here ALSA's default device is a file of samples, so the tone can be
// measured), the terminal's bell, or nothing; the caller held for the tone.
#include "console/terminal/tone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/pty_console.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using namespace std::chrono_literals;

TEST(BeepWay, FollowsTheChoiceTheConsoleAndTheSession) {
  struct Case {
    SoundChoice choice;
    bool on_vt, over_ssh;
    BeepWay way;
  };
  const Case cases[] = {
      {SoundChoice::usual, false, false, BeepWay::bell},
      {SoundChoice::usual, true, false, BeepWay::speaker},
      {SoundChoice::usual, false, true, BeepWay::bell},
      {SoundChoice::tone, false, false, BeepWay::card},
      {SoundChoice::tone, true, false, BeepWay::card},
      {SoundChoice::tone, false, true, BeepWay::bell},  // the sound belongs on the player's side
      {SoundChoice::bell, true, false, BeepWay::bell},
      {SoundChoice::off, true, false, BeepWay::silent},
      {SoundChoice::off, false, true, BeepWay::silent},
  };
  for (const Case& c : cases)
    EXPECT_EQ(beep_way(c.choice, c.on_vt, c.over_ssh), c.way)
        << static_cast<int>(c.choice) << " vt " << c.on_vt << " ssh " << c.over_ssh;
}

// The samples of a WAV file of 16-bit mono.
struct Wave {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<std::int16_t> samples;
};

Wave read_wave(const std::string& path) {
  Wave w;
  const std::vector<std::uint8_t> b = read_bytes(path);
  auto u16 = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return w;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      w.channels = u16(body + 2);
      w.rate = static_cast<int>(u32(body + 4));
      w.bits = u16(body + 14);
    } else if (id == "data") {
      size = std::min(size, b.size() - body);  // a header not yet brought up to date
      for (std::size_t i = 0; i + 1 < size; i += 2)
        w.samples.push_back(static_cast<std::int16_t>(u16(body + i)));
      break;
    }
    at = body + size + (size & 1);
  }
  return w;
}

// Half periods counted between the first and the last sign change.
double frequency_of(const std::vector<std::int16_t>& s, int rate) {
  long first = -1, last = -1, changes = 0;
  int sign = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int now = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
    if (now == 0) continue;
    if (sign != 0 && now != sign) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++changes;
    }
    sign = now;
  }
  if (changes < 2) return 0;
  return (changes - 1) / 2.0 / (static_cast<double>(last - first) / rate);
}

class BeepOverPty : public ConsoleOverPty {
 protected:
  void SetUp() override {
    ConsoleOverPty::SetUp();
    ::unsetenv("SSH_CONNECTION");
    wave_ = dir_.path() + "/toon.wav";
    // A sound card that writes what it plays into a file and plays it nowhere.
    std::ofstream(dir_.path() + "/asound.conf")
        << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << wave_
        << "\"\n  format \"wav\"\n}\n";
    std::ofstream(dir_.path() + "/none.conf") << "pcm.!default {\n  type hw\n  card 99\n}\n";
    ::setenv("ALSA_CONFIG_PATH", (dir_.path() + "/asound.conf").c_str(), 1);
  }
  void TearDown() override {
    reset_tone();
    ::unsetenv("ALSA_CONFIG_PATH");
    ::unsetenv("SSH_CONNECTION");
    ConsoleOverPty::TearDown();
  }
  // Beeps as the game does; answers how long the caller was held.
  std::chrono::steady_clock::duration timed_beep() {
    const auto start = std::chrono::steady_clock::now();
    console_.beep(1500, 120);
    return std::chrono::steady_clock::now() - start;
  }
  bool rang(std::size_t from) {
    console_.refresh();
    std::this_thread::sleep_for(100ms);
    return output_since(from).find('\x07') != std::string::npos;
  }

  ScratchDir dir_;
  std::string wave_;
};

TEST_F(BeepOverPty, ATonePlays1500HzFor120MsAndHoldsTheCaller) {
  open_console();
  set_sound_choice(SoundChoice::tone);
  const std::size_t from = mark();
  EXPECT_GE(timed_beep(), 120ms);
  EXPECT_FALSE(rang(from));
  reset_tone();  // the file is complete once the device is closed
  const Wave w = read_wave(wave_);
  ASSERT_EQ(w.channels, 1);
  ASSERT_EQ(w.bits, 16);
  ASSERT_GT(w.rate, 0);
  EXPECT_EQ(w.samples.size(), static_cast<std::size_t>(w.rate) * 120 / 1000);
  EXPECT_NEAR(frequency_of(w.samples, w.rate), 1500, 15);
  // Faded in and out: quiet in its first and last millisecond, full from 10 ms to 110 ms.
  auto loudest_in = [&](std::size_t from_ms, std::size_t to_ms) {
    int loudest = 0;
    const std::size_t per_ms = static_cast<std::size_t>(w.rate) / 1000;
    for (std::size_t i = from_ms * per_ms; i < to_ms * per_ms && i < w.samples.size(); ++i)
      loudest = std::max(loudest, std::abs(int{w.samples[i]}));
    return loudest;
  };
  const int full = loudest_in(0, 120);
  EXPECT_GT(full, 5000);
  EXPECT_LT(loudest_in(0, 1), full / 4);
  EXPECT_LT(loudest_in(119, 120), full / 4);
  EXPECT_GE(loudest_in(10, 110), full * 99 / 100);
  std::cout << "measured: " << frequency_of(w.samples, w.rate) << " Hz, " << w.samples.size()
            << " samples at " << w.rate << " Hz\n";
}

TEST_F(BeepOverPty, TheDeviceIsOpenedOnceAndKept) {
  open_console();
  set_sound_choice(SoundChoice::tone);
  ASSERT_TRUE(tone_open());
  timed_beep();
  timed_beep();
  timed_beep();
  reset_tone();
  const Wave w = read_wave(wave_);
  ASSERT_GT(w.rate, 0);
  EXPECT_EQ(w.samples.size(), 3u * static_cast<std::size_t>(w.rate) * 120 / 1000);
}

TEST_F(BeepOverPty, WithoutADeviceAToneIsTheBell) {
  ::setenv("ALSA_CONFIG_PATH", (dir_.path() + "/none.conf").c_str(), 1);
  open_console();
  set_sound_choice(SoundChoice::tone);
  EXPECT_FALSE(tone_open());
  const std::size_t from = mark();
  EXPECT_GE(timed_beep(), 120ms);
  EXPECT_TRUE(rang(from));
  EXPECT_TRUE(read_bytes(wave_).empty());
}

TEST_F(BeepOverPty, OverSshAToneIsTheBell) {
  ::setenv("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22", 1);
  open_console();
  set_sound_choice(SoundChoice::tone);
  const std::size_t from = mark();
  EXPECT_GE(timed_beep(), 120ms);
  EXPECT_TRUE(rang(from));
  reset_tone();
  EXPECT_TRUE(read_bytes(wave_).empty());
}

TEST_F(BeepOverPty, BellAndTheUsualChoiceRingTheBellInATerminalWindow) {
  for (const SoundChoice choice : {SoundChoice::bell, SoundChoice::usual}) {
    SCOPED_TRACE(static_cast<int>(choice));
    if (!console_.is_open()) open_console();
    set_sound_choice(choice);
    const std::size_t from = mark();
    EXPECT_GE(timed_beep(), 120ms);
    EXPECT_TRUE(rang(from));
  }
  reset_tone();
  EXPECT_TRUE(read_bytes(wave_).empty());
}

TEST_F(BeepOverPty, OffSoundsNothing) {
  open_console();
  set_sound_choice(SoundChoice::off);
  const std::size_t from = mark();
  timed_beep();
  EXPECT_FALSE(rang(from));
  reset_tone();
  EXPECT_TRUE(read_bytes(wave_).empty());
}

}  // namespace
}  // namespace vornakel
